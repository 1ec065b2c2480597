// getppage: the page-range chooser, and its window "列印頁數選擇視窗".
//
// The chooser holds the option group `Optiongroup1` ("全部", chosen at
// start, and "頁數"), the caption `Label1`, the default button `Command1`
// "確定列印" (G), the cancel button `Command2` "取消列印" (C, Esc), and the box
// `Text1` (11 blanks at start, disabled; up to five digits, a dash, up to five
// digits).  Choosing "頁數" enables the box and fills it with "    1-100";
// "全部" disables it.
//
// The answer, pageScope(): "ALL" when confirmed on "全部", the trimmed box
// text when confirmed on "頁數", "NOPRT" for "取消列印", Esc and also for the
// window's close box (a closed chooser cancels: it never prints every page
// behind the user's back).
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include "reportkit/page_model.h"

class QLineEdit;
class QRadioButton;

namespace kv::framework {

class scmdbtn;

class getppage : public QWidget {
  Q_OBJECT
 public:
  explicit getppage(QWidget* parent = nullptr, const QString& name = QStringLiteral("Getppage1"));
  QString pageScope() const { return scope_; }

 signals:
  void answered();

 private:
  void choose(bool pages);
  QRadioButton* all_;
  QRadioButton* pages_;
  QLineEdit* text1_;
  scmdbtn* ok_;
  scmdbtn* cancel_;
  QString scope_ = QStringLiteral("NOPRT");
};

// The plain modal window around a getppage (240 x 180, centred, fixed
// border, no minimise button).
class GetppageWindow : public QDialog {
  Q_OBJECT
 public:
  explicit GetppageWindow(QWidget* parent = nullptr);
  getppage* chooser() const { return chooser_; }
  QString pageScope() const { return chooser_->pageScope(); }

 private:
  getppage* chooser_;
};

// Shows the window modally and answers the page scope it chose.
QString runGetppage(QWidget* parent = nullptr);

// What a print with a page-range answer asks: nothing ("NOPRT"), every page
// (no "-": "ALL"), or the range: first and last are the numbers before and
// after the first "-" (a part without digits gives 0, and 0 in either end
// prints every page); a range typed backwards, 7-3, is turned round to 3-7,
// the same reading as the previewer's.
struct PageScopeChoice {
  bool print = true;
  int first = 0;
  int last = 0;
};
PageScopeChoice pageScopeChoice(const QString& pageScope);

}  // namespace kv::framework
