// The lookup windows: the family of small modal lists that a code field opens
// on F2 or a double-click (seekqzctm, seekqzcrm, seekgood, seekcrbkind,
// seekcrmkind, seekcrskind, seekcity1, seeksales, seekwkway, seeksupkind,
// seekctmgrade, seekuser, seekphra, seekctm), the data-group window seekdtg,
// and the two lists built on the same contract, seeksup (view sup_sv) and
// seekctmsource (a read cursor over the table ctmsource, key csno).
//
// Contract: opened with (start key, top, left) in character rows and columns
// of the form's font, in the caller's workspace; the window opens its lookup
// view there (refilled from the start key) and closes it when released; its
// result is the picked key, or "NOSHOW" when it was quit.
//
// LookupList holds each window's rules without widgets (what is listed, the
// picks and their refusals, the result); the window itself (LookupWindow, on
// the grid container showgrid) only shows it.
//
// View definitions come from the data-model catalogue, which this layer does
// not include: the application hands them over once with setLookupViews
// (tests hand their own).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "engine/value.h"
#include "engine/viewspec.h"
#include "shell/runtime_context.h"

namespace kv {
class Cursor;
class Workspace;
}  // namespace kv

namespace kv::framework {

// ---- The family ------------------------------------------------------------------

struct LookupColumn {
  const char* caption;  // UTF-8
  const char* field;    // the row's field
  // "goodname trimmed, one blank, spec trimmed": the second field joined.
  const char* joinField = nullptr;
  // A name column: the row's `field` is a code looked up with getfldname in
  // the table `nameAlias` the caller has open (key `nameKey`, giving
  // `nameField`); blank when that table is not open or the code not found.
  const char* nameAlias = nullptr;
  const char* nameKey = nullptr;
  const char* nameField = nullptr;
  // A memo or long text shown by its first `headBytes` bytes after leading
  // and trailing blanks are removed (never half a character); 0: whole.
  int headBytes = 0;
};

enum class LookupResult { kKey, kCity1, kPhrase };
enum class LookupSource {
  kView,         // the member's view in the caller's workspace
  kCallerCursor, // the caller's current cursor (seekcity1)
  kTable,        // a read cursor of its own over a table (seekctmsource)
};

struct LookupWindowSpec {
  const char* name;     // "seekqzctm"
  const char* caption;  // UTF-8
  LookupSource source = LookupSource::kView;
  const char* view = nullptr;  // the view's (or the table's) name
  const char* keyField = nullptr;  // kTable: the key, the read cursor's order and start
  std::vector<LookupColumn> columns;
  bool centred = false;
  bool filledAtLoad = true;   // false: opened empty, the start-key read is the only one
  bool selectsView = true;    // the view is the current table while the window is open
  bool noStartFilter = false; // seekphra: the start key filters nothing
  bool dataGroupCheck = false;  // seekqzctm
  LookupResult result = LookupResult::kKey;
};

// Every member, in the order above; null for an unknown name (any case).
const std::vector<LookupWindowSpec>& lookupWindowSpecs();
const LookupWindowSpec* lookupWindowSpec(std::string_view name);

// The catalogue's view definitions by name (null when unknown).
using ViewResolver = std::function<const kv::ViewSpec*(std::string_view name)>;
void setLookupViews(ViewResolver resolver);
const ViewResolver& lookupViews();

// ---- The rules -------------------------------------------------------------------

// One window's list: opened with the start key in the caller's workspace,
// read in batches as the grid scrolls, picked or quit, and closed.
class LookupList {
 public:
  LookupList(shell::RuntimeContext& ctx, kv::Workspace& ws, const LookupWindowSpec& spec);
  ~LookupList();  // closes what open() opened and selects the caller's cursor again
  LookupList(const LookupList&) = delete;
  LookupList& operator=(const LookupList&) = delete;

  // The creation steps: pkeyvalue := start key, the view opened (filled or
  // empty) and read again from the start key, the first batch of rows read.
  kv::Status open(const std::string& startKey);
  // Ends the window: the view closed, the caller's cursor selected again.
  void close();

  const LookupWindowSpec& spec() const { return spec_; }
  int columnCount() const { return static_cast<int>(spec_.columns.size()); }
  // Rows read so far; fetch() reads up to `n` more and returns how many.
  int rowCount() const { return static_cast<int>(rows_.size()); }
  bool atEnd() const { return atEnd_; }
  // The failure that ended the reading early, if any (the list ends there).
  const kv::Status& readError() const { return readError_; }
  int fetch(int n);
  void fetchAll();
  // The shown text of a cell (stored bytes), 0-based row and column.
  const std::string& cell(int row, int col) const { return rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(col)]; }

  // The pick every lookup makes (a member's own version included): row < 0 or
  // beyond the list (OK on an empty list) acts as quit.  Returns false when
  // the pick is refused (the window stays open); the message was shown.
  bool pick(int row);
  void quit();
  bool released() const { return released_; }
  // `pkeyvalue`: the start key, then the picked key or "NOSHOW".
  const std::string& pkeyvalue() const { return pkeyvalue_; }

 private:
  struct Row {
    std::vector<std::string> cells;
    std::string city1;  // seekcity1's full-width result
  };
  kv::Status readRow(kv::Cursor& c, Row& r);
  bool groupAllows(const std::string& key);

  shell::RuntimeContext& ctx_;
  kv::Workspace& ws_;
  const LookupWindowSpec& spec_;
  kv::Cursor* cursor_ = nullptr;
  std::string openedAlias_;  // what open() opened (closed by close())
  std::string callerAlias_;
  std::vector<Row> rows_;
  bool atEnd_ = true;
  bool released_ = false;
  bool closed_ = false;
  std::string pkeyvalue_;
  kv::Status readError_;
};

// Cell text of a value as the list shows it (stored bytes): texts as stored,
// numbers and dates as text.
std::string cellText(const shell::RuntimeContext& ctx, const kv::Value& v);

}  // namespace kv::framework
