// The spreadsheet list: eprint and its family write the rows of a table as
// a formatted list (company heading, report title, head lines, a caption
// row with borders, one line per row with fonts per column, subtotal lines
// at group changes and a total line) into an in-memory sheet, which
// exceloff saves as an .xlsx workbook in the temporary folder and opens in
// the desktop's spreadsheet program.
//
// The caller fills an ExcelList with what the list protocol calls the
// caller's variables (nfieldn, cFldtype1..n, nmidcol, cfunction, ...), and
// names the hook programs (cTitleprg ... cEndprg); a hook is run through
// `runHook` with the list, whose running state (nrow, npgrow, npage,
// ncounter, the column arrays ...) it may read and change; "*" for
// cSubtotprg and cEndprg writes the standard subtotal and total lines.
//
// Column definition (cFldtype<k>), 1-based positions:
//   1 type ("S"/"T" summed, "X" hidden, other plain), 3 decimals, 5-8 width
//   (0 or blank: 8.38), 10-11 font and style code, 13-14 size, 16-17 not
//   used, 19 to the seventh comma the caption, after it the field or
//   expression (reportkit/expr.h) giving the value on the current row.
// Data line text (what listdata takes): "#" then per column
//   "<font+style>,<size>,<value>#", value "NULL" (empty), "$<number>",
//   "@<text>", "!<date>" (settings date order) or an expression; an item of
//   "@" alone leaves the cell untouched but for its borders; an empty item
//   ends the line.
//
// Texts are QString (UTF-8 in the std::string members); the company title
// and the settings come from the RuntimeContext as stored (Big5) and are
// converted here.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/status.h"
#include "reportkit/expr.h"
#include "reportkit/row_source.h"
#include "reportkit/workbook.h"
#include "shell/runtime_context.h"

namespace kv::shell {

class ListScope;

struct ListColumn {
  char type = ' ';
  int decimals = 0;
  double width = 8.38;
  std::string style = "00";  // font digit, style digit
  int size = 0;
  std::string caption;
  std::string expr;
};

// One column definition; an error when it has no seventh comma.
kv::Result<ListColumn> parseColumnSpec(const std::string& spec);

class ExcelList {
 public:
  explicit ExcelList(RuntimeContext& ctx) : ctx_(ctx) {}

  // ---- The caller's variables ----
  int nfieldn = 0;
  std::vector<std::string> cFldtype;  // [k-1] is cFldtype<k>
  int nmidcol = 1;
  std::string cfunction;
  int nheadline = 0;
  std::vector<std::string> cHead;  // [k-1] is cHead<k>
  int ncontentline = 1;
  int nlinetype = 3;
  std::string cSubmark;    // "" / "0": no groups; "1".."9": group depth
  std::string cEndstatus;  // a condition that stops the list
  std::string cTitleprg, cFuncprg, cHeadprg, cContentprg, cPlistprg, cListprg, cSubtotprg, cEndprg;
  // Further variables that column expressions and conditions may name.
  QHash<QString, QVariant> variables;
  // Runs the hook of that name on this list (the script sandbox).
  std::function<void(const std::string& name, ExcelList& list)> runHook;
  // Opens the saved workbook (default: the desktop's program for it).
  std::function<kv::Status(const std::string& path)> open;

  // ---- The running state (what hooks see) ----
  int nrow = 1, npgrow = 0, npage = 0, nejectrow = 60;
  int ncounter = 0, nsubcounter = 0, nsubno = 0;
  QVariant lxFholdkey;
  std::string csavedata, cexitmark;
  std::vector<std::string> afname, aftype, afstyle, afcap;
  std::vector<int> afdec, afsize;
  std::vector<double> afcolwidth, asubsum, atotsum;

  // omyexcel: the sheet being written (none outside excelon .. exceloff).
  kv::report::Sheet* omyexcel() { return sheet_ ? &*sheet_ : nullptr; }

  // eprint over `rows` from row `start` (0-based) to the end; answers the
  // row after the last one listed (the table's position afterwards).  A
  // malformed column definition shows "W欄位設定格式錯誤!" and the
  // definition in a wait window and makes no workbook.
  kv::Result<int> eprint(const kv::report::RowSource& rows, int start = 0);

  void excelon(const std::string& visible);
  // Saves the list (running cEndprg first) and, with "1", opens it; answers
  // the workbook's path.  Clears the hooks as the protocol says.
  kv::Result<std::string> exceloff(const std::string& visible);
  void listtitle();
  void listdata(int ncols, const std::string& line, int linetype = 1);
  void eprint_s();
  void eprint_e();
  void eprint_l();

  // The row the expressions read (set by eprint; hooks may read it).
  int currentRow() const { return row_; }
  const kv::report::RowSource* rows() const { return rows_; }

 private:
  QVariant evaluate(const std::string& expr) const;
  QString text(const std::string& stored) const;
  void runOrStandard(const std::string& hook, void (ExcelList::*standard)());
  void write(int col, const QVariant& value, const std::string& style, int size, bool bold = false);

  RuntimeContext& ctx_;
  std::optional<kv::report::Sheet> sheet_;
  const kv::report::RowSource* rows_ = nullptr;
  int row_ = 0;
  mutable std::map<std::string, std::pair<kv::report::Expression, std::shared_ptr<ListScope>>> exprs_;
};

// excelopen: opens a file (the raw CSV export) in the desktop's spreadsheet
// program.  The gridline choice of the automation interface has no
// counterpart when another program opens the file; it is not applied.
kv::Status excelopen(const std::string& file, int gridlines,
                     const std::function<kv::Status(const std::string&)>& open = {});

}  // namespace kv::shell
