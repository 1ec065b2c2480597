// The rules of the lookup fields and lookup windows without widgets: the
// code check run when a lookup field is left (in its order of steps), the
// four ways of looking a code up, the data-group test, and the results the
// lookup windows hand back (picked key, "NOSHOW", the padded results of the
// address-level and phrase pickers).
//
// Values are stored bytes (Big5), as in the tables.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/status.h"
#include "framework/form_state.h"
#include "shell/runtime_context.h"

namespace kv {
class Cursor;
class Workspace;
}  // namespace kv

namespace kv::framework {

class RemoteForm;

// The result of a lookup window that was quit.
inline constexpr const char* kNoShow = "NOSHOW";
// `pfuture2` from the moment a lookup field opens its window until the next
// code check of a lookup field of that window consumes it.
inline constexpr const char* kWindowsMark = "WINDOWS";

// The refusals of the code check (stop boxes with one OK button).
inline constexpr const char* kMsgKeyExists = "W此編號已存在檔內";
inline constexpr const char* kMsgNotInTable = "W此資料不在檔內";
// seekqzctm's refusal of a customer outside the user's data groups.
inline constexpr const char* kMsgNotInGroup = "S 非群組無權限,故不可異動";

// ---- Data groups ---------------------------------------------------------------

// True when the trimmed `dtgno` equals one of the codes of `dtglist` split at
// its commas, each trimmed (whole codes only; empty places never match a
// code).  "G1,G10," holds "G10" and "G1" but not "G".
bool dtgListHas(std::string_view dtglist, std::string_view dtgno);

// The pick test of a customer's group code: passes when the restriction is
// not in force (`_xDtgmark` not 1), when the code is blank, or when the list
// holds it.
bool dataGroupPasses(const shell::RuntimeContext& ctx, std::string_view dtgno);

// ---- The lookup field ------------------------------------------------------------

// The two lookup-field classes.
enum class FieldClass { kFgetkey, kBgetkey };

// The lookup properties of a field (on bgetkey itself, on fgetkey's
// container), with the class defaults.
struct LookupProps {
  std::string pshowform = "seekctm";
  std::string pshowselect = "ctm";
  std::string pshoworder = "ctmn";
  std::string pshowkey = "ctmno";
  int pshowrow = 5;
  int pshowcol = 20;  // bgetkey's class default is 5
  bool pmainkey = false;
  // Evaluated when a code is not found; true accepts it.  Unset: false.
  std::function<bool()> pexitcond;
  bool pquickseek = false;  // fgetkey only
  int pdispvalue = 0;       // bgetkey only (the range pickers)
  // `psqlview`: the remote-data mode (remote_data.h); when set, the code is
  // looked up on the server (RemoteForm::keyExists, with its `psqlwhere`).
  // Not owned; no form of the system sets it.
  RemoteForm* psqlview = nullptr;

  static LookupProps forClass(FieldClass c) {
    LookupProps p;
    if (c == FieldClass::kBgetkey) p.pshowcol = 5;
    return p;
  }
};

// How the code is looked up.
enum class LookupWay {
  kQueryPrefix,  // bgetkey, position 61 "1": untrimmed value, compared as far as the shorter reaches
  kIndexTrimmed, // bgetkey otherwise: trimmed value by the tag, whole key
  kIndexAsIs,    // fgetkey with pquickseek: untrimmed value by the tag, whole key
  kQueryWhole,   // fgetkey otherwise: value padded or cut to the key's width, whole key
};
LookupWay lookupWay(FieldClass c, const LookupProps& p, const shell::RuntimeContext& ctx);

// Looks `value` up in the cursor `pshowselect` of `ws` the given way.  The
// index ways leave that cursor on the found row, or past its last row; the
// query ways read through a temporary cursor of their own and leave it where
// it was.  The workspace's selected cursor is selected again.  Fails when
// the cursor, its tag or the key field does not exist.
kv::Result<bool> lookupCode(shell::RuntimeContext& ctx, kv::Workspace& ws, const LookupProps& p, LookupWay way,
                            const std::string& value);

enum class LeaveVerdict { kAccept, kKeyExists, kNotInTable, kLookupFailed };

struct LeaveResult {
  LeaveVerdict verdict = LeaveVerdict::kAccept;
  bool lookedUp = false;  // the value was looked up in the table (no earlier check decided)
  std::string message;    // the msgbox text to show; empty when accepted
  bool accepted() const { return verdict == LeaveVerdict::kAccept; }
};

// The code check of a lookup field that is left, steps in this order, the
// first that decides ends it: the "WINDOWS" mark (cleared, accepted); state
// 7; a null value; an empty or blank value; then the lookup: found refuses
// with "此編號已存在檔內" only for a record key while adding, not found
// accepts a record key while adding or when `pexitcond` holds and refuses
// with "此資料不在檔內" otherwise.  `lookup` runs the lookup (a failure is
// refused with its message).
LeaveResult leaveCheck(FormState& state, const LookupProps& p, const std::optional<std::string>& value,
                       const std::function<kv::Result<bool>()>& lookup);

// ---- Lookup-window results ---------------------------------------------------------

// seekcity1's result: name (16 bytes), node number `serno` (5) and postal
// area code `areano` (3), each blank-padded or cut: always 24 bytes.
std::string city1Result(std::string_view name, std::string_view serno, std::string_view areano);
// seekphra's result: the phrase text padded with blanks (or cut) to the
// phrase fields' 40 bytes.
std::string phraseResult(std::string_view phrasename);
inline constexpr int kPhraseWidth = 40;

}  // namespace kv::framework
