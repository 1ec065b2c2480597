// kvpreview, the report previewer "澄峰報表預覽器V1.0": the report's pages
// with page navigation, zoom and text search, and a toolbar that prints
// again with a page range, converts the report to files, opens a saved
// report document and opens a new mail message.  A modal window over the
// main window; every step is PreviewController's (preview_logic.h).
//
// Opening: the report output (print choice 3) calls runKvpreview() with the
// layout name and a render function over the selected report rows.
#pragma once

#include <QDialog>
#include <memory>

#include "framework/preview_logic.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace kv::shell {
struct RuntimeContext;
}

namespace kv::framework {

class KvPreview : public QDialog {
  Q_OBJECT

 public:
  // Opens the report: its dry run, each page then laid out as it is shown
  // (a layout with pictures is rendered whole); an empty preview when that
  // fails (no message, as the kit's refused set-up).  The default dialogs are the
  // page-range chooser given by `chooser` (nullptr: a small built-in one)
  // and frmoptions; tests replace them on controller().
  KvPreview(kv::shell::RuntimeContext& ctx, PreviewSource source, QWidget* parent = nullptr);
  ~KvPreview() override;

  PreviewController& controller() { return *controller_; }
  int currentPage() const { return current_; }  // page number; 0: none
  double zoom() const { return zoom_; }
  void setPage(int number);  // clamped to the shown pages
  void setZoom(double factor);
  // Finds the next occurrence of the search box's text and shows its page;
  // false when there is none.
  bool findNext();
  std::optional<TextHit> currentHit() const { return hit_; }
  // The toolbar button of that object name (findbtn, printbtn, quitbtn,
  // openbtn, xlsbtn, docbtn, pdfbtn, htmlbtn, jpgbtn, txtbtn, Xffbtn,
  // kvmailbtn).
  QToolButton* button(const QString& objectName) const;
  QLineEdit* searchBox() const { return search_; }

  // The open button's file question (the system's open-file dialog);
  // replaceable by tests.
  std::function<QString()> askOpenFile;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showFirstPage();
  void step(int delta);
  void refresh();
  void openSaved();

  std::unique_ptr<PreviewController> controller_;
  QToolBar* bar_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* view_ = nullptr;
  QSpinBox* pageBox_ = nullptr;
  QLabel* pageTotal_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  QLineEdit* search_ = nullptr;
  int current_ = 0;
  double zoom_ = 1.0;
  std::optional<TextHit> hit_;
};

// Asks a page range for "print again" on the window "列印頁數選擇視窗":
// "全部" or "頁數" with a range; answers "ALL", the range typed, "NOPRT" for
// "取消列印", or empty text when the window is closed by its close box.
QString askPageScope(QWidget* parent);

// Runs the previewer modally; returns when it is closed.
void runKvpreview(kv::shell::RuntimeContext& ctx, PreviewSource source, QWidget* parent = nullptr);

}  // namespace kv::framework
