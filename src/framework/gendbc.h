// gendbc: the maintenance console container of the data maintenance form.
//
// It holds the notice labels "注   意", "執行本功能,系統必需於專用狀況下,",
// "請確認無使用者,進入本系統,否則會", "造成資料遺失,產生系統程式錯誤.",
// the work-folder box `Getkey1` captioned "暫存目錄" (preset "BAK\" and 60
// blanks), the buttons `Scmdbtn1` "執行維護", `Scmdbtn3` "結構更新" and
// `Scmdbtn4` "離     開", the read-only percentage box `Stextbox1` with the
// inverted progress bar `Shape2` over it, and the pictures `Image1` and
// `Image2`.  The form that places it supplies what the two run buttons do
// (onRun, onUpdate) and may make `Image1` start a run (onPicture); the exit
// button closes the form set.  The console keeps no rules of its own: the
// runs live in window-free classes (admin/maintenance.h).  It has no default
// runs of its own either: the one it was first given rebuilt a database with
// the earlier builder and appended the rows back, which drops every field
// the earlier layout lacks; unset handlers do nothing.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QFrame;

namespace kv::framework {

class getkey;
class scmdbtn;
class slabel;
class stextbox;

class gendbc : public QWidget {
  Q_OBJECT
 public:
  explicit gendbc(QWidget* parent, const QString& name = QStringLiteral("Gendbc1"));

  std::function<void()> onRun, onUpdate, onPicture;

  getkey* box() const { return box_; }
  // The box's text as stored (Big5 bytes, blanks kept).
  std::string boxText() const;
  // The progress display after `done` of `total` tables: the bar
  // (percentage-box width x done / total wide, in whole units) and the
  // percentage, rounded down, right-aligned in four characters and "%".
  void showProgress(int done, int total);
  QString percentText() const;
  int barWidth() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  getkey* box_;
  stextbox* percent_;
  QFrame* bar_;
  slabel* picture_;
  int done_ = 0, total_ = 1;
};

}  // namespace kv::framework
