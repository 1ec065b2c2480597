// Typed readers of the rows the ticket functions read.  Every field goes
// through a checked read: a field that cannot be read (a damaged record, a
// field the table does not have) gives the engine's failure, never a blank
// value.
#pragma once

#include <string>
#include <string_view>

#include "engine/status.h"

namespace kv {
class Cursor;
}

namespace kv::tickets {

// The codes of a ticket (qzcrm, or its view qzcrm_v) that the appointment
// and the knowledge-base picker carry on: the customer with the customer's
// grade, source, skin type, supplier category and handler, and the three
// service categories.  Stored bytes.
struct QzcrmRow {
  std::string ctmno, gradeno, csno, skno, supkindno, salesno;
  std::string bkindno, mkindno, skindno;
};
kv::Result<QzcrmRow> readQzcrmRow(kv::Cursor& tickets);

// One row of a coded list (sales, supkind, ctmsource ...): its code and its
// name, or the name alone when `codeField` is empty.  Stored bytes.
struct CodedRow {
  std::string code, name;
};
kv::Result<CodedRow> readCodedRow(kv::Cursor& list, std::string_view codeField, std::string_view nameField);

}  // namespace kv::tickets
