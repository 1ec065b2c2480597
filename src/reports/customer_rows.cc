/*
 * Reads the rows the customer reports work on, lets them be filtered, extended and narrowed in
 * memory, and writes them to a result table. readCustomers fills a CustomerRows in which value i
 * of a row belongs to spec i, and addField and project keep that pairing. listNames and nameOf
 * turn codes into names, trimming the code the same way on both sides. A failed read comes back as
 * a Status, without partial rows.
 */
#include "reports/customer_rows.h"

#include <algorithm>
#include <numeric>

#include "engine/big5.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "reports/report_frame.h"

namespace kv::reports {

namespace {

// Folds case byte by byte, so "CtmNo" equals "ctmno". The unsigned char cast is needed because
// std::tolower is undefined for most negative values.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

PrintRequest listRequest(const kv::shell::OutputRequest& outputRequest,
                         const char* layout, kv::report::Variables vars) {
  PrintRequest req;
  req.target = outputRequest;
  req.layout = layout;
  req.vars = std::move(vars);
  return req;
}

int CustomerRows::index(std::string_view name) const {
  for (size_t i = 0; i < specs.size(); ++i)
    if (sameName(specs[i].name, name)) return static_cast<int>(i);
  return -1;
}

void CustomerRows::keepIf(const std::function<bool(const std::vector<kv::Value>&)>& keep) {
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const std::vector<kv::Value>& r) { return !keep(r); }),
             rows.end());
}

void CustomerRows::addField(const kv::FieldSpec& spec, const kv::Value& value) {
  specs.push_back(spec);
  for (auto& r : rows) r.push_back(value);
}

// Resolves the names to positions before a row is copied, so an absent field fails early. With
// fields A, B, C and names C, A the positions are 2, 0, and a row gives its third value, then its
// first. A name given twice yields its field twice.
kv::Result<CustomerRows> CustomerRows::project(const std::vector<std::string>& names) const {
  CustomerRows out;
  std::vector<int> idx;
  for (const std::string& n : names) {
    const int i = index(n);
    if (i < 0) return kv::Status(kv::Code::kNotFound, "結果資料缺少欄位 " + n);
    idx.push_back(i);
    out.specs.push_back(specs[static_cast<size_t>(i)]);
  }
  out.rows.reserve(rows.size());
  for (const auto& r : rows) {
    std::vector<kv::Value> v;
    v.reserve(idx.size());
    for (int i : idx) v.push_back(r[static_cast<size_t>(i)]);
    out.rows.push_back(std::move(v));
  }
  return out;
}

kv::Result<CustomerRows> readCustomers(kv::Cursor& c, std::string_view from, std::string_view to,
                                       std::string_view addressFragment, const std::vector<std::string>& fields) {
  // The range and address tests need these two fields even when `fields` does not ask for them.
  const int fCtm = c.fieldIndex("ctmno"), fAddr = c.fieldIndex("addressc");
  if (fCtm < 0 || fAddr < 0) return kv::Status(kv::Code::kNotFound, "qzctm 缺少 ctmno 或 addressc 欄位");
  std::vector<int> wanted;
  CustomerRows out;
  if (fields.empty()) {
    for (size_t i = 0; i < c.fields().size(); ++i) wanted.push_back(static_cast<int>(i));
  } else {
    for (const std::string& f : fields) {
      const int i = c.fieldIndex(f);
      if (i < 0) return kv::Status(kv::Code::kNotFound, "qzctm 缺少欄位 " + f);
      wanted.push_back(i);
    }
  }
  for (int i : wanted) {
    const kv::CursorField& f = c.fields()[i];
    out.specs.push_back({f.name, f.type, f.width, f.decimals});
  }

  // The caller's row and order come back afterwards.
  const std::string order = c.order();
  // Taken before goTop() moves the cursor. With 0 there is no record to return to, and the cursor
  // is put on its first row instead.
  const uint32_t recno = c.recno();
  struct Row {
    std::string ctmno;
    std::vector<kv::Value> values;
  };
  std::vector<Row> rows;
  kv::Status st = c.goTop();
  while (st.ok() && !c.eof()) {
    kv::Result<kv::Value> no = c.get(fCtm);
    kv::Result<kv::Value> addr = c.get(fAddr);
    if (!no.ok() || !addr.ok()) {
      st = !no.ok() ? no.status() : addr.status();
      break;
    }
    if (textInRange(textOf(no.value()), from, to) && nameContains(addr.value(), addressFragment)) {
      Row row{textOf(no.value()), {}};
      row.values.reserve(wanted.size());
      for (int i : wanted) {
        kv::Result<kv::Value> v = c.get(i);
        if (!v.ok()) {
          st = v.status();
          break;
        }
        row.values.push_back(std::move(v.value()));
      }
      if (!st.ok()) break;
      rows.push_back(std::move(row));
    }
    st = c.skip(1);
  }
  // Runs after a failed read too, since the loop leaves by break and not by return. If both fail,
  // the read failure is the one reported.
  kv::Status back = c.order() == order ? kv::Status::Ok() : c.setOrder(order);
  if (back.ok()) {
    if (recno > 0) {
      kv::Result<bool> r = c.gotoRecord(recno);
      if (!r.ok()) back = r.status();
    } else {
      back = c.goTop();
    }
  }
  if (!st.ok()) return st;
  if (!back.ok()) return back;
  // Sorts the copied rows instead of changing the cursor's order. The number is kept beside the
  // values because ctmno may not be among the wanted fields.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return kv::text::compare(a.ctmno, b.ctmno) < 0; });
  out.rows.reserve(rows.size());
  for (Row& r : rows) out.rows.push_back(std::move(r.values));
  return out;
}

