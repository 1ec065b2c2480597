// The settings form `setmark` ("系統參數設定處理", menu position (8,4)):
// the everyday settings on page "系統設定" and the numbering with the
// current serial numbers on page "單號設定".  OK saves the settings
// (settings_forms.h) and closes; the close button closes without saving.
// The current-number boxes write their counter as soon as they are left,
// under the counter table's file lock, independently of OK.
#pragma once

#include "admin/settings_forms.h"
#include "framework/stdforms.h"

namespace kv::admin {

class setmark : public framework::stdforms {
  Q_OBJECT
 public:
  explicit setmark(shell::RuntimeContext& ctx, QWidget* parent = nullptr);
  void ok();
  // The form's controls as a SettingsForm.
  SettingsForm values() const;
  // Writes the counter of current-number box 1..3 (tickets, orders,
  // customers) from its text.
  void writeCounterBox(int row);

 protected:
  void createControls() override;
  void initFormSet(const std::vector<std::string>& args) override;
};

}  // namespace kv::admin
