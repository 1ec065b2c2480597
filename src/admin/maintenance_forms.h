// The windows of the maintenance runs, each thin over its window-free class:
//   autondx "系統資料索引管理系統" (8,1): maintenance.h, on the console gendbc
//   pbackup "資料庫備份" (8,6) and preduce "資料庫還原" (8,7): backup.h
//   delstck "ERP 連結設定" (8,10): erp_link.h
#pragma once

#include <functional>
#include <string>

#include "admin/maintenance.h"
#include "framework/stdforms.h"

namespace kv {
class Environment;
}
namespace kv::framework {
class gendbc;
}
namespace kv::shell {
class FormRegistry;
}

namespace kv::admin {

class autondx : public framework::stdforms {
  Q_OBJECT
 public:
  autondx(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent = nullptr);
  framework::gendbc* console() const { return console_; }
  // `pfixdbf`: the next pack-and-reindex run is a repair run.
  bool pfixdbf = false;
  // Test hooks of the runs (the progress display is the form's own).
  MaintenanceOptions hooks;

  void runMaintenance();  // "執行維護"
  void runUpdate();       // "結構更新"
  void runRepair();       // the picture: pfixdbf, then "執行維護"

 protected:
  void createControls() override;
  void initFormSet(const std::vector<std::string>& args) override;

 private:
  MaintenanceOptions options();
  kv::Environment* env_;
  framework::gendbc* console_ = nullptr;
};

// The backup and the restore window: two folder boxes with their "瀏覽"
// buttons, the OK and the close picture.
class copyform : public framework::stdforms {
  Q_OBJECT
 public:
  copyform(shell::RuntimeContext& ctx, kv::Environment* env, bool restore, QWidget* parent = nullptr);
  // The folder picker of "瀏覽" (title, start folder) -> the folder, "" when
  // cancelled; unset: the system's folder picker.
  std::function<std::string(const std::string& title, const std::string& start)> folderPicker;
  // Ends the program after a restore; unset: the menus' exit.
  std::function<void()> endProgram;

  void ok();
  void browse(int box);  // 1 or 2

 protected:
  void createControls() override;
  void initFormSet(const std::vector<std::string>& args) override;

 private:
  kv::Environment* env_;
  bool restore_;
};

class delstck : public framework::stdforms {
  Q_OBJECT
 public:
  delstck(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent = nullptr);
  void link();  // "連結"

 protected:
  void createControls() override;

 private:
  kv::Environment* env_;
};

// Adds "autondx", "pbackup", "preduce" and "delstck" to the registry; `env`
// holds the run's open databases, which the runs close first.
void registerMaintenanceForms(shell::FormRegistry& forms, kv::Environment* env);

}  // namespace kv::admin
