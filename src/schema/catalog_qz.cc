// The service database `QZ`: 27 tables and 32 views in the order in which
// `_indexqz` creates them.  Field lines read {name, type, width, decimals};
// date and datetime are 8 wide, logical 1, memo and integer 4.
#include <stdexcept>

#include "schema/catalog.h"
#include "schema/catalog_build.h"

namespace kv::schema {
namespace {

using namespace build;

// Width of `usermark.logid`.  The field holds a salted slow hash of the
// password in its text form (algorithm, cost, salt and digest), never the
// password as typed; 100 positions hold such a text with room to spare.
constexpr uint8_t kPasswordHashWidth = 100;

std::vector<TableDef> qzTables() {
  return {
      // The reference lists and the knowledge base.
      {"supkind",
       {
           {"line_no", 'N', 6, 1},
           {"supkindno", 'C', 10},
           {"skindname", 'C', 40},
       },
       {{"supkindn", "line_no"}, {"supkinds", "supkindno"}}},
      {"crbkind",
       {
           {"line_no", 'N', 6, 1},
           {"bkindno", 'C', 40},
       },
       {{"crbkindn", "line_no"}, {"crbkindo", "bkindno"}}},
      {"crmkind",
       {
           {"line_no", 'N', 6, 1},
           {"mkindno", 'C', 40},
           {"bkindno", 'C', 40},
       },
       {{"crmkindn", "line_no"}, {"crmkindo", "mkindno"}}},
      {"crskind",
       {
           {"line_no", 'N', 6, 1},
           {"skindno", 'C', 40},
           {"bkindno", 'C', 40},
           {"mkindno", 'C', 40},
       },
       {{"crskindn", "line_no"}, {"crskindo", "skindno"}}},
      {"wkway",
       {
           {"wayno", 'C', 10},
           {"supkindno", 'C', 10},
           {"datadate", 'D', 8},
           {"bkindno", 'C', 40},
           {"mkindno", 'C', 40},
           {"skindno", 'C', 40},
           {"wkmain", 'C', 60},
           {"askmemo", 'M', 4},
           {"wksos", 'M', 4},
       },
       {{"wkwayn", "wayno"}}},
      {"ctmsource",
       {
           {"csno", 'C', 10},
           {"csname", 'C', 40},
       },
       {{"ctmsourcen", "csno"}}},
      {"sktype",
       {
           {"skno", 'C', 10},
           {"skname", 'C', 60},
           {"skmemo", 'M', 4},
       },
       {{"sktypen", "skno"}}},
      {"ctmgrade",
       {
           {"gradeno", 'C', 10},
           {"gradename", 'C', 40},
       },
       {{"ctmgraden", "gradeno"}}},
      {"payment",
       {
           {"line_no", 'N', 6, 1},
           {"payment", 'C', 40},
       },
       {{"paymentn", "line_no"}}},
      {"sendtype",
       {
           {"line_no", 'N', 6, 1},
           {"sendtype", 'C', 40},
       },
       {{"sendtypen", "line_no"}}},
      {"sectype",
       {
           {"line_no", 'N', 6, 1},
           {"secname", 'C', 20},
       },
       {{"sectypen", "line_no"}}},
      {"wkcond",
       {
           {"line_no", 'N', 6, 1},
           {"wkname", 'C', 40},
       },
       {{"wkcondn", "line_no"}}},
      {"job",
       {
           {"line_no", 'N', 5, 1},
           {"jobname", 'C', 20},
       },
       {{"jobn", "line_no"}}},
      {"posin",
       {
           {"line_no", 'N', 5, 1},
           {"posiname", 'C', 20},
       },
       {{"posinn", "line_no"}}},
      {"ctmarea",
       {
           {"line_no", 'N', 5, 1},
           {"areano", 'C', 10},
           {"areaname", 'C', 20},
       },
       {{"ctmarean", "areano"}}},
      {"gtype",
       {
           {"line_no", 'N', 6, 1},
           {"gtypename", 'C', 40},
       },
       {{"gtypen", "line_no"}}},

      // The ticket header.  Fields 1 to 31 follow the delivery header `outp`
      // of the inventory database.
      {"qzcrm",
       {
           {"tradeno", 'C', 10},
           {"salcno", 'C', 10},
           {"ctmno", 'C', 10},
           {"tradedate", 'D', 8},
           {"recpno", 'C', 10},
           {"addresss", 'C', 50},
           {"taxmark", 'N', 1, 0},
           {"amount", 'N', 14, 3},
           {"tax", 'N', 10, 0},
           {"salesno", 'C', 10},
           {"stno", 'C', 10},
           {"moneypay", 'N', 14, 3},
           {"discount", 'N', 14, 3},
           {"tpay", 'N', 14, 3},
           {"tdis", 'N', 14, 3},
           {"clsmark", 'C', 1},
           {"tamount", 'N', 14, 3},
           {"unpay", 'N', 13, 3},
           {"remark", 'C', 100},
           {"monthsec", 'C', 4},
           {"sendtype", 'C', 12},
           {"signo", 'C', 2},
           {"sender", 'C', 10},
           {"discrate", 'N', 10, 4},
           {"accno", 'C', 10},
           {"invono", 'C', 10},
           {"curtype", 'C', 3},
           {"exrate", 'N', 10, 4},
           {"oamount", 'N', 14, 4},
           {"payment", 'C', 40},
           {"rpmonth", 'C', 6},
           {"supkindno", 'C', 10},
           {"csno", 'C', 10},
           {"tradetime", 'C', 10},
           {"gradeno", 'C', 10},
           {"sendtime", 'C', 10},
           {"skno", 'C', 10},
           {"secname", 'C', 20},
           {"gtypename", 'C', 40},
           {"tsalesno", 'C', 10},
           {"wkname", 'C', 40},
           {"closemk", 'N', 1, 0},
           {"pmark", 'N', 1, 0},
           {"bkindno", 'C', 40},
           {"mkindno", 'C', 40},
           {"skindno", 'C', 40},
           {"askmemo", 'M', 4},
           {"ansmemo", 'M', 4},
           {"gremark", 'C', 50},
           {"pdumemo", 'M', 4},
           {"fixtime", 'N', 5, 0},
           {"btime", 'T', 8},
           {"etime", 'T', 8},
           {"costamo", 'N', 14, 3},
           {"udfkey1", 'C', 20},
           {"udfkey2", 'C', 20},
           {"udfkey3", 'C', 20},
           {"udfkey4", 'C', 20},
           {"udfkey5", 'C', 20},
           {"udfkey6", 'C', 20},
       },
       // The date tag first, then the primary key on the ticket number.
       {{"qzcrmd", "tradedate"}, {"qzcrmn", "tradeno", true}}},

      // The goods lines: the first 29 fields of the delivery line `opitem`.
      {"qzcitem",
       {
           {"tradeno", 'C', 10},
           {"salcno", 'C', 10},
           {"ctmno", 'C', 10},
           {"line_no", 'N', 5, 1},
           {"tradedate", 'D', 8},
           {"goodno", 'C', 20},
           {"saleprice", 'N', 14, 4},
           {"tradeqty", 'N', 13, 3},
           {"cost", 'N', 14, 4},
           {"discrate", 'N', 10, 4},
           {"saleprice2", 'N', 14, 4},
           {"pquan1", 'N', 10, 4},
           {"pquan2", 'N', 10, 4},
           {"pqty1", 'N', 13, 3},
           {"pqty2", 'N', 13, 3},
           {"pqty4", 'N', 13, 3},
           {"punit1", 'C', 4},
           {"punit2", 'C', 4},
           {"unit", 'C', 4},
           {"rem", 'C', 60},
           {"osaleprice", 'N', 14, 4},
           {"gcost", 'N', 14, 4},
           {"smark", 'N', 1, 0},
           {"ctmgno", 'C', 20},
           {"gmark", 'C', 1},
           {"exrate", 'N', 10, 4},
           {"curtype", 'C', 3},
           {"shipdate", 'D', 8},
           {"recpno", 'C', 10},
       },
       // `STR(line_no,5,0)`: the line number as five right-aligned digits
       // without decimals.
       {{"qzcitemn", "tradeno+goodno"}, {"qzcitemng", "tradeno+STR(line_no,5,0)"}}},

      // The customers.
      {"qzctm",
       {
           {"ctmno", 'C', 10},
           {"ckindno", 'C', 10},
           {"datadate", 'D', 8},
           {"ctmname", 'C', 50},
           {"shortname", 'C', 10},
           {"jobname", 'C', 10},
           {"posiname", 'C', 10},
           {"sex", 'N', 1, 0},
           {"age", 'N', 3, 0},
           {"birthdate", 'D', 8},
           {"attention", 'C', 30},
           {"attention2", 'C', 30},
           {"president", 'C', 30},
           {"tel1", 'C', 20},
           {"tel2", 'C', 20},
           {"fax1", 'C', 20},
           {"fax2", 'C', 20},
           {"motel", 'C', 20},
           {"email", 'C', 50},
           {"placeno", 'C', 10},
           {"areano", 'C', 10},
           {"taccount", 'C', 20},
           {"idno", 'C', 10},
           {"ctmname2", 'C', 50},
           {"addressc", 'C', 60},
           {"addressr", 'C', 60},
           {"paytype", 'N', 3, 0},
           {"rem", 'M', 4},
           {"cphoto", 'C', 120},
           {"payday", 'N', 3, 0},
           {"grade", 'C', 10},
           {"petname", 'C', 10},
           {"ectmname", 'C', 50},
           {"blood", 'N', 1, 0},
           {"birthplace", 'C', 20},
           {"aceseundem", 'C', 10},
           {"eundem", 'C', 20},
           {"facies", 'C', 10},
           {"hobby", 'C', 50},
           {"marrymk", 'N', 1, 0},
           {"otherhalf", 'C', 50},
           {"weddingday", 'D', 8},
           {"militatemk", 'N', 1, 0},
           {"canon", 'C', 20},
           {"redletterd", 'D', 8},
           {"clan", 'C', 20},
           {"club", 'C', 50},
           {"deptname", 'C', 20},
           {"eposiname", 'C', 30},
           {"governor", 'C', 20},
           {"visitcycle", 'N', 10, 0},
           {"lastvisit", 'D', 8},
           {"deathmk", 'N', 1, 0},
           {"deathday", 'D', 8},
           {"webpage", 'C', 60},
           {"addressc2", 'C', 60},
           {"motel2", 'C', 20},
           {"email2", 'C', 50},
           {"clamanter", 'C', 30},
           {"clamtel", 'C', 20},
           {"dealing", 'C', 10},
           {"parentno", 'C', 10},
           {"agnation", 'C', 10},
           {"datingno", 'N', 3, 0},
           {"parentrem", 'M', 4},
           {"udfcap1", 'C', 24},
           {"udfcap2", 'C', 24},
           {"udfcap3", 'C', 24},
           {"udfcap4", 'C', 24},
           {"udfcap5", 'C', 24},
           {"udfcap6", 'C', 24},
           {"udfcap7", 'C', 24},
           {"udfcap8", 'C', 24},
           {"udfcap9", 'C', 24},
           {"udfcap10", 'C', 24},
           {"udfcap11", 'C', 24},
           {"udfcap12", 'C', 24},
           {"udfcap13", 'C', 24},
           {"udfcap14", 'C', 24},
           {"udfcap15", 'C', 24},
           {"udfcap16", 'C', 24},
           {"udfcap17", 'C', 24},
           {"udfcap18", 'C', 24},
           {"udfcap19", 'C', 24},
           {"udfcap20", 'C', 24},
           {"udffld1", 'C', 60},
           {"udffld2", 'C', 60},
           {"udffld3", 'C', 60},
           {"udffld4", 'C', 60},
           {"udffld5", 'C', 60},
           {"udffld6", 'C', 60},
           {"udffld7", 'C', 60},
           {"udffld8", 'C', 60},
           {"udffld9", 'C', 60},
           {"udffld10", 'C', 60},
           {"udffld11", 'C', 60},
           {"udffld12", 'C', 60},
           {"udffld13", 'C', 60},
           {"udffld14", 'C', 60},
           {"udffld15", 'C', 60},
           {"udffld16", 'C', 60},
           {"udffld17", 'C', 60},
           {"udffld18", 'C', 60},
           {"udffld19", 'C', 60},
           {"udffld20", 'C', 60},
           {"affined", 'C', 10},
           {"supkindno", 'C', 10},
           {"skno", 'C', 10},
           {"csno", 'C', 10},
           {"gradeno", 'C', 10},
           {"cphoto2", 'C', 120},
           {"cphoto3", 'C', 120},
           {"cphoto4", 'C', 120},
           {"cphoto5", 'C', 120},
           {"cphoto6", 'C', 120},
           {"cphoto7", 'C', 120},
           {"cphoto8", 'C', 120},
           {"desc1", 'C', 100},
           {"desc2", 'C', 100},
           {"desc3", 'C', 100},
           {"desc4", 'C', 100},
           {"desc5", 'C', 100},
           {"desc6", 'C', 100},
           {"desc7", 'C', 100},
           {"desc8", 'C', 100},
           {"salesno", 'C', 10},
           {"cout", 'N', 1, 0},
           {"dtgno", 'C', 10},
       },
       {{"qzctmn", "ctmno"},
        {"qzctmm", "ctmname"},
        {"qzctmt", "tel1"},
        {"qzctmad", "addressc"},
        {"qzctmid", "idno"}}},

      // Counters, phrases, users, rights rows and data groups.
      {"seqno1",
       {
           {"qzcrmno", 'C', 10},
           {"qzctmno", 'C', 10},
       },
       {}},
      {"phrase",
       {
           {"phraseno", 'C', 5},
           {"phrasename", 'C', 40},
       },
       {}},
      {"useritem",
       {
           {"logno", 'C', 20},
           {"logid", 'C', 20},  // blank: a rights row carries no password
           {"funno", 'C', 5},
           {"funname", 'C', 30},
           {"ok0", 'L', 1},
           {"ok1", 'L', 1},
           {"ok2", 'L', 1},
           {"ok3", 'L', 1},
           {"ok4", 'L', 1},
           {"ok5", 'L', 1},
           {"ok6", 'L', 1},
           {"ok7", 'L', 1},
           {"ok8", 'L', 1},
           {"ok9", 'L', 1},
           {"usright", 'C', 10},
           {"menucol", 'N', 2, 0},
           {"menurow", 'N', 2, 0},
           {"rem", 'C', 25},
       },
       {}},
      {"usermark",
       {
           {"logno", 'C', 20},
           {"logname", 'C', 20},
           {"logid", 'C', kPasswordHashWidth},
           {"deptno", 'C', 10},
           {"logname2", 'C', 20},
           {"logname3", 'C', 20},
           {"logname4", 'C', 20},
           {"logname5", 'C', 20},
           {"rem", 'C', 120},
           {"address", 'C', 40},
           {"tel", 'C', 15},
           {"jexno", 'C', 2},
           {"costmark", 'N', 1, 0},
           {"umark1", 'N', 1, 0},
           {"umark2", 'N', 1, 0},
           {"umark3", 'N', 1, 0},
           {"salesno", 'C', 10},
           {"dtgno", 'C', 10},
           {"dtgmark", 'I', 4},
       },
       {}},
      {"serseqno", {{"seqno", 'C', 10}}, {}},
      {"ctmseqno", {{"seqno", 'C', 10}}, {}},
      {"qzcseqno", {{"seqno", 'C', 10}}, {}},
      {"dtg",
       {
           {"dtgno", 'C', 20},
           {"dtgname", 'C', 50},
           {"datadate", 'D', 8},
           {"dtgno01", 'C', 20},
           {"dtgno02", 'C', 20},
           {"dtgno03", 'C', 20},
           {"dtgno04", 'C', 20},
           {"dtgno05", 'C', 20},
           {"dtgno06", 'C', 20},
           {"dtgno07", 'C', 20},
           {"dtgno08", 'C', 20},
           {"dtgno09", 'C', 20},
           {"dtgno10", 'C', 20},
           {"dtgno11", 'C', 20},
           {"dtgno12", 'C', 20},
           {"dtgno13", 'C', 20},
           {"dtgno14", 'C', 20},
           {"dtgno15", 'C', 20},
           {"dtglist", 'M', 4},
       },
       {{"dtgn", "dtgno"}}},
  };
}

const TableDef& tableIn(const std::vector<TableDef>& tables, std::string_view name) {
  for (const TableDef& t : tables)
    if (t.name == name) return t;
  throw std::logic_error("catalogue names a missing table");
}

constexpr std::string_view kKey = "pkeyvalue";

// The views in the builder's order: the reference list views, the ticket
// edit and lookup views, the customer and category lookup views, the day
// board, then the phrase, user and data-group views.  No fields listed means
// every field of the base table in table order.
//
// What these filters rely on from the view engine, beyond the terms:
// - `==` on a character field compares the whole value (blank-padded to the
//   field's width), not a prefix: a user id matches only itself.
// - `>=` compares the stored bytes in byte order; a blank `pkeyvalue` then
//   selects every row.
// - A cursor-field operand (`qzcrm_v.tradeno`, `usermark_v.logno`) whose
//   cursor stands past its last row, or whose value is blank (a new header
//   not yet numbered), selects no row.
// - `pkeyvalue` of the day board is a date, compared with `tradedate`; the
//   literal "2" is compared with the numeric `closemk` as its value.
std::vector<kv::ViewSpec> qzViews(const std::vector<TableDef>& tables) {
  return {
      editView("supkind_v", "qz!supkind", {}, {}, {"line_no"}, {"line_no"}),
      editView("crbkind_v", "qz!crbkind", {}, {}, {"line_no"}, {"line_no"}),
      editView("crmkind_v", "qz!crmkind", {}, {}, {"line_no"}, {"line_no"}),
      editView("crskind_v", "qz!crskind", {}, {}, {"line_no"}, {"line_no"}),
      readOnlyView("wkway_sv", "qz!wkway", {}, {atOrAfterParameter("wayno", kKey)}, {"wayno"},
                   /*updatable=*/false),
      editView("ctmsource_v", "qz!ctmsource", {}, {}, {"csno"}, {"csno"}),
      editView("sktype_v", "qz!sktype", {}, {}, {"skno"}, {"skno"}),
      editView("ctmgrade_v", "qz!ctmgrade", {}, {}, {"gradeno"}, {"gradeno"}),
      editView("payment_v", "qz!payment", {}, {}, {"line_no"}, {"line_no"}),
      editView("sendtype_v", "qz!sendtype", {}, {}, {"line_no"}, {"line_no"}),
      editView("sectype_v", "qz!sectype", {}, {}, {"line_no"}, {"line_no"}),
      editView("wkcond_v", "qz!wkcond", {}, {}, {"line_no"}, {"line_no"}),
      editView("job_v", "qz!job", {}, {}, {"line_no"}, {"line_no"}),
      editView("posin_v", "qz!posin", {}, {}, {"line_no"}, {"line_no"}),
      // Ordered by the list position, keyed by the postal code.
      editView("ctmarea_v", "qz!ctmarea", {}, {}, {"line_no"}, {"areano"}),
      editView("gtype_v", "qz!gtype", {}, {}, {"line_no"}, {"line_no"}),

      editView("qzcrm_v", "qz!qzcrm", {}, {}, {"tradeno"}, {"tradeno"}),
      // The lines of the ticket on which `qzcrm_v` stands in the same workspace.
      editView("qzcitem_v", "qz!qzcitem", {}, {equalsCursorField("tradeno", "qzcrm_v.tradeno")},
               {"tradeno", "line_no"}, {"tradeno", "line_no"}),
      readOnlyView("qzcrm_sv", "qz!qzcrm", {}, {atOrAfterParameter("tradeno", kKey)}, {"tradeno"},
                   /*updatable=*/true),

      // Every customer field; only `dtgno` is marked updatable.
      [] {
        kv::ViewSpec v = readOnlyView("qzctm_sv", "qz!qzctm", {},
                                      {atOrAfterParameter("ctmno", kKey)}, {"ctmno"},
                                      /*updatable=*/false);
        v.updatableExceptions = {"dtgno"};
        return v;
      }(),
      readOnlyView("crbkind_sv", "qz!crbkind", fieldList({"bkindno", "line_no"}),
                   {atOrAfterParameter("bkindno", kKey)}, {"bkindno"}, /*updatable=*/true),
      // Filtered on the row's own text, listed under the parent categories.
      readOnlyView("crmkind_sv", "qz!crmkind", fieldList({"line_no", "mkindno", "bkindno"}),
                   {atOrAfterParameter("mkindno", kKey)}, {"bkindno", "mkindno"},
                   /*updatable=*/true),
      readOnlyView("crskind_sv", "qz!crskind",
                   fieldList({"line_no", "skindno", "bkindno", "mkindno"}),
                   {atOrAfterParameter("skindno", kKey)}, {"bkindno", "mkindno", "skindno"},
                   /*updatable=*/true),
      readOnlyView("supkind_sv", "qz!supkind", fieldList({"supkindno", "skindname"}),
                   {atOrAfterParameter("supkindno", kKey)}, {"supkindno"}, /*updatable=*/true),
      readOnlyView("ctmgrade_sv", "qz!ctmgrade", fieldList({"gradeno", "gradename"}),
                   {atOrAfterParameter("gradeno", kKey)}, {"gradeno"}, /*updatable=*/true),

      // The day board: one day's open tickets (`closemk` 2), without the cost
      // total; `pkeyvalue` is a date here.
      readOnlyView("qzcrm_tv", "qz!qzcrm", fieldsExcept(tableIn(tables, "qzcrm"), {"costamo"}),
                   {equalsParameter("tradedate", kKey), equalsLiteral("closemk", "2")},
                   {"tradetime", "tradeno"}, /*updatable=*/true),

      // The one view that leaves out rows marked deleted by a filter of its
      // own; rows marked deleted are never selected by any view, so the
      // filter needs no term here.
      editView("phrase_v", "qz!phrase", {}, {}, {"phrasename"}, {"phrasename"}),
      readOnlyView("phrase_sv", "qz!phrase", {}, {}, {"phrasename"}, /*updatable=*/false),
      // The rights rows of the user on which `usermark_v` stands.
      editView("useritem_v", "qz!useritem", {}, {equalsCursorField("logno", "usermark_v.logno")},
               {"logno"}, {"logno", "funno"}),
      // The first 16 fields: no staff code, data group or group-change right.
      readOnlyView("usermark_sv", "qz!usermark",
                   fieldList({"logno", "logname", "logid", "deptno", "logname2", "logname3",
                              "logname4", "logname5", "rem", "address", "tel", "jexno",
                              "costmark", "umark1", "umark2", "umark3"}),
                   {atOrAfterParameter("logno", kKey)}, {"logno"}, /*updatable=*/false),
      editView("usermark_v", "qz!usermark", {}, {}, {"logno"}, {"logno"}),
      readOnlyView("dtg_sv", "qz!dtg", {}, {atOrAfterParameter("dtgno", kKey)}, {"dtgno"},
                   /*updatable=*/true),
  };
}

}  // namespace

const DatabaseDef& qzCatalog() {
  static const DatabaseDef db = [] {
    DatabaseDef d;
    d.name = "qz";
    d.tables = qzTables();
    d.views = qzViews(d.tables);
    return d;
  }();
  return db;
}

}  // namespace kv::schema
