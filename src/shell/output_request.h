// What a print bar asks of a report: where the output goes, which pages, and
// the export script.  One value, handed whole from the bar's button through
// the report form and its print routine to ReportOutput::xReport2.
#pragma once

#include <string>

namespace kv::shell {

struct OutputRequest {
  // 1 the current printer, 2 the report engine's preview, 3 the previewer
  // window, 6 the export; other values print nothing.
  int mode = 1;
  // The page range of a print (mode 1); used only when both are non-zero.
  int firstPage = 0;
  int lastPage = 0;
  // With mode 6: the export script's name (prg/<name>.js).
  std::string exportScript;
};

}  // namespace kv::shell
