/*
 * Turns a table into a formatted sheet, row by row, and saves it as a workbook. eprint parses the
 * column definitions into parallel arrays, opens the sheet with excelon, writes the heading
 * through listtitle and then, for the rows it lists, builds "#"-separated text lines that listdata
 * splits and writes at nrow. Values come from evaluate, which caches each expression bound to a
 * ListScope over the current table. Sums gathered on the way are there for eprint_s at group
 * changes and for eprint_e, which exceloff can run before saving. Hooks share this state and may
 * change it between steps.
 */
#include "shell/xls_list.h"

#include <QDate>
#include <cmath>
#include <map>

#include "engine/big5.h"
#include "engine/decimal.h"
#include "reportkit/expr.h"
#include "shell/desktop.h"
#include "shell/format_helpers.h"
#include "shell/temp_files.h"

namespace kv::shell {

using kv::report::BorderSide;
using kv::report::CellFont;
using kv::report::CellStyle;

namespace {

// Slots below this are field indexes and slots from it upwards are variables, so ListScope::fetch
// can tell them apart by the number alone: slot 1048577 is names_[1].
constexpr int kVarSlot = 1 << 20;

// v rounded half away from zero on its decimal digits: 2.675 (held as
// 2.67499999...) is 2.68.
double roundTo(double v, int dec) {
  return kv::Decimal::fromDouble(v, kv::Decimal::kMaxScale).round(dec).toDouble();
}

// a + b on their decimal digits, so that a sum of amounts rounded to cents
// stays the sum of those cents.
double addExact(double a, double b) {
  return (kv::Decimal::fromDouble(a, kv::Decimal::kMaxScale) + kv::Decimal::fromDouble(b, kv::Decimal::kMaxScale))
      .toDouble();
}

// The numeric value of a value as VAL() reads a text.
double numberOf(const QVariant& v) {
  if (kv::report::isNumber(v)) return v.toDouble();
  if (v.metaType().id() == QMetaType::QString) {
    const QString t = v.toString().trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    while (i < t.size() && (t[i].isDigit() || t[i] == '.')) ++i;
    return t.left(i).toDouble();
  }
  if (v.metaType().id() == QMetaType::Bool) return v.toBool() ? 1 : 0;
  // Nulls, dates and other types add nothing to a sum.
  return 0;
}

// Both digits run from 1 to 3: "12" is the first family in bold, "31" the third one upright. Any
// other code, such as the default "00", gives no font, and listdata then leaves the cell's font as
// it is.
std::optional<CellFont> fontOf(const std::string& code, int size) {
  if (code.size() < 2) return std::nullopt;
  static const char* const families[] = {"標楷體", "新細明體", "GRAMAN"};
  const int f = code[0] - '0', s = code[1] - '0';
  if (f < 1 || f > 3 || s < 1 || s > 3) return std::nullopt;
  CellFont font;
  font.family = QString::fromUtf8(families[f - 1]);
  font.bold = s == 2;
  font.italic = s == 3;
  font.size = size > 0 ? size : 11;
  return font;
}

// Borders of a line type for the cell of column k of n.
unsigned bordersOf(int type, int k, int n) {
  // The sign is dropped because a negative type asks listdata for wrapped text with the same
  // borders. Type 2 draws one box round the whole line: with n = 3, column 1 gets top, bottom and
  // left, column 2 top and bottom, column 3 top, bottom and right.
  switch (std::abs(type)) {
    case 1: return kv::report::kLeft | kv::report::kRight;
    case 2: {
      unsigned b = kv::report::kTop | kv::report::kBottom;
      if (k == 1) b |= kv::report::kLeft;
      if (k == n) b |= kv::report::kRight;
      return b;
    }
    case 3: return kv::report::kLeft | kv::report::kRight | kv::report::kTop | kv::report::kBottom;
    case 4: return kv::report::kTop | kv::report::kBottom;
    case 7: return kv::report::kTop;
    case 8: return kv::report::kBottom;
    default: return 0;
  }
}

// Right-aligns n but never cuts it: 7 in width 2 gives " 7", 123 stays "123". A size in a data
// line has to fit its two characters, since listdata reads the value from a fixed position after
// it.
std::string padLeft(int n, int width) {
  std::string s = std::to_string(n);
  return s.size() >= size_t(width) ? s : std::string(width - s.size(), ' ') + s;
}

// Strips spaces and no other white space. A text of nothing but spaces becomes empty, which
// listtitle relies on to leave out the address row.
std::string _trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string numberText(double v, int dec) { return QString::number(roundTo(v, dec), 'f', dec).toStdString(); }

}  // namespace

// Reads fixed positions up to the caption and relies on the seventh comma after that. "S,2,
// 10,11,12,  ,Amount,price*qty" gives type S, 2 decimals, width 10, style "11", size 12, caption
// "Amount" and expression "price*qty".
kv::Result<ListColumn> parseColumnSpec(const std::string& spec) {
  // The search stops at the seventh comma, so the expression may hold commas of its own while the
  // caption may not.
  size_t commas = 0, seventh = std::string::npos;
  for (size_t i = 0; i < spec.size(); ++i)
    if (spec[i] == ',' && ++commas == 7) {
      seventh = i;
      break;
    }
  if (seventh == std::string::npos) return kv::Status(kv::Code::kInvalid, "欄位設定缺少第七個逗號:" + spec);
  // Positions count from 1. One past the end gives an empty text, where a plain substr could
  // throw.
  auto part = [&](size_t pos, size_t len) { return pos - 1 < spec.size() ? spec.substr(pos - 1, len) : std::string(); };
  ListColumn c;
  c.type = spec.empty() ? ' ' : char(std::toupper(static_cast<unsigned char>(spec[0])));
  const std::string dec = part(3, 1);
  c.decimals = !dec.empty() && std::isdigit(static_cast<unsigned char>(dec[0])) ? dec[0] - '0' : 0;
  const double w = QString::fromStdString(part(5, 4)).trimmed().toDouble();
  // A hidden column keeps its place and its cells but is made too narrow to see. An unreadable or
  // negative width falls back to 8.38 like a blank one.
  c.width = c.type == 'X' ? 0.01 : (w > 0 ? w : 8.38);
  c.style = part(10, 2);
  c.size = QString::fromStdString(part(13, 2)).trimmed().toInt();
  // A seventh comma before index 18 means the earlier fields were short; the caption is then
  // empty, and the unsigned length cannot wrap below zero.
  c.caption = seventh >= 18 ? spec.substr(18, seventh - 18) : std::string();
  c.expr = spec.substr(seventh + 1);
  return c;
}

// Names of expressions: the row's fields, then the list's variables.
class ListScope : public kv::report::ExprScope {
 public:
  explicit ListScope(const ExcelList& list) : list_(list) {}
  // Called by bind in evaluate. Fields are looked up first, so a variable with the same name as a
  // field is not reached.
  int resolve(const QString& lowerName) const override {
    if (list_.rows()) {
      const int f = list_.rows()->fieldIndex(lowerName);
      if (f >= 0) return f;
    }
    for (auto it = list_.variables.begin(); it != list_.variables.end(); ++it)
      if (it.key().toLower() == lowerName) {
        names_.push_back(it.key());
        return kVarSlot + int(names_.size()) - 1;
      }
    return -1;
  }
  QVariant fetch(int slot) const override {
    // The variable is read by name at each evaluation, so a value changed by a hook is seen the
    // next time the cached expression runs.
    if (slot >= kVarSlot) return list_.variables.value(names_[slot - kVarSlot]);
    // Without a table or past its last row, fields read as null.
    if (!list_.rows() || list_.currentRow() >= list_.rows()->rowCount()) return QVariant();
    return list_.rows()->value(list_.currentRow(), slot);
  }

