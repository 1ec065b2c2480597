/*
 * Finds the knowledge cases that fit a ticket's categories and copies the texts of the chosen one
 * into the ticket header. knowledgeFill runs the steps in order: ticketCriteria reads the header,
 * matchingCases scans the case table, the picker returns the ticks, and fillFromAnswer decides the
 * outcome without touching a table. Ticks refer to cases by position, so the picker and
 * fillFromAnswer must get the same list. The header is written only when exactly one case is
 * ticked and the picker was not quit.
 */
#include "tickets/kb_picker_logic.h"

#include "engine/cursor.h"
#include "engine/field_values.h"
#include "engine/text.h"
#include "engine/value.h"
#include "engine/workspace.h"
#include "framework/form_state.h"
#include "shell/temp_files.h"
#include "tickets/ticket_controller.h"
#include "tickets/ticket_rows.h"

namespace kv::tickets {

namespace {

// One knowledge-base case of qz!wkway, every field read checked.
kv::Result<KbCase> readKbCase(kv::Cursor& c) {
  KbCase one;
  KV_RETURN_IF_ERROR(kv::readTexts(c, {{"wayno", &one.wayno},
                                       {"supkindno", &one.supkindno},
                                       {"bkindno", &one.bkindno},
                                       {"mkindno", &one.mkindno},
                                       {"skindno", &one.skindno},
                                       {"wkmain", &one.wkmain},
                                       {"askmemo", &one.askmemo},
                                       {"wksos", &one.wksos}}));
  kv::Result<kv::Date> date = kv::readDate(c, "datadate");
  if (!date.ok()) return date.status();
  one.datadate = date.value();
  return one;
}

// One criterion: blank accepts anything, otherwise the trimmed texts are
// equal as a whole.
bool criterionHolds(const std::string& field, const std::string& criterion) {
  // A criterion " A1 " holds for the field "A1" but not for "A12"; there is no prefix match.
  const std::string want = kv::text::trim(criterion);
  return want.empty() || kv::text::trim(field) == want;
}

}  // namespace

kv::Result<KbCriteria> ticketCriteria(kv::Cursor& header) {
  KbCriteria k;
  // Without a current ticket the criteria stay blank, and blank criteria match every case.
  if (header.eof()) return k;
  kv::Result<QzcrmRow> ticket = readQzcrmRow(header);
  if (!ticket.ok()) return ticket.status();
  k.supkindno = ticket->supkindno;
  k.bkindno = ticket->bkindno;
  k.mkindno = ticket->mkindno;
  k.skindno = ticket->skindno;
  return k;
}

bool caseMatches(const KbCase& c, const KbCriteria& k) {
  // All four levels must hold, each on its own: with only supkindno given, a case may have
  // anything in the other three.
  return criterionHolds(c.supkindno, k.supkindno) && criterionHolds(c.bkindno, k.bkindno) &&
         criterionHolds(c.mkindno, k.mkindno) && criterionHolds(c.skindno, k.skindno);
}

kv::Result<std::vector<KbCase>> matchingCases(shell::RuntimeContext& ctx, kv::Workspace& ws, const KbCriteria& k) {
  const std::string before = ws.selected() ? ws.selected()->alias() : std::string();
  kv::OpenOptions o;
  o.alias = shell::tempfile(ctx, "C");
  // The cases keep the order of this index; they are not sorted afterwards, so it is also the
  // order of the picker's rows.
  o.order = "wkwayn";
  kv::Result<kv::Cursor*> opened = ws.useTable("qz!wkway", o);
  if (!opened.ok()) return opened.status();
  kv::Cursor& c = **opened;
  std::vector<KbCase> out;
  kv::Status st = c.goTop();
  for (; st.ok() && !c.eof(); st = c.skip(1)) {
    kv::Result<KbCase> one = readKbCase(c);
    // An unreadable case ends the scan instead of being skipped, so the picker is not given an
    // incomplete list. The break lets the cursor be closed and the selection put back before the
    // status is returned.
    if (!one.ok()) {
      st = one.status();
      break;
    }
    if (caseMatches(*one, k)) out.push_back(std::move(one.value()));
  }
  (void)ws.close(o.alias);
  if (!before.empty()) (void)ws.select(before);
  if (!st.ok()) return st;
  return out;
}

KbFill fillFromAnswer(const std::vector<KbCase>& cases, const KbAnswer& answer) {
  KbFill fill;
  // Tested before the ticks, so quitting overrides any that were set. An empty list counts as no
  // case taken even when the picker was confirmed.
  if (answer.quit || cases.empty()) {
    fill.outcome = KbFill::Outcome::kNoCase;
    fill.message = kMsgNoCaseTaken;
    return fill;
  }
  const KbCase* taken = nullptr;
  int ticks = 0;
  // The shorter list sets the limit, and a case without an entry counts as not ticked. `taken`
  // ends on the last ticked case and is read only when `ticks` is 1, where it cannot be null.
  for (size_t i = 0; i < cases.size() && i < answer.ticked.size(); ++i)
    if (answer.ticked[i]) {
      ++ticks;
      taken = &cases[i];
    }
  if (ticks > 1) {
    // Which of the ticked cases was meant is unknown: the ticket keeps what
    // it holds rather than losing the texts typed into it.
    fill.outcome = KbFill::Outcome::kSeveral;
    fill.message = kMsgOneCaseOnly;
  } else if (ticks == 0) {
    // No message is set on this path, unlike the two refusals above.
    fill.outcome = KbFill::Outcome::kNoneTicked;
  } else {
    fill.outcome = KbFill::Outcome::kFilled;
    fill.askmemo = taken->askmemo;
    fill.ansmemo = taken->wksos;
  }
  return fill;
}

kv::Result<std::optional<KbFill>> knowledgeFill(shell::RuntimeContext& ctx, kv::Workspace& ws, int pcondflag,
                                                const KbPicker& picker) {
  kv::Cursor* header = ws.cursor(kHeaderAlias);
  // An empty optional says that nothing was attempted; once the picker has answered, a KbFill
  // tells the outcome instead.
  if (!framework::takesInput(pcondflag) || !header || header->eof()) return std::optional<KbFill>();
  const std::string before = ws.selected() ? ws.selected()->alias() : std::string();
  kv::Result<KbCriteria> criteria = ticketCriteria(*header);
  if (!criteria.ok()) return criteria.status();
  kv::Result<std::vector<KbCase>> cases = matchingCases(ctx, ws, *criteria);
  if (!cases.ok()) return cases.status();
  // A missing picker counts as quit. An existing one is called even with no cases, so its window
  // comes before the message.
  const KbAnswer answer = picker ? picker(*cases) : KbAnswer{true, {}};
  KbFill fill = fillFromAnswer(*cases, answer);
  if (!fill.message.empty()) ctx.msgbox(fill.message);
  if (fill.outcome == KbFill::Outcome::kFilled) {
    // The case's texts replace those in the header whole, even where the case's text is empty.
    KV_RETURN_IF_ERROR(header->set("askmemo", kv::Value::text(fill.askmemo)));
    KV_RETURN_IF_ERROR(header->set("ansmemo", kv::Value::text(fill.ansmemo)));
  }
  // Done for each outcome that gets this far, not only after a fill. The ticket may have no item
  // cursor open, which is not an error.
  if (kv::Cursor* lines = ws.cursor(kItemsAlias)) (void)lines->goTop();
  if (!before.empty()) (void)ws.select(before);
  return std::optional<KbFill>(std::move(fill));
}

}  // namespace kv::tickets
