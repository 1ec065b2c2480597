// cmdmenu: the command bar widget, `Cmdmenu1` on a data form, with its nine
// buttons over CommandBarLogic.
//
// Forms extend a button by replacing its action with their own steps around
// the bar's (`setAction(BarButton::kNew, [=]{ bar->defaultAction(kNew);
// numberIt(); })`), or replace it whole (search, print).  Every path that
// presses a button (a click, its access key, press() from the form or from the
// bar's own save) runs the button's rights check first.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "framework/cmdmenu_logic.h"
#include "framework/controls.h"

namespace kv::framework {

class stdforms;

class cmdmenu : public QWidget, private BarHost {
  Q_OBJECT
 public:
  // `parent` must stand on a stdforms (the bar keeps its state there).
  explicit cmdmenu(QWidget* parent, const QString& name = QStringLiteral("Cmdmenu1"));

  BarConfig& config() { return logic_.config(); }
  CommandBarLogic& logic() { return logic_; }
  gatedbtn* button(BarButton b) const { return buttons_[static_cast<size_t>(b)]; }

  // Presses a button: its rights check, then its action.
  void press(BarButton b);
  // The bar's own action of a button (for forms that wrap it).
  void defaultAction(BarButton b);
  void setAction(BarButton b, std::function<void()> action);
  // The class's hooks of search and print.
  std::function<void()> seekprg, printprg;

  // `onoffcmd` and `onoffpor` (the navigator named by the form's ppointer).
  void onoffcmd(const std::vector<std::string>& codes);
  void onoffpor(const std::vector<std::string>& codes);

  // The outcome of the latest save or delete, for the activity log.
  const std::string& saveOutcome() const { return logic_.saveOutcome(); }

 private:
  stdforms* form() const { return form_; }
  bool adjustWindowAvailable() const;
  void showEngineError(const kv::Status& st);
  // BarHost
  void refreshForm() override;
  void setButtons(const std::vector<std::string>& codes) override { onoffcmd(codes); }
  void navigator(const std::vector<std::string>& codes) override { onoffpor(codes); }
  void navigatorOff() override;
  void focusKeyBox() override;
  void pressNew() override { press(BarButton::kNew); }
  void pressEdit() override { press(BarButton::kEdit); }
  void hideDenied(BarButton b) override;

  stdforms* form_;
  CommandBarLogic logic_;
  std::array<gatedbtn*, kBarButtons> buttons_{};
  std::array<std::function<void()>, kBarButtons> actions_{};
};

}  // namespace kv::framework
