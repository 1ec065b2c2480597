// The data-entry state of a window and the values its bars and controls share
// (the form set's properties), without any widget.
//
// The command bars write `pcondflag` and `pnewflag`; every entry control reads
// `pcondflag` to decide whether it takes input.  The controls and bars only
// ever test for 1, 3 and 7: browsing (2) and deleting (4) act alike.
#pragma once

#include <string>

namespace kv::framework {

enum CondFlag : int {
  kAdding = 1,     // newbtn: entry controls and key fields take input
  kBrowsing = 2,   // the default; entry controls take no input
  kEditing = 3,    // editbtn, and fixed by dialogs and report forms
  kDeleting = 4,   // delbtn; stays until the next button sets another state
  kAfterUndo = 7,  // abortbtn; as browsing, lookup fields accept any value
};

// Entry controls take input (and focus) only while adding or editing.
inline bool takesInput(int pcondflag) { return pcondflag == kAdding || pcondflag == kEditing; }
// A key field (`pmainkey`) takes input only while adding.
inline bool keyTakesInput(int pcondflag) { return pcondflag == kAdding; }

// Outcome words of a save or delete, left for the activity log.
inline constexpr const char* kOutcomeAbort = "ABORT";
inline constexpr const char* kOutcomeDelete = "DELETE";
inline constexpr const char* kOutcomeRevert = "REVERT";
inline constexpr const char* kOutcomeCommit = "COMMIT";

// The properties a window keeps on its form set, with the class defaults.
struct FormState {
  int pcondflag = kBrowsing;
  bool pnewflag = false;                    // a record added by newbtn is being entered
  std::string puserright = std::string(10, ' ');
  int psetbackcolor = 1;                    // 0 keeps the form's own colour
  std::string pscrprg;                      // adjustment script name; empty: "Scr_" + form-set name
  std::string pkeyvalue, pfuture1, pfuture2;  // result slots (stored bytes)
};

}  // namespace kv::framework