 private:
  const ExcelList& list_;
  mutable std::vector<QString> names_;
};

// Throws ExprError when the text does not parse or names something unknown; eprint turns that into
// a failed status. Such a text is not cached.
QVariant ExcelList::evaluate(const std::string& expr) const {
  // Parsed and bound once per text for the current rows.
  auto it = exprs_.find(expr);
  if (it == exprs_.end()) {
    auto parsed = kv::report::Expression::parse(QString::fromStdString(expr));
    if (!parsed.ok()) throw kv::report::ExprError(parsed.status().message() + ",在 " + expr);
    // The bound expression holds slots into this scope's names_, so the two are cached as a pair
    // and the scope lives as long as the expression.
    auto scope = std::make_shared<ListScope>(*this);
    kv::report::Expression e = parsed.value();
    const QStringList unknown = e.bind(*scope);
    if (!unknown.isEmpty())
      throw kv::report::ExprError((QStringLiteral("未知的名稱 ") + unknown.join(", ") + QStringLiteral(",在 ") + QString::fromStdString(expr)).toStdString());
    it = exprs_.emplace(expr, std::make_pair(e, scope)).first;
  }
  return it->second.first.eval(*it->second.second);
}

QString ExcelList::text(const std::string& stored) const { return QString::fromStdString(kv::big5::toUtf8(stored)); }

void ExcelList::write(int col, const QVariant& value, const std::string& style, int size, bool bold) {
  if (!sheet_ || col < 1) return;
  kv::report::Cell& cell = sheet_->at(nrow, col);
  cell.value = value;
  cell.style.font = fontOf(style, size);
  if (bold && cell.style.font) cell.style.font->bold = true;
}

// Starts an empty sheet and drops one that is still open without saving it. nrow is not touched
// here; eprint sets it to 1 afterwards.
void ExcelList::excelon(const std::string& visible) {
  sheet_.emplace();
  sheet_->setGridlines(false);
  (void)visible;  // the workbook is shown when exceloff opens it
}

// An empty name does nothing, "*" calls the standard method, and another name goes to runHook or
// is ignored when none is set.
void ExcelList::runOrStandard(const std::string& hook, void (ExcelList::*standard)()) {
  if (hook.empty()) return;
  if (hook == "*") (this->*standard)();
  else if (runHook) runHook(hook, *this);
}

// Writes from nrow down and counts its rows in npgrow, which restarts at 0. The caption row needs
// the arrays that eprint fills. A hook that replaces a part has to advance nrow itself, or the
// next part is written over its rows.
void ExcelList::listtitle() {
  if (!sheet_) return;
  npgrow = 0;
  auto row = [&](int col, const QString& s, const char* style, int size, bool center) {
    kv::report::Cell& cell = sheet_->at(nrow, col);
    cell.value = s;
    cell.style.font = fontOf(style, size);
    if (center) cell.style.halign = CellStyle::HAlign::kCenter;
    ++nrow;
    ++npgrow;
  };
  if (!cTitleprg.empty()) {
    if (runHook) runHook(cTitleprg, *this);
  } else {
    const int mid = std::max(1, nmidcol);
    row(mid, text(_trim(ctx_._xTitle)), "12", 18, true);
    if (!_trim(ctx_._xAddress).empty())
      row(mid,
          text(_trim(ctx_._xAddress)) + QStringLiteral("     TEL:") + text(_trim(ctx_._xTel)) + QStringLiteral("     FAX:") +
              text(_trim(ctx_._xFax)),
          "11", 9, true);
    const DateOrder order = dateOrderOf(ctx_.getmark(31, 1));
    row(1,
        QStringLiteral("列印日期:") + QString::fromStdString(dateText(ctx_._xToday, order)) + QStringLiteral("/頁次:") +
            QString::number(npage),
        "11", 10, false);
  }
  if (!cFuncprg.empty()) {
    if (runHook) runHook(cFuncprg, *this);
  } else {
    row(std::max(1, nmidcol), QString::fromStdString(cfunction), "12", 14, true);
  }
  // A positive nheadline takes precedence over cHeadprg. Lines missing from cHead still take up a
  // row.
  if (nheadline > 0) {
    for (int k = 1; k <= nheadline; ++k) {
      const std::string h = k <= int(cHead.size()) ? cHead[k - 1] : std::string();
      // A leading "!" turns on wrapping for the line and is not printed.
      const bool wrap = !h.empty() && h[0] == '!';
      kv::report::Cell& cell = sheet_->at(nrow, 1);
      cell.value = QString::fromStdString(wrap ? h.substr(1) : h);
      cell.style.font = fontOf("11", 11);
      cell.style.asText = true;
      cell.style.wrap = wrap;
      ++nrow;
      ++npgrow;
    }
  } else if (!cHeadprg.empty() && runHook) {
    runHook(cHeadprg, *this);
  }
  if (ncontentline > 0) {
    for (int k = 1; k <= nfieldn && k <= int(afcap.size()); ++k) {
      kv::report::Cell& cell = sheet_->at(nrow, k);
      cell.value = QString::fromStdString(afcap[k - 1]);
      std::string style = afstyle[k - 1];
      // Unlike data lines, captions always get a font. Each bad digit becomes 1 on its own, so
      // "00" turns into "11" and "42" into "12".
      if (style.size() < 2) style = "11";
      if (style[0] < '1' || style[0] > '3') style[0] = '1';
      if (style[1] < '1' || style[1] > '3') style[1] = '1';
      cell.style.font = fontOf(style, afsize[k - 1] > 0 ? afsize[k - 1] : 11);
      cell.style.medium = kv::report::kTop | kv::report::kBottom;
      cell.style.thin = kv::report::kLeft | kv::report::kRight;
    }
    ++nrow;
    ++npgrow;
  } else if (!cContentprg.empty() && runHook) {
    runHook(cContentprg, *this);
  }
}

// Fills one sheet row and moves down, even when the line has no items. A negative linetype wraps
// and top-aligns the cells it writes; -99 does so too but leaves the borders as they are.
void ExcelList::listdata(int ncols, const std::string& line, int linetype) {
  if (!sheet_) return;
  // The items between "#" marks.
  std::vector<std::string> items;
  // A "#" both ends one item and starts the next: "#11,12,@A#@#" gives "11,12,@A" and "@". Text
  // after the last mark is dropped, and a value cannot contain "#".
  size_t pos = line.find('#');
  while (pos != std::string::npos) {
    const size_t next = line.find('#', pos + 1);
    if (next == std::string::npos) break;
    items.push_back(line.substr(pos + 1, next - pos - 1));
    pos = next;
  }
  const bool wrap = linetype < 0;
  const DateOrder order = dateOrderOf(ctx_.getmark(31, 1));
  int k = 1;
  for (; k <= ncols; ++k) {
    if (k > int(items.size()) || items[k - 1].empty()) break;
    const std::string& item = items[k - 1];
    kv::report::Cell& cell = sheet_->at(nrow, k);
    if (item != "@") {
      // "SS,ZZ,value"
      const std::string style = item.substr(0, 2);
      // Offsets are fixed: "12,14,@Total" has style "12", size 14 and the value "@Total" from
      // index 6.
      const int size = item.size() > 5 ? QString::fromStdString(item.substr(3, 2)).trimmed().toInt() : 0;
      const std::string value = item.size() > 6 ? item.substr(6) : std::string();
      // Tested before expressions, so NULL clears the cell and is not looked up as a name. An
      // empty value, by contrast, leaves the cell's content alone.
      if (value == "NULL") {
        cell.value = QVariant();
      } else if (!value.empty() && value[0] == '$') {
        cell.value = QString::fromStdString(value.substr(1)).trimmed().toDouble();
      } else if (!value.empty() && value[0] == '@') {
        cell.value = QString::fromStdString(value.substr(1));
      } else if (!value.empty() && value[0] == '!') {
        const kv::Date d = parseDateText(value.substr(1), order);
        cell.value = d.isEmpty() ? QVariant() : QVariant(QDate(d.year(), d.month(), d.day()));
      } else if (!value.empty()) {
        QVariant v = evaluate(value);
        if (v.metaType().id() == QMetaType::Bool) v = v.toBool() ? QStringLiteral(".T.") : QStringLiteral(".F.");
        cell.value = v;
      }
      if (auto font = fontOf(style, size)) cell.style.font = font;
      if (wrap) {
        cell.style.wrap = true;
        cell.style.alignTop = true;
      }
    }
    if (linetype != -99) cell.style.thin = bordersOf(linetype, k, ncols);
  }
  // The line reached its last column: the cell after it gets a blank.
  if (k > ncols && linetype != 0 && linetype != -99) sheet_->at(nrow, ncols + 1).value = QStringLiteral(" ");
  ++nrow;
  ++npgrow;
}

// Amounts go in as "$" literals from asubsum, so they do not depend on the current row. Column 2
// holds the row count even when it is a summed column, and the box is left out only when nlinetype
// is 0.
void ExcelList::eprint_s() {
  std::string line = "#" + (afstyle.empty() ? std::string("00") : afstyle[0]) + ",00,NULL#";
  for (int k = 2; k <= nfieldn; ++k) {
    const std::string head = afstyle[k - 1] + "," + padLeft(afsize[k - 1], 2) + ",";
    std::string value;
    if (k == 2) value = "@小計:共" + padLeft(nsubcounter, 4) + " 筆";
    else if (aftype[k - 1] == "S" || aftype[k - 1] == "T") value = "$" + numberText(asubsum[k - 1], afdec[k - 1]);
    else value = "NULL";
    line += head + value + "#";
  }
  listdata(nfieldn, line, nlinetype == 0 ? 0 : 2);
}

// Same scheme over atotsum and ncounter, with the count in column 1 and always a box. It reads the
// column arrays, so it must run before exceloff clears them.
void ExcelList::eprint_e() {
  std::string line = "#";
  for (int k = 1; k <= nfieldn; ++k) {
    const std::string head = afstyle[k - 1] + "," + padLeft(afsize[k - 1], 2) + ",";
    std::string value;
    if (k == 1) value = "@總計:共" + padLeft(ncounter, 4) + " 筆";
    else if (aftype[k - 1] == "S" || aftype[k - 1] == "T") value = "$" + numberText(atotsum[k - 1], afdec[k - 1]);
    else value = "NULL";
    line += head + value + "#";
  }
  listdata(nfieldn, line, 2);
}

// ctmname is evaluated on the current row, so it must be a field or a variable. The line has seven
// items, and listdata stops after them if nfieldn is larger.
void ExcelList::eprint_l() {
  listdata(nfieldn, "#10,11,NULL#10,11,ctmname#10,11,NULL#10,11,NULL#10,11,NULL#10,11,NULL#10,11,NULL#", 2);
}

kv::Result<int> ExcelList::eprint(const kv::report::RowSource& rows, int start) {
  // Every column definition first: a bad one stops before anything is made.
  std::vector<ListColumn> cols;
  for (int k = 1; k <= nfieldn; ++k) {
    // A definition missing from cFldtype is read as an empty one and fails for lack of the seventh
    // comma.
    const std::string spec = k <= int(cFldtype.size()) ? cFldtype[k - 1] : std::string();
    auto c = parseColumnSpec(spec);
    if (!c.ok()) {
      ctx_.msgbox("DW欄位設定格式錯誤!" + spec);
      return kv::Status(kv::Code::kInvalid, "column " + std::to_string(k) + ": " + c.status().message());
    }
    cols.push_back(c.value());
  }
  ctx_.msgbox("C MS.Excel資料轉檔中,請稍待...........");
  excelon(ctx_.getmark(77, 1) == "0" ? "1" : "0");
  // The arrays are cleared and refilled in step, so that index k - 1 means column k in each of
  // them.
  afname.clear(); aftype.clear(); afstyle.clear(); afcap.clear(); afdec.clear(); afsize.clear(); afcolwidth.clear();
  for (int k = 1; k <= nfieldn; ++k) {
    const ListColumn& c = cols[k - 1];
    afname.push_back(c.expr);
    aftype.push_back(std::string(1, c.type));
    afstyle.push_back(c.style);
    afcap.push_back(c.caption);
    afdec.push_back(c.decimals);
    afsize.push_back(c.size);
    afcolwidth.push_back(c.width);
    sheet_->setColumnWidth(k, c.width);
  }
  asubsum.assign(nfieldn, 0);
  atotsum.assign(nfieldn, 0);
  const std::string eject = _trim(ctx_.getmark(55, 3));
  // A blank, unreadable or non-positive setting gives 60.
  nejectrow = std::atoi(eject.c_str()) > 0 ? std::atoi(eject.c_str()) : 60;
  // Only the address is kept, so the table must outlive every evaluation, including those made for
  // hooks.
  rows_ = &rows;
  row_ = start;
  // Cached expressions hold field indexes of the table they were bound to and could read the wrong
  // columns of this one.
  exprs_.clear();
  ncounter = nsubcounter = nsubno = npage = 0;
  nrow = 1;
  cexitmark.clear();
  // Only a single digit from 1 to 9 turns grouping on. The depth says how many leading columns are
  // blanked on repeated rows, while a group changes on column 1 alone: with "2", columns 1 and 2
  // are filled just on the first row of a group.
  const int depth = cSubmark.size() == 1 && cSubmark[0] >= '1' && cSubmark[0] <= '9' ? cSubmark[0] - '0' : 0;
  try {
    lxFholdkey = row_ < rows.rowCount() && nfieldn > 0 ? evaluate(afname[0]) : QVariant();
    bool firstOfGroup = true;
    listtitle();
    while (row_ < rows.rowCount()) {
      // Tested before the row is counted or written, so the row that meets the condition is not
      // listed and its index is the one returned.
      if (!cEndstatus.empty() && kv::report::isTrue(evaluate(cEndstatus))) break;
      ++ncounter;
      ++nsubcounter;
      std::string line = "#";
      for (int k = 1; k <= nfieldn; ++k) {
        const bool blankOut = depth > 0 && !firstOfGroup && k <= depth;
        line += afstyle[k - 1] + "," + padLeft(afsize[k - 1], 2) + "," + (blankOut ? std::string("NULL") : afname[k - 1]) + "#";
      }
      // The hook may rewrite the line through csavedata. The sums below evaluate the column
      // expressions again, so a rewritten line does not alter them.
      if (!cPlistprg.empty() && runHook) {
        csavedata = line;
        runHook(cPlistprg, *this);
        line = csavedata;
      }
      listdata(nfieldn, line, nlinetype);
      if (!cListprg.empty() && runHook) runHook(cListprg, *this);
      for (int k = 1; k <= nfieldn; ++k)
        if (aftype[k - 1] == "S" || aftype[k - 1] == "T") {
          // Each amount is rounded before it is added: 1.005 twice at 2 decimals adds 1.01 + 1.01
          // = 2.02, where rounding only the total would give 2.01.
          const double v = roundTo(numberOf(evaluate(afname[k - 1])), afdec[k - 1]);
          asubsum[k - 1] = addExact(asubsum[k - 1], v);
          atotsum[k - 1] = addExact(atotsum[k - 1], v);
        }
      ++row_;
      if (depth > 0) {
        const bool ended = row_ >= rows.rowCount();
        // row_ already stands on the next row, whose key decides whether the group goes on. After
        // the last row there is no key to read, and the end itself closes the group.
        const QVariant key = ended ? QVariant() : evaluate(afname[0]);
        if (ended || key != lxFholdkey) {
          --row_;  // the subtotal line reads the group's last row
          ++nsubno;
          runOrStandard(cSubtotprg, &ExcelList::eprint_s);
          ++row_;
          lxFholdkey = key;
          firstOfGroup = true;
          // Cleared only after the subtotal line has used them; atotsum keeps running for the
          // total line.
          for (int k = 0; k < nfieldn; ++k) asubsum[k] = 0;
          nsubcounter = 0;
        } else {
          firstOfGroup = false;
        }
      }
      // A hook sets this mark to stop the list. The current row and any subtotal due after it are
      // already written, and the workbook is still saved.
      if (cexitmark == "1") break;
    }
  } catch (const kv::report::ExprError& e) {
    // A failed expression discards the whole sheet, so no partial workbook is saved or opened.
    sheet_.reset();
    return kv::Status(kv::Code::kInvalid, std::string("試算表清單中止:") + e.what());
  }
  auto saved = exceloff("1");
  cexitmark.clear();
  if (!saved.ok()) return saved.status();
  return row_;
}

kv::Result<std::string> ExcelList::exceloff(const std::string& visible) {
  if (!sheet_) return kv::Status(kv::Code::kInvalid, "沒有開啟中的試算表清單");
  // Runs first because it needs the sheet and the column arrays, which are cleared below whether
  // or not the save succeeds.
  runOrStandard(cEndprg, &ExcelList::eprint_e);
  std::string path = tempfile(ctx_, "F") + ".xlsx";
  eraseWhenRunEnds(ctx_, path);  // read by the spreadsheet program after this call
  kv::Status st = kv::report::saveXlsx(*sheet_, QString::fromStdString(path));
  // A caller has to set these again before the next list. cPlistprg, cListprg and cEndstatus are
  // not cleared here and stay in force.
  cTitleprg.clear(); cFuncprg.clear(); cHeadprg.clear(); cContentprg.clear(); cSubtotprg.clear(); cSubmark.clear(); cEndprg.clear();
  afname.clear(); aftype.clear(); afstyle.clear(); afcap.clear(); afdec.clear(); afsize.clear(); afcolwidth.clear();
  asubsum.clear(); atotsum.clear();
  nejectrow = 60;
  sheet_.reset();
  if (!st.ok()) return st;
  if (visible == "1") {
    // The workbook is already saved at this point, yet a failure to open it is returned in place
    // of the path.
    st = open ? open(path) : openWithDesktop(path);
    if (!st.ok()) return st;
  }
  return path;
}

// A given `open` replaces the desktop's program, as the member of that name does in exceloff.
kv::Status excelopen(const std::string& file, int gridlines, const std::function<kv::Status(const std::string&)>& open) {
  (void)gridlines;
  return open ? open(file) : openWithDesktop(file);
}

}  // namespace kv::shell
