#include "customers/customer_import.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "customers/sheet_reader.h"
#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/index_lookup.h"
#include "engine/text.h"
#include "engine/transaction.h"
#include "engine/workspace.h"

namespace kv::customers {

namespace {

constexpr const char* kUnknownField = "S客戶基本資料無此欄位，請重新輸入";
constexpr const char* kRepeat = "S 欄位建立已有重複，請檢查";
constexpr const char* kWrongType = "S所選擇匯入的檔案,與選擇的標準型態不一致,無法匯入";
constexpr const char* kDone = "S 更新完成";
constexpr const char* kStoreFailed = "S存檔不成功,請重存!";
constexpr const char* kNothingStored = ",本次匯入未存入任何資料";
constexpr const char* kCancelled = "S匯入已取消,本次匯入未存入任何資料";

std::string valueError(const std::string& path, int row, const StructureField& f, const std::string& why) {
  return "S匯入檔案 " + path + " 第 " + std::to_string(row) + " 列,欄位 " + f.name + ":" + why + kNothingStored;
}

std::optional<Date> parseDateText(std::string_view s) {
  const std::string t = text::trim(s);
  if (t.empty()) return Date();
  if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos) {
    Date d = Date::fromDtos(t);
    if (d.isEmpty() && t != "00000000") return std::nullopt;
    return d;
  }
  // yyyy/mm/dd or yyyy-mm-dd, month and day of one or two digits.
  int parts[3] = {0, 0, 0};
  int k = 0;
  size_t digits = 0;
  for (char ch : t) {
    if (ch >= '0' && ch <= '9') {
      parts[k] = parts[k] * 10 + (ch - '0');
      if (++digits > 4) return std::nullopt;
    } else if ((ch == '/' || ch == '-') && k < 2 && digits > 0) {
      ++k;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (k != 2 || digits == 0) return std::nullopt;
  return Date::fromYmd(parts[0], parts[1], parts[2]);
}

// Turns the text of a field (stored bytes) into its value, or gives why it
// does not fit.  Empty text is a missing value.
Result<Value> textValue(std::string_view bytes, const StructureField& f) {
  switch (f.type) {
    case 'C': {
      std::string s = text::rtrim(bytes);
      if (s.empty()) return Value::null();
      if (s.size() > static_cast<size_t>(f.width))
        return Status(Code::kOverflow, "長度超過欄位寬度 " + std::to_string(f.width));
      return Value::text(s);
    }
    case 'M':
      if (bytes.empty()) return Value::null();
      return Value::text(bytes);
    case 'D': {
      if (text::trim(bytes).empty()) return Value::null();
      auto d = parseDateText(bytes);
      if (!d) return Status(Code::kInvalid, "不是日期");
      return Value::date(*d);
    }
    case 'N': {
      const std::string t = text::trim(bytes);
      if (t.empty()) return Value::null();
      auto d = Decimal::parse(t);
      if (!d) return Status(Code::kInvalid, "不是數值");
      if (!d->format(f.width, f.decimals).ok())
        return Status(Code::kOverflow, "數值超過欄位大小 " + std::to_string(f.width) + "," + std::to_string(f.decimals));
      return Value::decimal(d->round(f.decimals));
    }
    default:
      return Status(Code::kUnsupported, std::string("不支援的欄位型別 ") + f.type);
  }
}

// A spreadsheet cell as the value of `f`.
Result<Value> cellValue(const SheetCell& c, const StructureField& f) {
  if (c.kind == SheetCell::Kind::kEmpty) return Value::null();
  if (c.kind == SheetCell::Kind::kNumber) {
    if (!std::isfinite(c.number)) return Status(Code::kInvalid, "不是數值");
    if (f.type == 'D') {
      // Day numbers of the sheet count from 1899-12-30.
      const Date base = *Date::fromYmd(1899, 12, 30);
      if (c.number < 1 || c.number > 2958465) return Status(Code::kInvalid, "不是日期");
      return Value::date(Date::fromJulian(base.julian() + static_cast<int32_t>(std::floor(c.number))));
    }
    if (f.type == 'N') {
      Decimal d = Decimal::fromDouble(c.number, f.decimals);
      if (!d.format(f.width, f.decimals).ok())
        return Status(Code::kOverflow, "數值超過欄位大小 " + std::to_string(f.width) + "," + std::to_string(f.decimals));
      return Value::decimal(d);
    }
    return textValue(Decimal::fromDouble(c.number, 6).toString(), f);
  }
  const std::string stored = big5::fromUtf8(c.text);
  if (big5::toUtf8(stored) != c.text) return Status(Code::kInvalid, "含有 Big5 無法表示的字元");
  return textValue(stored, f);
}

std::string unreadable(const std::string& path) { return "S無法讀取匯入檔案 " + path + std::string(kNothingStored); }

// The bytes of an import file, read a block at a time so that a large file
// is never held whole: at(k) is the byte k places past the reading position
// (-1 past the end), skip(n) moves on.
class ByteSource {
 public:
  explicit ByteSource(std::istream& in) : in_(in) {}
  int at(size_t k) {
    while (pos_ + k >= buf_.size())
      if (!fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_ + k]);
  }
  void skip(size_t n) {
    pos_ += n;
    consumed_ += n;
  }
  uint64_t consumed() const { return consumed_; }

 private:
  bool fill() {
    if (!in_) return false;
    buf_.erase(0, pos_);
    pos_ = 0;
    char block[64 * 1024];
    in_.read(block, sizeof block);
    const std::streamsize got = in_.gcount();
    if (got <= 0) return false;
    buf_.append(block, static_cast<size_t>(got));
    return true;
  }
  std::istream& in_;
  std::string buf_;
  size_t pos_ = 0;
  uint64_t consumed_ = 0;
};

// The characters of `line` that lie wholly within bytes [from, to): a
// double-byte character cut by either edge belongs to neither side, and a
// lead byte without its trail (a line cut short) is dropped.
std::string wholeCharacters(std::string_view line, size_t from, size_t to) {
  std::string out;
  size_t pos = 0;
  while (pos < line.size() && pos < to) {
    const unsigned char b = static_cast<unsigned char>(line[pos]);
    const bool pair = big5::isLead(b) && pos + 1 < line.size() && big5::isTrail(static_cast<unsigned char>(line[pos + 1]));
    const size_t size = pair ? 2 : 1;
    if (pos >= from && pos + size <= to && (pair || !big5::isLead(b))) out.append(line.substr(pos, size));
    pos += size;
  }
  return out;
}

// Calls `fn` with each row of the file in turn and `read` with the bytes
// read so far; stops at the first error.
using RowFn = std::function<Status(ImportRow&)>;
using ReadFn = std::function<void(uint64_t bytes)>;

Status eachTxtRow(std::istream& in, const std::string& path, const std::vector<StructureField>& fields,
                  const RowFn& fn, const ReadFn& read) {
  int lineNo = 0;
  uint64_t bytes = 0;
  std::string text;
  while (std::getline(in, text)) {
    bytes += text.size() + 1;
    std::string_view line = text;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && line.back() == '\x1a') line.remove_suffix(1);  // end-of-file mark
    if (line.empty()) continue;
    ImportRow r;
    r.row = lineNo;
    size_t off = 0;
    for (const StructureField& f : fields) {
      if (f.type == 'M') {
        r.values.push_back(Value::null());
        continue;
      }
      const size_t w = f.type == 'D' ? 8 : static_cast<size_t>(f.width);
      const std::string slice = wholeCharacters(line, off, off + w);
      off += w;
      auto v = textValue(slice, f);
      if (!v.ok()) return Status(v.status().code(), valueError(path, lineNo, f, v.status().message()));
      r.values.push_back(std::move(v).value());
    }
    KV_RETURN_IF_ERROR(fn(r));
    read(bytes);
  }
  return Status::Ok();
}

// Splits CSV bytes into records of fields; each record with the line it
// starts on.  Quotes are recognised at a field's start only; a Big5 trail
// byte is never taken for a separator.
struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
};
// Calls `fn` with each record in turn; stops at the first error it returns.
Status forEachCsvRecord(ByteSource& s, const std::function<Status(const CsvRecord&)>& fn) {
  int line = 1;
  while (s.at(0) >= 0) {
    CsvRecord rec;
    rec.line = line;
    std::string field;
    bool quoted = false, fieldStart = true, endOfRecord = false;
    for (int ch = s.at(0); ch >= 0 && !endOfRecord; ch = s.at(0)) {
      if (quoted) {
        if (ch == '"') {
          if (s.at(1) == '"') {
            field.push_back('"');
            s.skip(2);
          } else {
            quoted = false;
            s.skip(1);
          }
          continue;
        }
        if (ch == '\n') ++line;
      } else if (ch == '"' && fieldStart) {
        quoted = true;
        fieldStart = false;
        s.skip(1);
        continue;
      } else if (ch == ',') {
        rec.fields.push_back(std::move(field));
        field.clear();
        fieldStart = true;
        s.skip(1);
        continue;
      } else if (ch == '\r' || ch == '\n') {
        if (ch == '\r' && s.at(1) == '\n') s.skip(1);
        s.skip(1);
        ++line;
        endOfRecord = true;
        continue;
      }
      fieldStart = false;
      const int next = s.at(1);
      if (big5::isLead(static_cast<unsigned char>(ch)) && next >= 0 && big5::isTrail(static_cast<unsigned char>(next))) {
        field.push_back(static_cast<char>(ch));
        field.push_back(static_cast<char>(next));
        s.skip(2);
        continue;
      }
      field.push_back(static_cast<char>(ch));
      s.skip(1);
    }
    rec.fields.push_back(std::move(field));
    KV_RETURN_IF_ERROR(fn(rec));
  }
  return Status::Ok();
}

