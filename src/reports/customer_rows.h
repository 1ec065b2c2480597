// What the customer reports share (the mailing labels, the customer print,
// the photo print and the new-customer list): the customers of a number
// range read from qzctm in customer-number order, the calendar age, the
// names of the reference lists by code, the result table written from the
// rows kept, and the layouts' variables.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "engine/table.h"
#include "engine/value.h"
#include "reports/list_gather.h"
#include "reports/report_frame.h"

namespace kv::reports {

// The confirmation window of a print routine over its result table (the
// label rows, the tick list): it may change, add and delete rows of the
// cursor, and sets `confirmation` to "2" when the user quits.
using ResultConfirmFn = std::function<void(kv::Cursor& result, std::string& confirmation)>;

// Rows of customers with the fields in `specs`, in order.
struct CustomerRows {
  std::vector<kv::FieldSpec> specs;
  std::vector<std::vector<kv::Value>> rows;

  // The field's position (any letter case); -1 when absent.
  int index(std::string_view name) const;
  // Keeps the rows for which `keep` answers true, in their order.
  void keepIf(const std::function<bool(const std::vector<kv::Value>&)>& keep);
  // Adds a field at the end with `value` on every row.
  void addField(const kv::FieldSpec& spec, const kv::Value& value);
  // The rows with only the fields `names`, in that order (each must exist).
  kv::Result<CustomerRows> project(const std::vector<std::string>& names) const;
};

// The customers of `qzctm` whose number lies from `from` to `to` (the
// gathering's text range: a blank end is open) and, when `addressFragment`
// is not blank, whose `addressc` holds it; in customer-number order (byte
// order as stored; equal numbers keep the table's order).  `fields` names
// the fields wanted in their order; empty: every field of the cursor.  The
// cursor is put back in its order and on its row (a data form may show it).
kv::Result<CustomerRows> readCustomers(kv::Cursor& qzctm, std::string_view from, std::string_view to,
                                       std::string_view addressFragment, const std::vector<std::string>& fields = {});

// The frame's request of a list report's print routine.
PrintRequest listRequest(const kv::shell::OutputRequest& outputRequest,
                         const char* layout, kv::report::Variables vars);

// A birth date, or `today` when it is blank (or not a date).
kv::Date birthOrToday(const kv::Value& birthdate, const kv::Date& today);
// The age the customer reports use: the calendar year of `today` minus that
// of the birth date (month and day play no part); a blank birth date counts
// as born today.
int calendarAge(const kv::Value& birthdate, const kv::Date& today);

// Code (trimmed) -> the value of `nameField`, of every row of a small list
// table (the first row of a code wins).  A null cursor gives an empty map.
kv::Result<std::unordered_map<std::string, kv::Value>> listNames(kv::Cursor* list, std::string_view codeField,
                                                                 std::string_view nameField);
// The name of a code in such a map; an empty text when the code has none.
kv::Value nameOf(const std::unordered_map<std::string, kv::Value>& names, const kv::Value& code);

// Writes the rows into a new result table at `path` (a path without
// extension); answers the rows written.
kv::Result<uint64_t> writeCustomerRows(const std::string& path, const CustomerRows& rows);

}  // namespace kv::reports
