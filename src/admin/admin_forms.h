// The small administration forms and their registration by name:
//   advmark  "進階系統參數設定" (7,1): data groups on or off; form set `setmark`
//   settitle "公司抬頭設定"     (8,5): the company title; form set `stdforms`
//   versview "關於澄峰ERP管理系統" (8,9): the about box
// Each form is thin: the rules are those of settings_forms.h.
#pragma once

#include "framework/stdforms.h"

namespace kv {
class Environment;
}
namespace kv::shell {
class FormRegistry;
}

namespace kv::admin {

class advmark : public framework::stdforms {
  Q_OBJECT
 public:
  explicit advmark(shell::RuntimeContext& ctx, QWidget* parent = nullptr);
  void ok();  // saves and closes (the close button closes without saving)

 protected:
  void createControls() override;
  void initFormSet(const std::vector<std::string>& args) override;
};

class settitle : public framework::stdforms {
  Q_OBJECT
 public:
  explicit settitle(shell::RuntimeContext& ctx, QWidget* parent = nullptr);
  void ok();  // "確定"

 protected:
  void createControls() override;
  void initFormSet(const std::vector<std::string>& args) override;
};

class versview : public framework::stdforms {
  Q_OBJECT
 public:
  explicit versview(shell::RuntimeContext& ctx, QWidget* parent = nullptr);

 protected:
  void createControls() override;
  void initForm1() override;  // its own colour: only the adjustment script
};

// Adds "usermark", "dtg", "setmark", "advmark", "settitle" and "versview" to the registry of
// forms.  `env` holds the open databases the data forms use (null: each
// opens its own over <start folder>/data).
void registerAdminForms(shell::FormRegistry& forms, kv::Environment* env = nullptr);

}  // namespace kv::admin