Status eachCsvRow(std::istream& in, const std::string& path, const std::vector<StructureField>& fields,
                  const RowFn& fn, const ReadFn& read) {
  ByteSource source(in);
  bool titles = true;  // the first line holds the titles
  return forEachCsvRecord(source, [&](const CsvRecord& rec) -> Status {
    if (titles) {
      titles = false;
      return Status::Ok();
    }
    if (rec.fields.size() == 1 && (rec.fields[0].empty() || rec.fields[0] == "\x1a")) return Status::Ok();
    ImportRow r;
    r.row = rec.line;
    for (size_t j = 0; j < fields.size(); ++j) {
      if (j >= rec.fields.size()) {
        r.values.push_back(Value::null());
        continue;
      }
      auto v = textValue(rec.fields[j], fields[j]);
      if (!v.ok()) return Status(v.status().code(), valueError(path, rec.line, fields[j], v.status().message()));
      r.values.push_back(std::move(v).value());
    }
    KV_RETURN_IF_ERROR(fn(r));
    read(source.consumed());
    return Status::Ok();
  });
}

// The sheet is read whole (the workbook library reads it so); its rows are
// passed on one at a time, and the share read is counted in rows.
Status eachSheetRow(const std::string& path, const std::vector<StructureField>& fields, const RowFn& fn,
                    const std::function<void(uint64_t done, uint64_t total)>& read) {
  auto sheet = readFirstSheet(path);
  if (!sheet.ok()) return Status(sheet.status().code(), "S" + sheet.status().message() + kNothingStored);
  for (size_t k = 1; k < sheet->size(); ++k) {  // the first row holds the titles
    const auto& cells = (*sheet)[k];
    bool empty = true;
    for (const SheetCell& c : cells) empty = empty && c.kind == SheetCell::Kind::kEmpty;
    if (empty) continue;
    ImportRow r;
    r.row = static_cast<int>(k) + 1;
    for (size_t j = 0; j < fields.size(); ++j) {
      auto v = j < cells.size() ? cellValue(cells[j], fields[j]) : Result<Value>(Value::null());
      if (!v.ok()) return Status(v.status().code(), valueError(path, r.row, fields[j], v.status().message()));
      r.values.push_back(std::move(v).value());
    }
    KV_RETURN_IF_ERROR(fn(r));
    read(k + 1, sheet->size());
  }
  return Status::Ok();
}

