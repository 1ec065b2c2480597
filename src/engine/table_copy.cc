/*
 * Moves rows between cursors, table files and CSV text, carrying nulls that ordinary table fields
 * have no room for. Nulls live as bits in a hidden last field of the record: one function creates
 * a table with that field, and a pair of accessors reads and writes values through it, falling
 * back to plain Table access where the bit does not exist. Both copies out of a cursor walk it
 * from top to end and then put it back where it stood. Appending from another table matches fields
 * by name and converts each value to the type of its target field before storing it.
 */
#include "engine/table_copy.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "engine/text.h"

namespace kv {

namespace {

// Saves and restores a cursor's position around a full pass.
class PositionKeeper {
 public:
  // Both values are captured before the pass moves the cursor. A record number of 0 means there is
  // no row to return to, so the destructor recreates end-of-file by stepping once past the last
  // row. It also runs on early error returns, and drops its own errors because a destructor cannot
  // report them.
  explicit PositionKeeper(Cursor& c) : c_(c), eof_(c.eof()), recno_(c.recno()) {}
  ~PositionKeeper() {
    if (recno_) {
      (void)c_.gotoRecord(recno_);
    } else if (eof_) {
      (void)c_.goBottom();
      (void)c_.skip();
    }
  }

 private:
  Cursor& c_;
  bool eof_;
  uint32_t recno_;
};


// Text loses its trailing blanks and is quoted with inner quotes doubled, so ab"c becomes "ab""c".
// Null gives nothing at all while empty text gives a pair of quotes, which keeps the two
// distinguishable in the output.
std::string csvValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: return "";
    case Value::Kind::kText: {
      std::string s = text::rtrim(v.asText());
      std::string out = "\"";
      for (char ch : s) {
        if (ch == '"') out += "\"\"";
        else out.push_back(ch);
      }
      out += "\"";
      return out;
    }
    case Value::Kind::kDecimal: return v.asDecimal().toString();
    case Value::Kind::kInt: return std::to_string(v.asInt());
    case Value::Kind::kBool: return v.asBool() ? "T" : "F";
    case Value::Kind::kDate: {
      std::string s = v.toString();
      return s;
    }
    case Value::Kind::kDateTime: {
      std::string s = v.toString();  // "yyyymmdd hh:mm:ss"
      std::string out;
      // Only the digits are kept: "20240131 08:05:09" becomes 20240131080509.
      for (char ch : s)
        if (std::isdigit(static_cast<unsigned char>(ch))) out.push_back(ch);
      return out;
    }
  }
  return "";
}

// `v` made into a value for a field of `type`, or blank.
Value convert(const Value& v, const FieldInfo& f) {
  const char type = f.type;
  using K = Value::Kind;
  switch (type) {
    case 'C':
    case 'M':
      if (v.kind() == K::kText) return v;
      if (v.kind() == K::kNull) return Value::blankOf(type);
      // Text has already returned above, so csvValue cannot add quotes to what is stored here.
      return Value::text(csvValue(v));
    case 'N':
    case 'F':
    case 'Y':
    case 'B':
      if (v.kind() == K::kDecimal) return v;
      if (v.kind() == K::kInt) return Value::decimal(Decimal::fromInt(v.asInt()));
      if (v.kind() == K::kText) {
        // Text that does not parse as a number falls through to the blank; it is not reported as
        // an error.
        auto d = Decimal::parse(text::trim(v.asText()));
        if (d) return Value::decimal(*d);
      }
      return Value::blankOf(type);
    case 'I': {
      if (v.kind() == K::kInt) return v;
      std::optional<Decimal> d;
      if (v.kind() == K::kDecimal) d = v.asDecimal();
      if (v.kind() == K::kText) d = Decimal::parse(text::trim(v.asText()));
      // Whole part only; the field's own check refuses what lies outside
      // its 32 bits (kOverflow), as a numeric field refuses a value too wide.
      if (d) return Value::decimal(d->trunc(0));
      return Value::blankOf(type);
    }
    case 'D':
      if (v.kind() == K::kDate) return v;
      if (v.kind() == K::kDateTime) return Value::date(v.asDateTime().date());
      if (v.kind() == K::kText) return Value::date(Date::fromDtos(text::trim(v.asText())));
      return Value::blankOf(type);
    case 'T':
      if (v.kind() == K::kDateTime) return v;
      // A date alone becomes a datetime with time part 0. Text is not parsed for this type and
      // gives the blank.
      if (v.kind() == K::kDate) return Value::dateTime(DateTime::fromParts(v.asDate(), 0));
      return Value::blankOf(type);
    case 'L':
      if (v.kind() == K::kBool) return v;
      return Value::blankOf(type);
    default:
      return v.kind() == K::kText ? v : Value::blankOf(type);
  }
}

}  // namespace

