// Reading the first worksheet of a spreadsheet file for the customer import:
// .xls (the binary workbook) through freexl, .xlsx (the zipped XML workbook)
// through libzip and Qt's XML stream reader.  Which reader is used is told by
// the file's first bytes, not by its name.
#pragma once

#include <string>
#include <vector>

#include "engine/status.h"

namespace kv::customers {

// One cell as the workbook holds it.  Text is UTF-8.  A date the workbook
// marks as one (.xls) comes as text "yyyy-mm-dd"; dates of an .xlsx are
// numbers (days since 1899-12-30), as the file stores them.
struct SheetCell {
  enum class Kind { kEmpty, kText, kNumber };
  Kind kind = Kind::kEmpty;
  std::string text;
  double number = 0;
};

// Rows of the first worksheet, top to bottom, each as many cells as its last
// filled column (a missing cell is kEmpty).  A file that is missing, is no
// workbook or is damaged gives an error naming the file.
Result<std::vector<std::vector<SheetCell>>> readFirstSheet(const std::string& path);

}  // namespace kv::customers
