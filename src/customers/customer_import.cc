#include "customers/customer_import.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <unordered_map>

#include "customers/sheet_reader.h"
#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/decimal.h"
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

Result<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status(Code::kNotFound, "S無法讀取匯入檔案 " + path + std::string(kNothingStored));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Status(Code::kIoError, "S無法讀取匯入檔案 " + path + std::string(kNothingStored));
  return data;
}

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

Result<std::vector<ImportRow>> readTxt(const std::string& path, const std::vector<StructureField>& fields) {
  auto data = readWhole(path);
  if (!data.ok()) return data.status();
  std::vector<ImportRow> rows;
  std::string_view all = *data;
  int lineNo = 0;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    at = end + 1;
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
    rows.push_back(std::move(r));
  }
  return rows;
}

// Splits CSV bytes into records of fields; each record with the line it
// starts on.  Quotes are recognised at a field's start only; a Big5 trail
// byte is never taken for a separator.
struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
};
// Calls `fn` with each record in turn; stops at the first error it returns.
Status forEachCsvRecord(std::string_view s, const std::function<Status(const CsvRecord&)>& fn) {
  size_t i = 0;
  int line = 1;
  while (i < s.size()) {
    CsvRecord rec;
    rec.line = line;
    std::string field;
    bool quoted = false, fieldStart = true, endOfRecord = false;
    while (i < s.size() && !endOfRecord) {
      const unsigned char ch = static_cast<unsigned char>(s[i]);
      if (quoted) {
        if (ch == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field.push_back('"');
            i += 2;
          } else {
            quoted = false;
            ++i;
          }
          continue;
        }
        if (ch == '\n') ++line;
      } else if (ch == '"' && fieldStart) {
        quoted = true;
        fieldStart = false;
        ++i;
        continue;
      } else if (ch == ',') {
        rec.fields.push_back(std::move(field));
        field.clear();
        fieldStart = true;
        ++i;
        continue;
      } else if (ch == '\r' || ch == '\n') {
        if (ch == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        ++i;
        ++line;
        endOfRecord = true;
        continue;
      }
      fieldStart = false;
      if (big5::isLead(ch) && i + 1 < s.size() && big5::isTrail(static_cast<unsigned char>(s[i + 1]))) {
        field.append(s.substr(i, 2));
        i += 2;
        continue;
      }
      field.push_back(static_cast<char>(ch));
      ++i;
    }
    rec.fields.push_back(std::move(field));
    KV_RETURN_IF_ERROR(fn(rec));
  }
  return Status::Ok();
}

Result<std::vector<ImportRow>> readCsv(const std::string& path, const std::vector<StructureField>& fields) {
  auto data = readWhole(path);
  if (!data.ok()) return data.status();
  std::vector<ImportRow> rows;
  bool titles = true;  // the first line holds the titles
  Status st = forEachCsvRecord(*data, [&](const CsvRecord& rec) -> Status {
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
    rows.push_back(std::move(r));
    return Status::Ok();
  });
  if (!st.ok()) return st;
  return rows;
}

Result<std::vector<ImportRow>> readSheet(const std::string& path, const std::vector<StructureField>& fields) {
  auto sheet = readFirstSheet(path);
  if (!sheet.ok()) return Status(sheet.status().code(), "S" + sheet.status().message() + kNothingStored);
  std::vector<ImportRow> rows;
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
    rows.push_back(std::move(r));
  }
  return rows;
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
  switch (type) {
    case ImportFileType::kTxt: return readTxt(path, fields);
    case ImportFileType::kCsv: return readCsv(path, fields);
    case ImportFileType::kXls: return readSheet(path, fields);
  }
  return Status(Code::kInvalid, "S不明的檔案型態");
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
  auto rows = readImportFile(path, request.type, list.fields);
  if (!rows.ok()) {
    restore();
    out.message = rows.status().message();
    return out;
  }

  // The row that decides each number: its first occurrence when existing
  // customers are kept, its last when they are overwritten (a later row of
  // the same number overwrites every mapped field of the earlier one).
  std::vector<size_t> chosen;
  {
    std::unordered_map<std::string, size_t> where;  // number -> index into chosen
    for (size_t i = 0; i < rows->size(); ++i) {
      const Value& n = (*rows)[i].values[0];
      const std::string number = n.isNull() ? std::string() : text::trim(n.asText());
      if (number.empty()) {
        ++out.blankSkipped;
        continue;
      }
      auto [it, fresh] = where.emplace(number, chosen.size());
      if (fresh) chosen.push_back(i);
      else if (request.mode == UpdateMode::kReplace) chosen[it->second] = i;
      else ++out.ignored;
    }
  }

  kv::Workspace& ws = customers.workspace();
  auto fail = [&] {
    if (ws.inTransaction()) (void)ws.rollback();
    restore();
    out.added = out.replaced = 0;
    out.message = kStoreFailed;
    return out;
  };
  if (customers.hasChanges()) return fail();
  if (!customers.setOrder("qzctmn").ok()) return fail();
  if (!customers.setBuffering(kv::Buffering::kPessimisticTable).ok()) return fail();
  std::vector<int> columns, baseFields;
  for (const StructureField& f : list.fields) {
    const int i = customers.fieldIndex(f.name);
    columns.push_back(i);
    baseFields.push_back(customers.fields()[static_cast<size_t>(i)].baseIndex);
  }
  // Stored customers are changed through the cursor (each row locked as it
  // is changed); new ones go straight into the run's transaction as inserts,
  // so that a large file does not pile up appended rows in the cursor.
  std::vector<kv::WriteOp> inserts;
  inserts.reserve(chosen.size());
  for (size_t i : chosen) {
    ImportRow& r = (*rows)[i];
    const std::string number = text::pad(text::trim(r.values[0].asText()), static_cast<size_t>(list.fields[0].width));
    auto found = customers.seek({Value::text(number)}, true);
    if (!found.ok()) return fail();
    if (*found) {
      if (request.mode == UpdateMode::kIgnore) {
        ++out.ignored;
        continue;
      }
      for (size_t j = 0; j < columns.size(); ++j) {
        const Value& v = r.values[j];
        if (!customers.set(columns[j], v.isNull() ? Value::blankOf(list.fields[j].type) : v).ok()) return fail();
      }
      ++out.replaced;
    } else {
      kv::WriteOp op;
      op.kind = kv::WriteOp::Kind::kInsert;
      op.target = &customers.handle();
      op.values.reserve(columns.size());
      for (size_t j = 0; j < columns.size(); ++j) {
        Value& v = r.values[j];  // the row is read once: its values move on
        op.values.emplace_back(baseFields[j], v.isNull() ? Value::blankOf(list.fields[j].type) : std::move(v));
      }
      inserts.push_back(std::move(op));
      ++out.added;
    }
  }
  // The rows' values have moved into the inserts and the cursor: what is left
  // of the rows goes before the store.
  std::vector<ImportRow>().swap(*rows);
  std::vector<size_t>().swap(chosen);
  if (!ws.begin().ok()) return fail();
  if (!customers.send(kv::Scope::kAllRows, true).ok()) return fail();
  for (kv::WriteOp& op : inserts) ws.transaction()->add(std::move(op));
  inserts.clear();
  const Status committed = request.commit ? request.commit(ws) : ws.commit();
  if (!committed.ok()) return fail();
  restore();
  out.stored = true;
  out.message = kDone;
  if (out.blankSkipped > 0)
    out.message += ",客戶代號空白的資料 " + std::to_string(out.blankSkipped) + " 筆未匯入";
  return out;
}

}  // namespace kv::customers