namespace {

constexpr uint8_t kFlagSystem = 0x01;
constexpr uint8_t kFlagNullable = 0x02;
constexpr uint8_t kFlagBinary = 0x04;

// The field is recognised by its type '0', not by its name; -1 means the table keeps no null bits.
int nullFlagsField(const RecordLayout& L) {
  for (size_t i = 0; i < L.fields.size(); ++i)
    if (L.fields[i].type == '0') return static_cast<int>(i);
  return -1;
}

// The bit of `field` in _NullFlags, or -1 when the field is not nullable.
int nullBit(const RecordLayout& L, int field) {
  if (!(L.fields[static_cast<size_t>(field)].flags & kFlagNullable)) return -1;
  // Bits are numbered over nullable fields only, in field order. With A nullable, B not and C
  // nullable, A has bit 0 and C bit 1.
  int bit = 0;
  for (int i = 0; i < field; ++i)
    if (L.fields[static_cast<size_t>(i)].flags & kFlagNullable) ++bit;
  return bit;
}

}  // namespace

Result<std::unique_ptr<Table>> createResultTable(const std::string& path, const std::vector<FieldSpec>& fields) {
  std::vector<FieldSpec> all = fields;
  // One bit per field rounded up to whole bytes: 8 fields need 1 byte, 9 need 2.
  const int flagsWidth = static_cast<int>((fields.size() + 7) / 8);
  // Made as a character field, then marked in the header as the system field
  // of the null flags: the table layer creates only the ordinary types.
  all.push_back({"_NULLFLAGS", 'C', flagsWidth, 0});
  {
    Table::CreateOptions o;
    o.mode = Table::Mode::kExclusive;
    auto t = Table::create(path, all, o);
    if (!t.ok()) return t.status();
    std::string dbf = t.value()->path();
    // The table is closed before its header is edited through a separate File, and opened again at
    // the end so that the layout in memory is loaded with the new flags.
    KV_RETURN_IF_ERROR(t.value()->close());
    t.value().reset();
    auto f = File::open(dbf);
    if (!f.ok()) return f.status();
    for (size_t i = 0; i < all.size(); ++i) {
      // Field descriptors of 32 bytes each follow the 32-byte file header, so the third field (i =
      // 2) starts at byte 96. Within one, byte 11 is the type and byte 18 the flags.
      uint64_t d = 32 + 32 * i;
      unsigned char desc[32];
      KV_RETURN_IF_ERROR(f.value()->readExact(d, desc, sizeof desc));
      if (i + 1 == all.size()) {
        desc[11] = '0';
        desc[18] = kFlagSystem | kFlagBinary;
        // Both spellings have ten characters, so the byte after the name stays as created.
        std::memcpy(desc, "_NullFlags", 10);
      } else {
        desc[18] = static_cast<unsigned char>(desc[18] | kFlagNullable);
      }
      KV_RETURN_IF_ERROR(f.value()->write(d, desc, sizeof desc));
    }
    // Existing rows: none; the blank record of a '0' field is zero bytes,
    // so a new row holds no nulls.
  }
  return Table::open(path, Table::Mode::kExclusive);
}