// Calls `fn` with each row of `path` in file order, and `read` with the
// share of the file read so far (bytes, or sheet rows, of a total).
Status forEachImportRow(const std::string& path, ImportFileType type, const std::vector<StructureField>& fields,
                        const RowFn& fn, const std::function<void(uint64_t done, uint64_t total)>& read) {
  if (type == ImportFileType::kXls) return eachSheetRow(path, fields, fn, read);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status(Code::kNotFound, unreadable(path));
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  const uint64_t total = ec ? 0 : static_cast<uint64_t>(size);
  const ReadFn bytes = [&](uint64_t done) { read(done, total); };
  Status st = type == ImportFileType::kTxt ? eachTxtRow(in, path, fields, fn, bytes) : eachCsvRow(in, path, fields, fn, bytes);
  if (!st.ok()) return st;
  if (in.bad()) return Status(Code::kIoError, unreadable(path));
  return Status::Ok();
}

}  // namespace

StructureList structureList(const kv::Cursor& customers) {
  StructureList out;
  for (const CursorField& f : customers.fields()) out.push_back({text::upper(f.name), f.type, f.width, f.decimals});
  return out;
}

const StructureField* findField(const StructureList& list, std::string_view name) {
  const std::string want = text::upper(text::trim(name));
  for (const StructureField& f : list)
    if (f.name == want) return &f;
  return nullptr;
}

