// Gengraph: the chart table of a report from the rows of a result table.
//
// The chart templates are the shipped table graphxy (one row per chart
// kind, the record number being the kind; its memo olegraph holds a row's
// chart data text).  Gengraph copies every row and field of the template
// into a new table, marks every row but the chosen kind's as deleted (kind
// 0 keeps them all), and writes the chart data text of the rows
// (reportkit/chart.h) into olegraph of each row kept.  The report prints a
// row's chart as a picture drawn from that text (chartPictureOf).
#pragma once

#include <memory>
#include <string>

#include "engine/status.h"
#include "engine/table.h"
#include "reportkit/row_source.h"
#include "shell/runtime_context.h"

namespace kv::shell {

struct GengraphArgs {
  int series = 1;            // number of value series
  std::string caption;       // heads the first value column (UTF-8)
  std::string labelField;    // the category field
  std::string seriesFields;  // value fields joined by ","
  std::string templatePath;  // the graphxy table (as found on the search path)
  std::string outputPath;    // the new chart table
  int kind = 0;              // 1..11, or 0 for every template row
};

// Leaves the chart table open (exclusively) for the caller, which selects
// it under its alias and erases its files after the report.  Shows
// "C圖表整理中,請稍後" and "C圖表整理完成".
kv::Result<std::unique_ptr<kv::Table>> Gengraph(RuntimeContext& ctx, const kv::report::RowSource& data,
                                                const GengraphArgs& args);

// The chart of a chart-table row drawn into a PNG picture at `picturePath`
// (the kind is the row's record number), for the layout's picture element.
kv::Status chartPictureOf(kv::Table& chartTable, uint32_t recno, const std::string& picturePath);

}  // namespace kv::shell
