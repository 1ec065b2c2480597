/*
 * Turns the current row of a cursor into a plain struct of strings. Both readers pass pairs of
 * field name and destination to readTexts, and a failed read returns its status in place of the
 * struct.
 */
#include "tickets/ticket_rows.h"

#include "engine/cursor.h"
#include "engine/field_values.h"

namespace kv::tickets {

kv::Result<QzcrmRow> readQzcrmRow(kv::Cursor& tickets) {
  QzcrmRow r;
  KV_RETURN_IF_ERROR(readTexts(tickets, {{"ctmno", &r.ctmno},
                                         {"gradeno", &r.gradeno},
                                         {"csno", &r.csno},
                                         {"skno", &r.skno},
                                         {"supkindno", &r.supkindno},
                                         {"salesno", &r.salesno},
                                         {"bkindno", &r.bkindno},
                                         {"mkindno", &r.mkindno},
                                         {"skindno", &r.skindno}}));
  return r;
}

// The name is read first and by itself, so an empty `codeField` asks the cursor for nothing more
// and leaves `code` empty.
kv::Result<CodedRow> readCodedRow(kv::Cursor& list, std::string_view codeField, std::string_view nameField) {
  CodedRow r;
  KV_RETURN_IF_ERROR(readTexts(list, {{nameField, &r.name}}));
  if (!codeField.empty()) KV_RETURN_IF_ERROR(readTexts(list, {{codeField, &r.code}}));
  return r;
}

}  // namespace kv::tickets