bool isNullable(const Table& t, int field) {
  return field >= 0 && static_cast<size_t>(field) < t.layout().fields.size() && nullFlagsField(t.layout()) >= 0 &&
         nullBit(t.layout(), field) >= 0;
}

// The null bit wins over whatever the field's own bytes hold. Bit 10, for example, is mask 4 in
// the second flag byte. The record must be a full one of this table, since the flag byte is read
// at its stored offset.
Result<Value> getValue(Table& t, std::string_view record, int field) {
  const RecordLayout& L = t.layout();
  int nf = nullFlagsField(L);
  if (nf >= 0 && field >= 0 && static_cast<size_t>(field) < L.fields.size()) {
    int bit = nullBit(L, field);
    if (bit >= 0) {
      const FieldInfo& fi = L.fields[static_cast<size_t>(nf)];
      unsigned char byte = static_cast<unsigned char>(record[fi.offset + static_cast<uint32_t>(bit / 8)]);
      if (byte & (1u << (bit % 8))) return Value::null();
    }
  }
  return t.get(record, field);
}

Status setValue(Table& t, std::string& record, int field, const Value& v) {
  const RecordLayout& L = t.layout();
  int nf = nullFlagsField(L);
  int bit = (nf >= 0 && field >= 0 && static_cast<size_t>(field) < L.fields.size()) ? nullBit(L, field) : -1;
  // Without a null bit the value goes to the table unchanged, null included.
  if (bit < 0) return t.set(record, field, v);
  const FieldInfo& fi = L.fields[static_cast<size_t>(nf)];
  char& byte = record[fi.offset + static_cast<uint32_t>(bit / 8)];
  if (v.isNull()) {
    // The field itself holds its blank, as other readers expect.
    KV_RETURN_IF_ERROR(t.set(record, field, Value::blankOf(L.fields[static_cast<size_t>(field)].type)));
    byte = static_cast<char>(static_cast<unsigned char>(byte) | (1u << (bit % 8)));
    return Status::Ok();
  }
  // The bit is cleared only once the value is stored; a refused value returns first and leaves the
  // null mark standing.
  KV_RETURN_IF_ERROR(t.set(record, field, v));
  byte = static_cast<char>(static_cast<unsigned char>(byte) & ~(1u << (bit % 8)));
  return Status::Ok();
}

Result<uint64_t> copyToTable(Cursor& c, const std::string& path, bool resultTable) {
  std::vector<FieldSpec> specs;
  for (const auto& f : c.fields()) {
    FieldSpec s;
    s.name = text::upper(f.name.substr(0, 10));
    s.type = f.type;
    s.width = f.width;
    s.decimals = f.decimals;
    specs.push_back(std::move(s));
  }
  // A Result needs some content at construction; both branches below replace this one.
  Result<std::unique_ptr<Table>> t = Status(Code::kInvalid, "not made");
  if (resultTable) {
    t = createResultTable(path, specs);
  } else {
    Table::CreateOptions o;
    o.mode = Table::Mode::kExclusive;
    t = Table::create(path, specs, o);
  }
  if (!t.ok()) return t.status();
  uint64_t n = 0;
  {
    // The inner scope puts the cursor back before the new table is closed.
    PositionKeeper keep(c);
    KV_RETURN_IF_ERROR(c.goTop());
    while (!c.eof()) {
      std::string rec = t.value()->blankRecord();
      for (size_t i = 0; i < c.fields().size(); ++i) {
        auto v = c.get(static_cast<int>(i));
        if (!v.ok()) return v.status();
        if (v.value().isNull() && !resultTable) continue;  // a stored table holds the blank
        // Cursor and table share field numbers because the specs were built in cursor order and
        // the null flags field comes last.
        KV_RETURN_IF_ERROR(setValue(*t.value(), rec, static_cast<int>(i), v.value()));
      }
      auto rn = t.value()->append(rec);
      if (!rn.ok()) return rn.status();
      ++n;
      KV_RETURN_IF_ERROR(c.skip());
    }
  }
  // Closed explicitly because the destructor would lose an error from writing the pending rows.
  KV_RETURN_IF_ERROR(t.value()->close());
  return n;
}

