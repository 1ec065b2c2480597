#include "engine/table_copy.h"

#include <cctype>
#include <cstdio>
#include <fstream>

#include "engine/text.h"

namespace kv {

namespace {

// Saves and restores a cursor's position around a full pass.
class PositionKeeper {
 public:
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
      return Value::text(csvValue(v));
    case 'N':
    case 'F':
    case 'Y':
    case 'B':
      if (v.kind() == K::kDecimal) return v;
      if (v.kind() == K::kInt) return Value::decimal(Decimal::fromInt(v.asInt()));
      if (v.kind() == K::kText) {
        auto d = Decimal::parse(text::trim(v.asText()));
        if (d) return Value::decimal(*d);
      }
      return Value::blankOf(type);
    case 'I':
      if (v.kind() == K::kInt) return v;
      if (v.kind() == K::kDecimal) {
        auto t = v.asDecimal().toString();
        return Value::integer(static_cast<int32_t>(std::stoll(t.substr(0, t.find('.')))));
      }
      return Value::blankOf(type);
    case 'D':
      if (v.kind() == K::kDate) return v;
      if (v.kind() == K::kDateTime) return Value::date(v.asDateTime().date());
      if (v.kind() == K::kText) return Value::date(Date::fromDtos(text::trim(v.asText())));
      return Value::blankOf(type);
    case 'T':
      if (v.kind() == K::kDateTime) return v;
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

Result<uint64_t> copyToTable(Cursor& c, const std::string& path) {
  std::vector<FieldSpec> specs;
  for (const auto& f : c.fields()) {
    FieldSpec s;
    s.name = text::upper(f.name.substr(0, 10));
    s.type = f.type;
    s.width = f.width;
    s.decimals = f.decimals;
    specs.push_back(std::move(s));
  }
  Table::CreateOptions o;
  o.mode = Table::Mode::kExclusive;
  auto t = Table::create(path, specs, o);
  if (!t.ok()) return t.status();
  uint64_t n = 0;
  {
    PositionKeeper keep(c);
    KV_RETURN_IF_ERROR(c.goTop());
    while (!c.eof()) {
      std::string rec = t.value()->blankRecord();
      for (size_t i = 0; i < c.fields().size(); ++i) {
        auto v = c.get(static_cast<int>(i));
        if (!v.ok()) return v.status();
        if (v.value().isNull()) continue;
        KV_RETURN_IF_ERROR(t.value()->set(rec, static_cast<int>(i), v.value()));
      }
      auto rn = t.value()->append(rec);
      if (!rn.ok()) return rn.status();
      ++n;
      KV_RETURN_IF_ERROR(c.skip());
    }
  }
  KV_RETURN_IF_ERROR(t.value()->close());
  return n;
}

Status copyToCsv(Cursor& c, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Status(Code::kIoError, "cannot create " + path);
  std::vector<int> cols;
  std::string line;
  for (size_t i = 0; i < c.fields().size(); ++i) {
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
      if (k) line += ",";
      line += csvValue(v.value());
    }
    out << line << "\r\n";
    KV_RETURN_IF_ERROR(c.skip());
  }
  out.flush();
  if (!out) return Status(Code::kIoError, "cannot write " + path);
  return Status::Ok();
}

Result<uint64_t> appendFrom(Table& target, const std::string& sourcePath) {
  auto src = Table::open(sourcePath, Table::Mode::kShared);
  if (!src.ok()) return src.status();
  Table& s = *src.value();
  // Target field -> source field by name.
  std::vector<std::pair<int, int>> map;
  for (size_t i = 0; i < target.layout().fields.size(); ++i) {
    int j = s.layout().find(target.layout().fields[i].name);
    if (j >= 0) map.emplace_back(static_cast<int>(i), j);
  }
  uint64_t n = 0;
  for (uint32_t r = 1; r <= s.recordCount(); ++r) {
    auto rec = s.readRecord(r);
    if (!rec.ok()) return rec.status();
    if (s.isDeleted(rec.value())) continue;
    std::string out = target.blankRecord();
    for (auto [ti, si] : map) {
      auto v = s.get(rec.value(), si);
      if (!v.ok()) return v.status();
      Value cv = convert(v.value(), target.layout().fields[static_cast<size_t>(ti)]);
      Status st = target.set(out, ti, cv);
      if (!st.ok())
        return Status(st.code(), "row " + std::to_string(r) + " of " + sourcePath + ": " + st.message());
    }
    auto rn = target.append(out);
    if (!rn.ok()) return rn.status();
    ++n;
  }
  KV_RETURN_IF_ERROR(target.flush());
  return n;
}

}  // namespace kv