FieldMap initialMap() {
  FieldMap m;
  m[0] = {"ctmno", 'C', 10, 0};
  return m;
}

std::string leaveMapName(const StructureList& list, MapRow& row) {
  if (text::trim(row.name).empty()) {
    row.type = ' ';
    row.width = 0;
    row.decimals = 0;
    return {};
  }
  const StructureField* f = findField(list, row.name);
  if (!f) return kUnknownField;
  row.type = f->type;
  row.width = f->width;
  row.decimals = f->decimals;
  return {};
}

bool extensionMatches(std::string_view fileName, ImportFileType type) {
  const char* ext = type == ImportFileType::kTxt ? ".TXT" : type == ImportFileType::kCsv ? ".CSV" : ".XLS";
  return text::upper(fileName).find(ext) != std::string::npos;
}

FieldList fieldList(const StructureList& list, const FieldMap& map) {
  FieldList out;
  std::vector<std::string> taken;
  for (const MapRow& row : map) {
    const std::string name = text::trim(row.name);
    if (name.empty()) continue;
    const std::string upper = text::upper(name);
    for (const std::string& t : taken)
      if (t == upper) {
        out.fields.clear();
        out.message = std::string(kRepeat) + name;
        return out;
      }
    taken.push_back(upper);
    const StructureField* f = findField(list, name);
    if (!f) {
      out.fields.clear();
      out.message = kUnknownField;
      return out;
    }
    out.fields.push_back(*f);
  }
  return out;
}

Result<std::vector<ImportRow>> readImportFile(const std::string& path, ImportFileType type,
                                              const std::vector<StructureField>& fields) {
  std::vector<ImportRow> rows;
  Status st = forEachImportRow(
      path, type, fields,
      [&](ImportRow& r) {
        rows.push_back(std::move(r));
        return Status::Ok();
      },
      [](uint64_t, uint64_t) {});
  if (!st.ok()) return st;
  return rows;
}

