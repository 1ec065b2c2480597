// The data-group query window `dtgsfmt` ("資料群組查詢視窗") and the search
// of the group form that uses it.
//
// The window is modal, works in the caller's workspace and stands in the
// editing state so that its one box "資料群組代號" takes input (10
// characters; F2 or a double-click opens `seekdtg`; a code not in `dtg` is
// refused with "此資料不在檔內" by the box's leave check, a blank one is
// accepted).  OK sets the caller's cDtgno to the box's value padded or cut
// to 20 bytes; quit sets it to 20 blanks.
//
// The search: cDtgno starts as 20 blanks, the window fills it, the `dtg`
// cursor goes to the group whose code equals cDtgno as a whole value, or to
// its first group in code order when none does (a blank answer, a quit),
// and the cursor selected before is selected again.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/cursor.h"
#include "engine/status.h"
#include "engine/workspace.h"
#include "framework/stdforms.h"

namespace kv::framework {
class fgetkey;
}

namespace kv::admin {

inline constexpr const char* kDtgsfmtCaption = "資料群組查詢視窗";
inline constexpr size_t kDtgQueryWidth = 20;  // cDtgno
inline constexpr int kDtgQueryTyped = 10;     // characters the box takes

// cDtgno after OK: the box's stored bytes padded or cut to 20.
std::string dtgsfmtAnswer(std::string_view box);
// cDtgno after quit (and before the window fills it): 20 blanks.
std::string dtgsfmtQuit();

// The search positions `dtg` on the row whose `dtgno` equals `cDtgno`
// (trailing blanks aside), else on its first row in its order.  A blank
// cDtgno finds no group.  Answers whether a group was found.
kv::Result<bool> positionOnGroup(kv::Cursor& dtg, std::string_view cDtgno);

// The whole search over the `dtg` cursor of `ws`: `ask` fills cDtgno (the
// window's exec in the form; tests answer directly).
kv::Result<bool> dtgSearch(kv::Workspace& ws, const std::function<void(std::string& cDtgno)>& ask);

class dtgsfmt : public kv::framework::stdforms {
  Q_OBJECT
 public:
  // `cDtgno` is the caller's variable the window sets.
  dtgsfmt(kv::shell::RuntimeContext& ctx, kv::Workspace& callerWs, std::string& cDtgno, QWidget* parent = nullptr);

  void ok();    // refused box value: nothing (the check has shown it)
  void quit();
  kv::framework::fgetkey* box() const { return box_; }

 protected:
  void createControls() override;
  void initFormSet(const std::vector<std::string>& args) override;
  void showEvent(QShowEvent* e) override;

 private:
  kv::Workspace& callerWs_;
  std::string& cDtgno_;
  kv::framework::fgetkey* box_ = nullptr;
};

}  // namespace kv::admin
