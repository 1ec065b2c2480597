// The rules of the customer import `ctmin`: the field map over the customer
// table's structure, the checks before a run, the reading of fixed-width
// text, CSV and spreadsheet files into rows of field values, and the run
// that adds, skips or overwrites customers and stores them in one
// transaction.  The window (customer_import_form.h) only wires these to its
// boxes.
//
// The rows are read and written one at a time in one streaming transaction
// (memory does not grow with the file), and the run is all or nothing:
// where a file is missing or cannot be read, or one of its values does not
// fit its field, the run stops with a message naming the file, the row and
// the field, and whatever it wrote is rolled back; so is a run cancelled
// through its progress callback.
// Rows whose customer number is blank are skipped (a customer with a blank
// number would be matched by every ticket saved without a customer) and
// counted in the final message.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "engine/value.h"

namespace kv {
class Cursor;
class Workspace;
}  // namespace kv

namespace kv::customers {

enum class ImportFileType { kTxt, kCsv, kXls };
enum class UpdateMode { kIgnore, kReplace };

// One field of the customer table: name in capitals, type letter, width,
// decimals.
struct StructureField {
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
};
using StructureList = std::vector<StructureField>;

// The structure list of the customer cursor's fields.
StructureList structureList(const kv::Cursor& customers);
// The field named `name` (trimmed, any letter case, whole name), or null.
const StructureField* findField(const StructureList& list, std::string_view name);

// A row of the field map: the typed name and what the structure gives it.
struct MapRow {
  std::string name;  // as typed
  char type = ' ';
  int width = 0;
  int decimals = 0;
};
constexpr int kMapRows = 20;
using FieldMap = std::array<MapRow, kMapRows>;

// The map as the window opens: row 1 `ctmno` C 10 0, the others empty.
FieldMap initialMap();
// The name box of `row` (rows 2..20) left: fills or clears its type, width
// and decimals.  Returns the refusal message for a name the customer table
// lacks (the row unchanged), else empty.
std::string leaveMapName(const StructureList& list, MapRow& row);

// The file name holds the chosen type's extension (".TXT", ".CSV", ".XLS")
// anywhere in it, letters in any case.
bool extensionMatches(std::string_view fileName, ImportFileType type);

// The used map rows in order as fields, or the repeat message
// ("S 欄位建立已有重複，請檢查" and the name as typed) when a name stands
// twice (letter case ignored).  A name the structure lacks is refused with
// the unknown-field message.
struct FieldList {
  std::vector<StructureField> fields;
  std::string message;  // empty when the list is good
};
FieldList fieldList(const StructureList& list, const FieldMap& map);

// One row of the file: one value per field, null where the file gives none.
struct ImportRow {
  int row = 0;  // line (text, CSV: where the record starts) or sheet row, from 1
  std::vector<kv::Value> values;
};

// Reads `path` as `type` into rows for `fields` (fields[0] the number).
// Text files are read as stored Big5 bytes; spreadsheet text is converted.
// TXT: one record per line, fields end to end in map order (dates 8 wide,
// memo fields take no place); a double-byte character cut by a field's edge
// belongs to neither field.  CSV: the first line holds titles; fields in
// double quotes may hold commas, doubled quotes and line breaks.  XLS (.xls
// or .xlsx, told by content): the first sheet, its first row titles, numbers
// in a date field read as the sheet's day numbers.  Dates in text as
// yyyymmdd, yyyy/mm/dd or yyyy-mm-dd.  Empty lines and empty sheet rows are
// passed over.  Any error is a message ready to show ("S..."), naming the
// file and, for a value, its row and field.
kv::Result<std::vector<ImportRow>> readImportFile(const std::string& path, ImportFileType type,
                                                  const std::vector<StructureField>& fields);

struct ImportRequest {
  ImportFileType type = ImportFileType::kTxt;
  std::string fileName;  // as typed; trimmed before use
  UpdateMode mode = UpdateMode::kReplace;
  FieldMap map = initialMap();
  // The store of the run (default: the workspace's commit); tests fail it.
  std::function<kv::Status(kv::Workspace&)> commit;
  // Called after each row with the share of the file read (bytes, or rows
  // of a sheet, of a total; the total is 0 when unknown); false cancels the
  // run, which then stores nothing.
  std::function<bool(uint64_t done, uint64_t total)> progress;
};

struct ImportOutcome {
  bool stored = false;
  std::string message;  // the message to show (one of the window's, or a read error)
  uint64_t added = 0, replaced = 0, ignored = 0, blankSkipped = 0;
};

// The "匯入" of the window over the customer cursor `customers` (table
// `qzctm` in the window's workspace, no changes pending).  Afterwards the
// cursor is in number order on its first row without buffering, whatever
// the outcome.
ImportOutcome importCustomers(kv::Cursor& customers, const ImportRequest& request);

}  // namespace kv::customers
