// fpointer: the record navigator widget, `Fpointer1` on a data form: "首筆",
// "上筆", "下筆", "尾筆" and "瀏灠" over the master cursor named by its
// properties (NavigatorLogic does the moves).
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "framework/cmdmenu_logic.h"
#include "framework/controls.h"
#include "framework/fpointer_logic.h"

namespace kv::framework {

class fpointer : public QWidget {
  Q_OBJECT
 public:
  explicit fpointer(QWidget* parent, const QString& name = QStringLiteral("Fpointer1"));

  NavConfig& config() { return logic_.config(); }
  scmdbtn* button(NavButton b) const { return buttons_[static_cast<size_t>(b)]; }

  // Presses a moving button (the user's click does the same); the browse
  // button runs the form's browse action.
  void press(NavButton b);
  // 1: at the first row (top and back off, next and end on); 2: at the last
  // row (the reverse); 3: all four on.  The browse button is not touched.
  void onoffbtn(int mode);
  // The command bar's codes (see applyOnoffpor).
  void onoffpor(const std::vector<std::string>& codes);
  void setAllEnabled(bool on);
  // The form's browse action.
  std::function<void()> browseAction;

 private:
  NavigatorLogic logic_;
  std::array<scmdbtn*, kNavButtons> buttons_{};
};

}  // namespace kv::framework
