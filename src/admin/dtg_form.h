// The data-group form `dtg` ("資料群組建立系統", menu position (7,2)): the
// groups of table `dtg` with their fifteen member groups, in a private
// workspace, on the framework's command bar and navigator.  The save
// rebuilds the member list (data_groups.h).  A group code longer than the
// 10 bytes that customers and users hold is refused at the save, since such
// a group could never be given to either.
#pragma once


#include "framework/stdforms.h"

namespace kv {
class Environment;
}

namespace kv::admin {

inline constexpr std::string_view kGroupCodeTooLong = "W資料群組代號最多10碼,請重新輸入";

class dtgform : public framework::stdforms {
  Q_OBJECT
 public:
  dtgform(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent = nullptr);
  ~dtgform() override;

  void saveGroup();  // the command bar's save with the member list rebuilt

 protected:
  void createControls() override;

 private:
  kv::Environment* env_;
};

}  // namespace kv::admin
