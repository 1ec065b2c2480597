// Tables for the numbering, activity-log and lookup tests: the counter tables
// with the layouts of the two databases' data model, small document tables
// with a key field (optionally with an index tag on it), and readers of
// stored fields.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/table.h"

namespace kv::shell::testing {

// Field layouts of the data model's counter tables (every field character 10).
std::vector<kv::FieldSpec> seqno1Fields();    // qzcrmno, qzctmno
std::vector<kv::FieldSpec> periodFields();    // seqno (serseqno, qzcseqno, ctmseqno, sseqno)
std::vector<kv::FieldSpec> yqSeqnoFields();   // the 25 counters of the inventory seqno

// Creates the table `path` with `fields` and the given rows (texts of the
// first field, or of `field`); returns it closed.  `keyTag` non-empty adds a
// structural index with that tag over `field`.
void makeTable(const std::string& path, const std::vector<kv::FieldSpec>& fields,
               const std::vector<std::string>& rows = {}, const std::string& field = "",
               const std::string& keyTag = "");
// A document table with one key field (character 10) and those keys.
void makeDocuments(const std::string& path, const std::string& keyField, const std::vector<std::string>& keys,
                   bool withTag = false);

// Every row's value of `field` (trailing blanks removed), deleted rows as
// "*" followed by the value.
std::vector<std::string> columnOf(const std::string& path, const std::string& field);
// Marks record `recno` deleted.
void deleteRow(const std::string& path, uint32_t recno);

}  // namespace kv::shell::testing