ImportOutcome importCustomers(kv::Cursor& customers, const ImportRequest& request) {
  ImportOutcome out;
  auto restore = [&customers] {
    // Best effort: the outcome is already decided.
    (void)customers.revert(kv::Scope::kAllRows);
    (void)customers.setBuffering(kv::Buffering::kNone);
    (void)customers.setOrder("qzctmn");
    (void)customers.goTop();
  };
  if (!extensionMatches(request.fileName, request.type)) {
    out.message = kWrongType;
    return out;
  }
  const StructureList structure = structureList(customers);
  FieldList list = fieldList(structure, request.map);
  if (!list.message.empty()) {
    out.message = list.message;
    return out;
  }
  if (list.fields.empty() || list.fields[0].name != "CTMNO") {
    out.message = kUnknownField;
    return out;
  }
  const std::string path = text::trim(request.fileName);

  kv::Workspace& ws = customers.workspace();
  // Ends a run that stored nothing: every change of the run is undone.
  auto undone = [&](std::string message) {
    if (ws.inTransaction()) (void)ws.rollback();
    restore();
    out.added = out.replaced = out.ignored = out.blankSkipped = 0;
    out.message = std::move(message);
    return out;
  };
  if (customers.hasChanges()) return undone(kStoreFailed);
  kv::TableHandle& handle = customers.handle();
  kv::Table& table = *handle.table;
  std::vector<int> baseFields;
  for (const StructureField& f : list.fields)
    baseFields.push_back(customers.fields()[static_cast<size_t>(customers.fieldIndex(f.name))].baseIndex);

  // Each row is written as it is read, in one streaming transaction begun
  // at the first row to store: nothing of the file waits in memory, and a
  // customer added earlier in the run is found through the index like a
  // stored one.  A row with a number already met in the file counts once
  // (its last occurrence decides the values when customers are
  // overwritten, its first when they are kept); of the stored customers
  // only which were overwritten is remembered, a bit each.
  uint32_t storedRows = 0;  // customers stored before the run
  std::vector<bool> overwritten;
  bool storeFailed = false, cancelled = false;
  auto store = [&](kv::WriteOp op) -> Status {
    auto w = ws.transaction()->write(std::move(op));
    if (!w.ok()) storeFailed = true;
    return w.ok() ? Status::Ok() : w.status();
  };
  auto valuesOf = [&](ImportRow& r) {
    std::vector<std::pair<int, Value>> values;
    values.reserve(baseFields.size());
    for (size_t j = 0; j < baseFields.size(); ++j) {
      Value& v = r.values[j];
      values.emplace_back(baseFields[j], v.isNull() ? Value::blankOf(list.fields[j].type) : std::move(v));
    }
    return values;
  };
  auto oneRow = [&](ImportRow& r) -> Status {
    const Value& n = r.values[0];
    const std::string number = n.isNull() ? std::string() : text::trim(n.asText());
    if (number.empty()) {
      ++out.blankSkipped;
      return Status::Ok();
    }
    if (!ws.inTransaction()) {
      if (Status st = ws.beginStream({&handle}); !st.ok()) {
        storeFailed = true;
        return st;
      }
      storedRows = table.recordCount();
      overwritten.assign(storedRows, false);
    }
    auto found = firstRowWithValue(table, "ctmno", number);
    if (!found.ok() || !*found) {
      storeFailed = true;
      return found.ok() ? Status(Code::kInvalid, "索引無法查詢客戶代號") : found.status();
    }
    const uint32_t recno = **found;
    kv::WriteOp op;
    op.target = &handle;
    if (recno == 0) {
      op.kind = kv::WriteOp::Kind::kInsert;
      op.values = valuesOf(r);
      ++out.added;
      return store(std::move(op));
    }
    if (request.mode == UpdateMode::kIgnore) {
      ++out.ignored;
      return Status::Ok();
    }
    op.kind = kv::WriteOp::Kind::kUpdate;
    op.recno = recno;
    op.values = valuesOf(r);
    if (recno <= storedRows && !overwritten[recno - 1]) {
      overwritten[recno - 1] = true;
      ++out.replaced;
    }
    return store(std::move(op));
  };
  const Status read = forEachImportRow(path, request.type, list.fields, oneRow, [&](uint64_t done, uint64_t total) {
    if (request.progress && !cancelled && !request.progress(done, total)) cancelled = true;
  });
  if (cancelled) return undone(kCancelled);
  if (storeFailed) return undone(kStoreFailed);
  if (!read.ok()) return undone(read.message());
  // A file without a row to store still ends in a (empty) transaction, so
  // that the store decides the outcome as for any other run.
  if (!ws.inTransaction() && !ws.begin().ok()) return undone(kStoreFailed);
  const Status committed = request.commit ? request.commit(ws) : ws.commit();
  if (!committed.ok()) return undone(kStoreFailed);
  restore();
  out.stored = true;
  out.message = kDone;
  if (out.blankSkipped > 0)
    out.message += ",客戶代號空白的資料 " + std::to_string(out.blankSkipped) + " 筆未匯入";
  return out;
}

}  // namespace kv::customers
