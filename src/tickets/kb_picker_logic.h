// The knowledge-base fill of the ticket form ("問題參考客服") without widgets:
// the stored cases of `wkway` that match the ticket's supplier category and
// three service categories, and what the cases ticked in the picker
// `lookwkway2` make of the ticket's problem (`askmemo`) and solution
// (`ansmemo`).
//
// The cases are read into memory in number order (the picker's list); the
// picker answers with one tick per listed case, or with its quit.  Texts are
// stored Big5 bytes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/date.h"
#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv {
class Cursor;
class Workspace;
}  // namespace kv

namespace kv::tickets {

inline constexpr const char* kMsgNoCaseTaken = "S 無資料代入";
inline constexpr const char* kMsgOneCaseOnly = "S問題參考僅能選擇一項";

// One case of the knowledge base, every field of `wkway` as stored.
struct KbCase {
  std::string wayno, supkindno, bkindno, mkindno, skindno, wkmain, askmemo, wksos;
  kv::Date datadate;
};

// The ticket's four criteria: supplier category, level-1, level-2 and
// level-3 service category (stored bytes).
struct KbCriteria {
  std::string supkindno, bkindno, mkindno, skindno;
};

// The criteria of the ticket the header cursor stands on (all blank past
// its end); the engine's failure when a field cannot be read.
kv::Result<KbCriteria> ticketCriteria(kv::Cursor& header);

// A case matches when, for every criterion that is not blank, the case's
// field without surrounding blanks equals the criterion without surrounding
// blanks (compared whole, byte by byte); a blank criterion accepts any
// value, and a case whose field is blank fails a criterion that is not.
bool caseMatches(const KbCase& c, const KbCriteria& k);

// Every stored case of the service database's `wkway` that matches `k`, in
// case-number order, read in `ws` through a cursor of its own that is
// closed again (the caller's selected cursor stays selected); the engine's
// failure when a case cannot be read.
kv::Result<std::vector<KbCase>> matchingCases(shell::RuntimeContext& ctx, kv::Workspace& ws, const KbCriteria& k);

// What the picker answers: quit, or one tick per listed case.
struct KbAnswer {
  bool quit = false;
  std::vector<bool> ticked;
};

// What the answer does to the ticket.
struct KbFill {
  enum class Outcome {
    kNoCase,      // quit, or nothing matched: "S 無資料代入", ticket unchanged
    kNoneTicked,  // OK with no tick: ticket unchanged, no message
    kSeveral,     // more than one tick: "S問題參考僅能選擇一項", ticket unchanged
    kFilled,      // exactly one tick: its problem and solution replace the ticket's
  };
  Outcome outcome = Outcome::kNoCase;
  std::string message;           // shown when not empty
  std::string askmemo, ansmemo;  // kFilled: the ticket's new texts
};
KbFill fillFromAnswer(const std::vector<KbCase>& cases, const KbAnswer& answer);

// The button in the ticket form's workspace `ws` (header `qzcrm_v`, lines
// `qzcitem_v`): only while adding or editing (`pcondflag` 1 or 3) and on a
// ticket, it lists the matching cases in `picker` (also when none match),
// shows the answer's message and, for one ticked case, puts its problem and
// solution into the header's buffer (kept by the ticket's save, dropped by
// its undo).  Afterwards the first goods line is current and the cursor
// selected before is selected again.  Returns what it did, or nothing
// (empty) when the state or the ticket let it do nothing.
using KbPicker = std::function<KbAnswer(const std::vector<KbCase>& cases)>;
kv::Result<std::optional<KbFill>> knowledgeFill(shell::RuntimeContext& ctx, kv::Workspace& ws, int pcondflag,
                                                const KbPicker& picker);

}  // namespace kv::tickets