Status copyToCsv(Cursor& c, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Status(Code::kIoError, "無法建立 " + path);
  std::vector<int> cols;
  std::string line;
  for (size_t i = 0; i < c.fields().size(); ++i) {
    // Memo fields are left out of the heading and, through cols, out of every row.
    if (c.fields()[i].type == 'M') continue;
    if (!line.empty()) line += ",";
    line += c.fields()[i].name;
    cols.push_back(static_cast<int>(i));
  }
  out << line << "\r\n";
  PositionKeeper keep(c);
  KV_RETURN_IF_ERROR(c.goTop());
  while (!c.eof()) {
    line.clear();
    for (size_t k = 0; k < cols.size(); ++k) {
      auto v = c.get(cols[k]);
      if (!v.ok()) return v.status();
      // The test is on the column number, not on an empty line as in the heading: a null first
      // value leaves the line empty and still needs its comma.
      if (k) line += ",";
      line += csvValue(v.value());
    }
    out << line << "\r\n";
    KV_RETURN_IF_ERROR(c.skip());
  }
  out.flush();
  // A stream keeps its failed state, so this one check after the flush also catches an earlier
  // failed write.
  if (!out) return Status(Code::kIoError, "無法寫入 " + path);
  return Status::Ok();
}

Result<uint64_t> appendFrom(Table& target, const std::string& sourcePath) {
  return appendFrom(target, sourcePath, AppendOptions{});
}

Result<uint64_t> appendFrom(Table& target, const std::string& sourcePath, const AppendOptions& options) {
  auto src = Table::open(sourcePath, Table::Mode::kShared);
  if (!src.ok()) return src.status();
  Table& s = *src.value();
  // Target field -> source field by name, else by a renamed source field.
  std::vector<std::pair<int, int>> map;
  for (size_t i = 0; i < target.layout().fields.size(); ++i) {
    const std::string& name = target.layout().fields[i].name;
    int j = s.layout().find(name);
    // Each pair is source name, then target name. It is tried only while no source field has been
    // found, so a field of the same name takes precedence and the first pair that matches wins.
    for (const auto& [from, to] : options.renamed)
      if (j < 0 && target.layout().find(to) == static_cast<int>(i)) j = s.layout().find(from);
    if (j >= 0) map.emplace_back(static_cast<int>(i), j);
  }
  uint64_t n = 0;
  for (uint32_t r = 1; r <= s.recordCount(); ++r) {
    auto rec = s.readRecord(r);
    if (!rec.ok()) return rec.status();
    if (s.isDeleted(rec.value())) continue;
    if (options.accept && !options.accept(s, r, rec.value())) continue;
    std::string out = target.blankRecord();
    for (auto [ti, si] : map) {
      auto v = getValue(s, rec.value(), si);
      if (!v.ok()) return v.status();
      // A null stays null only where the target can hold it; elsewhere convert turns it into the
      // blank of the target type.
      Value cv = v.value().isNull() && isNullable(target, ti)
                     ? v.value()
                     : convert(v.value(), target.layout().fields[static_cast<size_t>(ti)]);
      Status st = setValue(target, out, ti, cv);
      // The message gains the source row number and path. Rows appended before the failing one are
      // not taken back here.
      if (!st.ok())
        return Status(st.code(), "第 " + std::to_string(r) + " 筆(" + sourcePath + "):" + st.message());
    }
    auto rn = target.append(out);
    if (!rn.ok()) return rn.status();
    ++n;
  }
  // An exclusively opened target holds its appends in memory, so flushing here lets a write error
  // reach the caller instead of a row count.
  KV_RETURN_IF_ERROR(target.flush());
  return n;
}

}  // namespace kv
