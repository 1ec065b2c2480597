/*
 * Takes a report from its gathering to its output and supplies the tests a gathering applies to
 * its rows. runPrintRoutine() gets a temporary name, has the member's gathering fill a table
 * there, opens it, settles nTotpage and passes cursor and variables to xReport2, erasing the table
 * on each return path. The text tests share two trimming views that look into the caller's bytes
 * without copying. A user's stop reaches the gathering as a failed status from workGoesOn(), while
 * the routine goes by its progress object and answers with an outcome marked cancelled, not with a
 * failure.
 */
#include "reports/report_frame.h"

#include <QApplication>

#include "engine/text.h"
#include "reportkit/cursor_source.h"
#include "shell/memory_return.h"
#include "shell/temp_files.h"
#include "shell/work_progress.h"

namespace kv::reports {

namespace {

using kv::shell::RuntimeContext;

// Drops padding at the end, blanks and NUL bytes alike. The view points into the caller's text and
// must not outlive it.
std::string_view rtrimView(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

std::string_view trimView(std::string_view s) {
  s = rtrimView(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// The range of a Big5 lead byte. The byte after it can have the value of an ASCII letter, so
// nameContains() has to step over both together.
bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

}  // namespace

const std::vector<ReportMember>& reportMembers() {
  using K = ReportKind;
  // Built at the first call and kept until the program ends, so pointers from findReportMember()
  // stay valid. Names must be entered in lower case: the search lowers only the name it is given.
  static const std::vector<ReportMember> members = {
      {"pdayqzcrm", K::kMenuReport, 5, 2, true, {}},  {"ppmark", K::kMenuReport, 5, 3, true, {}},
      {"pdctmc", K::kMenuReport, 5, 5, false, {}},    {"pwkcond10", K::kMenuReport, 5, 6, true, {}},
      {"pdctmg", K::kMenuReport, 5, 8, false, {}},    {"pqzcrm", K::kRecordPrint, 0, 0, false, "qzcrm"},
      {"plabelc", K::kMenuReport, 5, 1, false, {}},   {"pqzctm", K::kRecordPrint, 0, 0, false, "qzctm"},
      {"pctmpic", K::kMenuReport, 5, 7, false, {}},   {"pdsnew", K::kMenuReport, 5, 4, false, {}},
      {"pcstot", K::kMenuReport, 6, 1, false, {}},    {"pdctime", K::kMenuReport, 6, 2, false, {}},
      {"pdctmage", K::kMenuReport, 6, 4, false, {}},  {"psupques", K::kMenuReport, 6, 6, false, {}},
      {"pgoodord", K::kMenuReport, 6, 7, true, {}},   {"psaltot", K::kMenuReport, 6, 5, false, {}},
      {"poctot", K::kMenuReport, 6, 8, false, {}},    {"pdskpro", K::kMenuReport, 6, 3, false, {}},
      {"pgoods", K::kRecordPrint, 0, 0, false, "goods"}, {"pusermark", K::kRecordPrint, 0, 0, false, "users"},
  };
  return members;
}

const ReportMember* findReportMember(std::string_view formSet) {
  const std::string want = kv::text::trim(formSet);
  for (const ReportMember& m : reportMembers()) {
    // Equal lengths let the loop index both names, and keep "pdctm" from matching "pdctmc".
    if (m.formSet.size() != want.size()) continue;
    bool same = true;
    for (size_t i = 0; i < want.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(want[i])) == m.formSet[i];
    if (same) return &m;
  }
  return nullptr;
}

std::string exportScriptName(std::string_view formSet) { return "ex_" + kv::text::trim(formSet); }

bool textInRange(std::string_view value, std::string_view from, std::string_view to) {
  auto cmp = [](std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    return a.substr(0, n).compare(b.substr(0, n));
  };
  // Trimmed ends make the prefix rule work: with to "C1  " cut to "C1", the value "C19" compares
  // equal on two bytes and is inside, while "C2" is outside. An empty end compares over no bytes
  // and so limits nothing.
  from = rtrimView(from);
  to = rtrimView(to);
  return cmp(value, from) >= 0 && cmp(value, to) <= 0;
}

bool dateInRange(const kv::Date& value, const kv::Date& from, const kv::Date& to) {
  return value.julian() >= from.julian() && value.julian() <= to.julian();
}

bool codeMatches(const kv::Value& value, std::string_view criterion) {
  const std::string_view c = trimView(criterion);
  // Tested before the value's kind, so that a null value still passes when no criterion was
  // entered.
  if (c.empty()) return true;
  if (value.kind() != kv::Value::Kind::kText) return false;
  return trimView(value.asText()) == c;
}

bool nameContains(const kv::Value& value, std::string_view fragment) {
  const std::string_view f = trimView(fragment);
  if (f.empty()) return true;
  if (value.kind() != kv::Value::Kind::kText) return false;
  const std::string_view s = value.asText();
  for (size_t i = 0; i + f.size() <= s.size();) {
    if (s.compare(i, f.size(), f) == 0) return true;
    // Moves on by whole characters. For the bytes A4 41 and the fragment "A" (41), the step of 2
    // passes the trail byte, which would otherwise match. A lead byte at the very end counts as
    // one, keeping the index inside the text.
    i += (isLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
  }
  return false;
}

bool closeStateMatches(const kv::Value& closemk, int closeState) {
  // Other options pass before the value is looked at, so a null mark is kept there but fails under
  // 1 and 2.
  if (closeState != 1 && closeState != 2) return true;
  if (closemk.kind() == kv::Value::Kind::kDecimal)
    return closemk.asDecimal().toDouble() == closeState;
  if (closemk.kind() == kv::Value::Kind::kInt) return closemk.asInt() == closeState;
  return false;
}

bool dataGroupPasses(const RuntimeContext& ctx, const kv::Value& dtgno) {
  if (ctx._xDtgmark == 0) return true;
  if (dtgno.isNull()) return true;  // the customer row is gone: the ticket stays
  if (dtgno.kind() != kv::Value::Kind::kText) return false;
  const std::string_view code = trimView(dtgno.asText());
  if (code.empty()) return false;
  std::string_view list = ctx._xDtglist;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    // Items are compared whole and trimmed: for the list "01, 02" and code "02", the first item
    // fails, three characters go, and " 02" trims to a match. Without a comma left, substr takes
    // the rest and the loop ends after it.
    const std::string_view item = trimView(list.substr(0, comma));
    if (!item.empty() && item == code) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

kv::Cursor* useReportTable(kv::Workspace& ws, const std::string& name, const char* alias, const char* order,
                           const kv::Status& opened, kv::Status& failure) {
  kv::OpenOptions o;
  o.alias = alias;
  o.order = order;
  kv::Result<kv::Cursor*> c = ws.useTable(name, o);
  if (c.ok()) return c.value();
  // A later failure never replaces the first, so a caller can open several tables in a row and
  // look at `failure` once.
  if (failure.ok()) failure = opened.ok() ? c.status() : opened;
  return nullptr;
}

kv::Status workGoesOn(uint64_t done, uint64_t total) {
  if (kv::shell::WorkProgress::goesOn(done, total)) return kv::Status::Ok();
  return kv::Status(kv::Code::kInvalid, kv::shell::kCancelledMessage);
}

// `request` is changed on the way: the gathering may add to its variables, since they are read
// only afterwards, and nTotpage is written here.
kv::Result<PrintOutcome> runPrintRoutine(RuntimeContext& ctx, kv::shell::ReportOutput& output, kv::Workspace& ws,
                                         PrintRequest& request, const GatherFn& gather) {
  PrintOutcome outcome;
  // The result table's name; its bare name is the alias.
  const std::string path = kv::shell::tempfile(ctx, "F");
  // tempfile leaves the alias in the context, so it is copied straight after the call.
  const std::string alias = ctx._xAlias;
  auto cleanUp = [&] { (void)kv::shell::erasetemp(ctx, ws, path); };
  // A run over years takes a while: the bar, and the way to stop it.
  kv::shell::ProgressWindow bar(QStringLiteral("報表資料整理中"), true, QApplication::activeWindow());
  bar.setLabel(QStringLiteral("資料整理中,請稍後!"));
  kv::shell::WorkProgress work(bar.poll(), [&bar] { bar.hide(); });
  // A stop is an ok result with `cancelled` set, and shows no message box. The lambda may be used
  // at each stage, since cleanUp goes by the path alone.
  auto stopped = [&]() -> kv::Result<PrintOutcome> {
    cleanUp();
    kv::shell::giveBackFreedMemory();
    outcome.cancelled = true;
    return outcome;
  };

  // The member's query, post-filters and data-group filter.
  kv::Result<uint64_t> rows = gather(path);
  // Each stage ends with its bar full (a gathering may not know its total).
  (void)kv::shell::WorkProgress::goesOn(1, 1);
  // Asked before the status is examined: a stopped gathering also returns a failure, which would
  // otherwise be shown as an error.
  if (work.cancelled()) return stopped();
  if (!rows.ok()) {
    cleanUp();
    ctx.msgbox("W" + rows.status().message());
    return rows.status();
  }
  outcome.rows = rows.value();
  // No row left: the empty message, nothing printed.
  if (outcome.rows == 0 && request.stopWhenEmpty) {
    cleanUp();
    ctx.msgbox(request.emptyMessage);
    return outcome;
  }
  kv::OpenOptions open;
  open.alias = alias;
  kv::Result<kv::Cursor*> cursor = ws.useTable(path, open);
  if (!cursor.ok()) {
    cleanUp();
    ctx.msgbox("W" + cursor.status().message());
    return cursor.status();
  }
  // The dry run gives the page total the layout prints.
  if (request.countPages) {
    kv::Result<kv::report::Layout> layout = output.findLayout(request.layout);
    if (!layout.ok()) {
      cleanUp();
      ctx.msgbox("W" + layout.status().message());
      return layout.status();
    }
    // A provisional value for the dry run; the real total replaces it below.
    request.vars.set(QStringLiteral("nTotpage"), 0);
    kv::report::CursorRowSource source(*cursor.value());
    bar.setLabel(QStringLiteral("計算頁數中,請稍後!"));
    // The polled rows leave the layout run by throwing when the user stops. The exception is
    // turned into a status here, so it does not pass the clean-up.
    kv::Result<int> pages = [&]() -> kv::Result<int> {
      try {
        return kv::report::countPages(layout.value(), kv::shell::PolledRows(source), request.vars);
      } catch (const kv::shell::WorkCancelled&) {
        return kv::Status(kv::Code::kInvalid, kv::shell::kCancelledMessage);
      }
    }();
    (void)kv::shell::WorkProgress::goesOn(1, 1);
    if (work.cancelled()) return stopped();
    if (!pages.ok()) {
      cleanUp();
      ctx.msgbox("W" + pages.status().message());
      return pages.status();
    }
    outcome.totalPages = pages.value();
  } else {
    outcome.totalPages =
        request.uncountedPages;  // -1: the report output counts (never for an export)
  }
  request.vars.set(QStringLiteral("nTotpage"), outcome.totalPages);
  // The result table, selected on its first row, goes to the report output.
  (void)ws.select(alias);
  (void)cursor.value()->goTop();
  kv::shell::ReportCall call{cursor.value(), &request.vars};
  bar.setLabel(QStringLiteral("報表產生中,請稍後!"));
  kv::Status st = output.xReport2(call, request.target, request.layout);
  if (work.cancelled()) return stopped();
  outcome.printed = true;
  // The output received the variables by pointer, so a total it counted itself, as with -1, is
  // read back from them.
  if (auto n = request.vars.value(QStringLiteral("nTotpage")); n.isValid())
    outcome.totalPages = n.toInt();
  // The result table is closed and erased.
  cleanUp();
  // The rendered pages and the result's rows are gone: their memory goes
  // back to the system rather than staying with the program.
  kv::shell::giveBackFreedMemory();
  // Returned only after the clean-up, and without a message box from this routine, unlike the
  // failures of the earlier stages.
  if (!st.ok()) return st;
  return outcome;
}

}  // namespace kv::reports
