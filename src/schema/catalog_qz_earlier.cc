// The earlier layout of the service database `QZ`: 23 tables and 31 views,
// written as the current layout with its differences.  Whatever is not
// changed here is the same in both layouts.
#include <algorithm>
#include <stdexcept>

#include "schema/catalog.h"
#include "schema/catalog_build.h"

namespace kv::schema {
namespace {

using namespace build;

const TableDef& current(std::string_view table) {
  const TableDef* t = findTable(qzCatalog(), table);
  if (t == nullptr) throw std::logic_error("earlier layout names a missing table");
  return *t;
}

TableDef earlierTable(std::string_view name) {
  // No cost total and no free fields on the ticket; the ticket number is an
  // ordinary tag, so the database accepts a number twice.
  if (name == "qzcrm") {
    TableDef t = firstFields(current(name), 53);  // `tradeno` to `etime`
    for (TagDef& tag : t.tags) tag.primary = false;
    return t;
  }
  // Shorter photo paths and visit cycle, `desc` for the first description,
  // no call-out flag and no data group.
  if (name == "qzctm") {
    TableDef t = firstFields(current(name), 126);  // ends with `salesno`
    for (std::string_view photo : {"cphoto", "cphoto2", "cphoto3", "cphoto4", "cphoto5",
                                   "cphoto6", "cphoto7", "cphoto8"})
      fieldNamed(t, photo).width = 40;
    fieldNamed(t, "visitcycle") = {"visitcycle", 'N', 3, 0};
    fieldNamed(t, "desc1").name = "desc";
    return t;
  }
  // The middle and small categories without their parents' texts.
  if (name == "crmkind") return firstFields(current(name), 2);  // `line_no`, `mkindno`
  if (name == "crskind") return firstFields(current(name), 2);  // `line_no`, `skindno`
  // The ticket counter alone.
  if (name == "seqno1") return firstFields(current(name), 1);
  // No staff code, data group or group-change right.  `logid` keeps the
  // hash width of the current layout: both layouts hold the password hashed.
  if (name == "usermark") return firstFields(current(name), 16);
  return current(name);
}

constexpr std::string_view kKey = "pkeyvalue";

kv::ViewSpec earlierView(const std::vector<TableDef>& tables, const kv::ViewSpec& now) {
  std::string_view name = now.name;
  // The day board lists the day's call-out tickets, open or closed, with
  // every field of the earlier ticket.
  if (name == "qzcrm_tv")
    return readOnlyView("qzcrm_tv", "qz!qzcrm", {},
                        {equalsParameter("tradedate", kKey), equalsLiteral("pmark", "1")},
                        {"tradetime", "tradeno"}, /*updatable=*/true);
  // The earlier customer without `salesno`; no field marked updatable.
  if (name == "qzctm_sv") {
    const TableDef& qzctm =
        *std::find_if(tables.begin(), tables.end(), [](const TableDef& t) { return t.name == "qzctm"; });
    return readOnlyView("qzctm_sv", "qz!qzctm", fieldsExcept(qzctm, {"salesno"}, false),
                        {atOrAfterParameter("ctmno", kKey)}, {"ctmno"}, /*updatable=*/false);
  }
  // The categories in the order of their own texts.
  if (name == "crmkind_sv")
    return readOnlyView("crmkind_sv", "qz!crmkind", fieldList({"mkindno", "line_no"}),
                        {atOrAfterParameter("mkindno", kKey)}, {"mkindno"}, /*updatable=*/true);
  if (name == "crskind_sv")
    return readOnlyView("crskind_sv", "qz!crskind", fieldList({"skindno", "line_no"}),
                        {atOrAfterParameter("skindno", kKey)}, {"skindno"}, /*updatable=*/false);
  // The same 16 fields as now, every one marked updatable.
  if (name == "usermark_sv") {
    kv::ViewSpec v = now;
    v.allFieldsUpdatable = true;
    for (kv::ViewFieldSpec& f : v.fields) f.updatable = true;
    return v;
  }
  // The views of every field (`qzcrm_v`, `qzcrm_sv`, `crmkind_v`, `crskind_v`,
  // `usermark_v`) take the earlier table's fields by themselves.
  return now;
}

}  // namespace

const DatabaseDef& qzEarlierCatalog() {
  static const DatabaseDef db = [] {
    DatabaseDef d;
    d.name = "qz";
    // The current order without the four tables that follow `usermark`.
    for (const TableDef& t : qzCatalog().tables) {
      d.tables.push_back(earlierTable(t.name));
      if (t.name == "usermark") break;
    }
    // The current order without the last view, `dtg_sv`.
    for (const kv::ViewSpec& v : qzCatalog().views)
      if (v.name != "dtg_sv") d.views.push_back(earlierView(d.tables, v));
    return d;
  }();
  return db;
}

}  // namespace kv::schema
