// Layouts of the shipped lists that no database builder makes: tables that
// come with an installation and that the program only reads.  A fresh
// installation gets them in these layouts; their rows are shipped data.
//
//   graphxy  chart templates, found on the search path.  One row per chart
//            kind; the record number is the kind (1 "剖面圖" to 11 "線段圖").
//            A fresh installation gets its eleven rows (fillGraphxy).
//   helpkv   help topics, `helpkv.dbf` in the start folder; attached as the
//            help source when the file exists.
//   addr     the address tree: the rows of `yq!addr`, in the layout of the
//            inventory database (the table itself is made by its builder).
//
// `menuitem` is shipped too: its layout and rows are in schema/menuitem.h.
#pragma once

#include <vector>

#include "engine/status.h"
#include "engine/table.h"
#include "schema/catalog.h"

namespace kv::schema {

// `graphxy`: `olegraph` holds the chart of the row.  It is a memo: the chart
// is stored as text (the chart data text that the chart maker writes into it,
// tab-separated lines of a caption line and one label and whole-number values
// per row), not as an embedded object.  `charttype` names the drawing the row
// makes and `caption` is the chart kind's caption as the chart choice shows it.
const TableDef& shippedGraphxy();

// The eleven chart templates in kind order: `charttype` the drawing's name
// ("area" ... "segment", as the chart drawing names them) and `caption` the
// chart choice's caption (UTF-8 here, stored as Big5).
struct ChartTemplate {
  const char* charttype;
  const char* caption;
};
const std::vector<ChartTemplate>& chartTemplates();
// Appends them to an empty graphxy table, `olegraph` left empty; a table
// that has rows already is left alone (kInvalid).
kv::Status fillGraphxy(kv::Table& graphxy);

// `helpkv`: one row per help topic ("CH07", "CH08", "CH13" ...): `topic` the
// topic name the forms ask for, `title` the caption of the help window,
// `details` the help text.  Tag `topic` finds a topic.
const TableDef& shippedHelpkv();

// The address tree: the definition of `addr` in the inventory database.
const TableDef& shippedAddr();

// graphxy, helpkv and addr, in this order.
std::vector<const TableDef*> shippedLists();

}  // namespace kv::schema