kv::Date birthOrToday(const kv::Value& birthdate, const kv::Date& today) {
  if (birthdate.kind() == kv::Value::Kind::kDate && !birthdate.asDate().isEmpty()) return birthdate.asDate();
  return today;
}

// Born 2000-12-31 and printed 2024-01-01 gives 2024 - 2000 = 24. A blank date gives 0, and a birth
// year after today's gives a negative age.
int calendarAge(const kv::Value& birthdate, const kv::Date& today) {
  return today.year() - birthOrToday(birthdate, today).year();
}

kv::Result<std::unordered_map<std::string, kv::Value>> listNames(kv::Cursor* list, std::string_view codeField,
                                                                 std::string_view nameField) {
  std::unordered_map<std::string, kv::Value> out;
  if (!list) return out;
  const int k = list->fieldIndex(codeField), n = list->fieldIndex(nameField);
  if (k < 0 || n < 0)
    return kv::Status(kv::Code::kNotFound, list->alias() + " 缺少欄位 " + std::string(codeField) + " 或 " +
                                               std::string(nameField));
  const uint32_t recno = list->recno();
  kv::Status st = list->goTop();
  while (st.ok() && !list->eof()) {
    kv::Result<kv::Value> code = list->get(k);
    kv::Result<kv::Value> name = list->get(n);
    if (!code.ok() || !name.ok()) {
      st = !code.ok() ? code.status() : name.status();
      break;
    }
    // emplace() does nothing when the key is already there, which is what lets the first row win.
    out.emplace(kv::text::trim(textOf(code.value())), name.value());
    st = list->skip(1);
  }
  if (recno > 0) (void)list->gotoRecord(recno);
  if (!st.ok()) return st;
  return out;
}

kv::Value nameOf(const std::unordered_map<std::string, kv::Value>& names, const kv::Value& code) {
  auto it = names.find(kv::text::trim(textOf(code)));
  return it == names.end() ? kv::Value::text("") : it->second;
}

// Values go to fields by position, so a row must not be longer than specs. The count is answered
// only after close() succeeds, so a failed close is not taken for a written table.
kv::Result<uint64_t> writeCustomerRows(const std::string& path, const CustomerRows& rows) {
  kv::Result<std::unique_ptr<kv::Table>> out = kv::createResultTable(path, rows.specs);
  if (!out.ok()) return out.status();
  kv::Table& table = *out.value();
  const std::string blank = table.blankRecord();
  for (const auto& row : rows.rows) {
    // Starting from a fresh copy of the blank record keeps values of the row before from carrying
    // over.
    std::string rec = blank;
    for (size_t f = 0; f < row.size(); ++f) KV_RETURN_IF_ERROR(kv::setValue(table, rec, static_cast<int>(f), row[f]));
    kv::Result<uint32_t> r = table.append(rec);
    if (!r.ok()) return r.status();
  }
  KV_RETURN_IF_ERROR(table.close());
  return static_cast<uint64_t>(rows.rows.size());
}

}  // namespace kv::reports
