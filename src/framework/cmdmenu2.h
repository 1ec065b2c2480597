// cmdmenu2: the command bar of the list editors (`Cmdmenu1`, or `Cmdmenu21`,
// `Cmdmenu22`), seven buttons over GridBarLogic: 存檔 還原 列印 離開 修改 查詢
// 調整.  Every path that presses a gated button runs its rights check first;
// forms extend a button by replacing its action with their own steps around
// the bar's (the lists ordered by line_no delete blank rows and renumber
// before the save).
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "framework/cmdmenu2_logic.h"
#include "framework/controls.h"

namespace kv::framework {

class stdforms;

class cmdmenu2 : public QWidget, private GridBarHost {
  Q_OBJECT
 public:
  // `parent` must stand on a stdforms.
  explicit cmdmenu2(QWidget* parent, const QString& name = QStringLiteral("Cmdmenu1"));

  GridBarConfig& config() { return logic_.config(); }
  GridBarLogic& logic() { return logic_; }
  gatedbtn* button(GridBarButton b) const { return buttons_[static_cast<size_t>(b)]; }

  void press(GridBarButton b);
  void defaultAction(GridBarButton b);
  void setAction(GridBarButton b, std::function<void()> action) { actions_[static_cast<size_t>(b)] = std::move(action); }

  const std::string& saveOutcome() const { return logic_.saveOutcome(); }

 private:
  void refreshForm() override;
  void setButtons(const GridBarEnables& e) override;

  stdforms* form_;
  GridBarLogic logic_;
  std::array<gatedbtn*, kGridBarButtons> buttons_{};
  std::array<std::function<void()>, kGridBarButtons> actions_{};
};

}  // namespace kv::framework
