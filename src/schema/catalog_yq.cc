// The inventory database `YQ`: its twenty tables and nine views in the order
// in which `_indexyq` creates them.
//
// Field lines read {name, type, width, decimals}; type letters as in
// catalog.h (C character, N numeric, D date, T datetime, L logical, M memo,
// I integer).  Every field is not-null and every tag has the machine
// collation; `YQ` has no primary key.
//
// Long names: `ctm.attention10` has eleven characters.  The catalogue keeps
// the full name; the table file stores at most ten characters of a field name
// and the database container keeps the long one.  No other field of `YQ` is
// longer than ten characters, and no two fields of a table share their first
// ten characters.
//
// Tag expressions are in the index file's syntax.  `STR(line_no,5,0)` is the
// line number as five right-aligned digits without decimals: for `obitem`,
// whose `line_no` is numeric 5.1, the key rounds the fraction away.
// `DTOS(shipdate)` is the date as the eight digits yyyymmdd.
//
// `sitem` keeps the 105 fields of the inventory product's layout and has no
// field for a ticket line's remark; whoever writes order lines leaves that
// remark out while the field is missing.

#include "schema/catalog.h"

#include <utility>

#include "schema/catalog_build.h"

namespace kv::schema {
namespace {

using build::atOrAfterParameter;
using build::editView;
using build::fieldList;
using build::readOnlyView;

// `kind`: goods categories; 2 fields.
TableDef kindTable() {
  // The line_no of this table is text, unlike the numeric line_no of ctmkind, opitem, obitem and
  // sitem. Text compares from the left, so "10" comes before "9" unless the writer pads the
  // shorter number, as in " 9". The kindno field is as wide as kindno in goods, ten characters, so
  // a category number fits in both; change the two widths together. With no tag, finding a
  // category means reading the rows.
  return {"kind",
          {
              {"kindno", 'C', 10},
              {"line_no", 'C', 5},
          },
          {}};  // no index tag
}

// `sales`: staff: the handlers of the whole system; 2 fields.
TableDef salesTable() {
  // The number salesno recurs with the same width of ten in ctm, sup, outp, salc and outback.
  // Widening it here alone would let in a staff number that those five tables cannot hold, so the
  // six definitions have to change together. The single tag orders by number; a search by
  // salesname has no tag to use.
  return {"sales",
          {
              {"salesno", 'C', 10},
              {"salesname", 'C', 10},
          },
          {
              {"salesn", "salesno"},
          }};
}

// `addr`: address tree; shipped rows, never written by the program; 5 fields.
TableDef addrTable() {
  // Both serno and fatherno are five characters wide, so the number of a parent row fits unchanged
  // in its children. The areano here has three characters, while areano in ctm and sup has ten, so
  // the fields are not interchangeable. The lookup addr_sv selects by serno, for which this table
  // has no tag.
  return {"addr",
          {
              {"serno", 'C', 5},
              {"fatherno", 'C', 5},
              {"name", 'C', 16},
              {"areano", 'C', 3},
              {"type", 'C', 4},
          },
          {}};  // no index tag
}

// `ctm`: inventory customers; 108 fields.
TableDef ctmTable() {
  // Cut to ten characters, attention10 becomes attention1. That stays unique only because the
  // first field of the series is plain attention and the next is attention2; adding a field named
  // attention1 would make two stored names collide. The ctmno field is repeated at width ten in
  // outp, opitem, obitem, salc, sitem, outback and cashin, so its width is shared by eight tables.
  // Memo fields such as rem take four bytes in the row, which point to the text in a separate memo
  // file.
  return {"ctm",
          {
              {"ctmno", 'C', 10},
              {"ctmname", 'C', 50},
              {"shortname", 'C', 10},
              {"tel1", 'C', 20},
              {"tel2", 'C', 20},
              {"fax1", 'C', 20},
              {"fax2", 'C', 20},
              {"mobtel", 'C', 20},
              {"email", 'C', 50},
              {"addresss", 'C', 60},
              {"addresss2", 'C', 60},
              {"addresss3", 'C', 60},
              {"addressc", 'C', 60},
              {"addressr", 'C', 60},
              {"attention", 'C', 30},
              {"attention2", 'C', 30},
              {"attention3", 'C', 30},
              {"attention4", 'C', 30},
              {"attention5", 'C', 30},
              {"attention6", 'C', 30},
              {"attention7", 'C', 30},
              {"attention8", 'C', 30},
              {"attention9", 'C', 30},
              {"attention10", 'C', 30},  // long name: 11 characters
              {"president", 'C', 30},
              {"payment", 'C', 40},
              {"paytype", 'N', 1, 0},
              {"payday", 'N', 3, 0},
              {"idno", 'C', 8},
              {"debtday", 'N', 2, 0},
              {"credit", 'N', 10, 0},
              {"usecredit", 'N', 10, 0},
              {"debt", 'N', 14, 3},
              {"rem", 'M', 4},
              {"initdebt", 'N', 14, 3},
              {"discrate", 'N', 10, 4},
              {"areano", 'C', 10},
              {"salesno", 'C', 10},
              {"outside", 'N', 1, 0},
              {"placeno", 'C', 10},
              {"datadate", 'D', 8},
              {"kindno", 'C', 10},
              {"ctmkindno", 'N', 1, 0},
              {"ectmname", 'C', 50},
              {"abbrname", 'C', 10},
              {"contact1", 'C', 20},
              {"contact2", 'C', 20},
              {"contact3", 'C', 20},
              {"sendtel1", 'C', 20},
              {"sendtel2", 'C', 20},
              {"sendtel3", 'C', 20},
              {"addr1", 'C', 30},
              {"addr2", 'C', 30},
              {"addr3", 'C', 30},
              {"addr4", 'C', 30},
              {"basevalue", 'N', 10, 0},
              {"startdate", 'D', 8},
              {"curtype", 'C', 3},
              {"tbkname", 'M', 4},
              {"taccount", 'C', 20},
              {"cur_p", 'C', 3},
              {"prepay", 'N', 14, 4},
              {"dts", 'C', 12},
              {"website", 'C', 50},
              {"gradeno", 'C', 10},
              {"markno", 'C', 10},
              {"comeinno", 'C', 10},
              {"okrate", 'N', 14, 4},
              {"countryno", 'C', 10},
              {"seqno", 'C', 4},
              {"atel2", 'C', 20},
              {"atel3", 'C', 20},
              {"atel4", 'C', 20},
              {"atel5", 'C', 20},
              {"atel6", 'C', 20},
              {"atel7", 'C', 20},
              {"atel8", 'C', 20},
              {"atel9", 'C', 20},
              {"atel10", 'C', 20},
              {"aemail2", 'C', 50},
              {"aemail3", 'C', 50},
              {"aemail4", 'C', 50},
              {"aemail5", 'C', 50},
              {"aemail6", 'C', 50},
              {"aemail7", 'C', 50},
              {"aemail8", 'C', 50},
              {"aemail9", 'C', 50},
              {"aemail10", 'C', 50},
              {"taxmark", 'N', 1, 0},
              {"ctmtype", 'N', 1, 0},
              {"birthdate", 'D', 8},
              {"sex", 'N', 1, 0},
              {"enddate", 'D', 8},
              {"smark", 'N', 1, 0},
              {"srem", 'C', 40},
              {"cidno", 'C', 10},
              {"tax", 'N', 10, 0},
              {"ctmkname", 'C', 20},
              {"udcname1", 'C', 20},
              {"udcname2", 'C', 20},
              {"udcname3", 'C', 20},
              {"udcname4", 'C', 20},
              {"udcname5", 'C', 20},
              {"photo01", 'C', 50},
              {"photo02", 'C', 50},
              {"photo03", 'C', 50},
              {"photo04", 'C', 50},
              {"ctmnote", 'C', 50},
          },
          {
              {"ctmm", "ctmname"},
              {"ctmt", "tel1"},
              {"ctmid", "idno"},
              {"ctmad", "addressc"},
              {"ctmn", "ctmno"},
          }};
}

// `stock`: warehouses; 2 fields.
TableDef stockTable() {
  // The warehouse number stno has the same ten characters in dgoods, outp and outback. In dgoods
  // it is also the first part of a joined key, so a new width would move the place where the goods
  // number starts in that key and the tag would have to be rebuilt along with the tables.
  return {"stock",
          {
              {"stno", 'C', 10},
              {"stname", 'C', 20},
          },
          {
              {"stockn", "stno"},
          }};
}

// `goods`: goods master; 88 fields.
TableDef goodsTable() {
  // A numeric width counts the decimal point: N 14,4 leaves 14 - 1 - 4 = 9 places before the
  // point, and a minus sign takes one of them. N 13,3 also leaves nine. The scales are not
  // uniform: pdcost and pdcost1 keep three decimals where the other cost fields keep four, and
  // pquan has four decimals here but none in sitem, so a pquan of 2.5 cannot be carried to an
  // order line unrounded. The goodno width of twenty is shared with dgoods, opitem, obitem and
  // sitem.
  return {"goods",
          {
              {"goodno", 'C', 20},
              {"goodname", 'C', 40},
              {"spec", 'C', 40},
              {"quantity", 'N', 13, 3},
              {"safeqty", 'N', 13, 3},
              {"stocks", 'C', 15},
              {"listprice", 'N', 14, 4},
              {"cur_c", 'C', 3},
              {"cost", 'N', 14, 4},
              {"cur_s", 'C', 3},
              {"unit", 'C', 4},
              {"unitf", 'C', 4},
              {"supno", 'C', 10},
              {"kindno", 'C', 10},
              {"initqty", 'N', 13, 3},
              {"pquan", 'N', 10, 4},
              {"pquan1", 'N', 10, 4},
              {"punit1", 'C', 4},
              {"pquan2", 'N', 10, 4},
              {"punit2", 'C', 4},
              {"desc1", 'M', 4},
              {"desc2", 'M', 4},
              {"lastout", 'D', 8},
              {"lastin", 'D', 8},
              {"rem", 'M', 4},
              {"nw", 'N', 8, 3},
              {"gw", 'N', 8, 3},
              {"gwunit", 'C', 4},
              {"gweight", 'N', 8, 3},
              {"meas", 'N', 8, 3},
              {"photopath", 'C', 50},
              {"discrate", 'N', 10, 4},
              {"listprice1", 'N', 14, 4},
              {"listprice2", 'N', 14, 4},
              {"listprice3", 'N', 14, 4},
              {"listprice4", 'N', 14, 4},
              {"listprice5", 'N', 14, 4},
              {"sgoodno", 'C', 30},
              {"gbarcode", 'C', 25},
              {"poday", 'N', 10, 0},
              {"poqty", 'N', 13, 3},
              {"lowqty", 'N', 13, 3},
              {"upqty", 'N', 13, 3},
              {"lastpri", 'N', 14, 4},
              {"lastcost", 'N', 14, 4},
              {"artcost", 'N', 14, 4},
              {"mancost", 'N', 14, 4},
              {"manucost", 'N', 14, 4},
              {"oemcost", 'N', 14, 4},
              {"levelman", 'N', 14, 4},
              {"levelmau", 'N', 14, 4},
              {"leveloem", 'N', 14, 4},
              {"model", 'C', 10},
              {"size1", 'C', 10},
              {"mark1", 'C', 10},
              {"cur_li", 'C', 3},
              {"cur_lc", 'C', 3},
              {"totcost", 'N', 14, 4},
              {"totlevel", 'N', 14, 4},
              {"grate", 'N', 10, 4},
              {"packing", 'C', 40},
              {"dts", 'C', 12},
              {"datadate", 'D', 8},
              {"measunit", 'N', 10, 4},
              {"scost", 'N', 14, 4},
              {"pkqty", 'N', 13, 4},
              {"stopmark", 'N', 1, 0},
              {"desc11", 'M', 4},
              {"desc12", 'M', 4},
              {"packing2", 'C', 40},
              {"pdcost", 'N', 14, 3},
              {"pdcost1", 'N', 14, 3},
              {"udcname1", 'C', 20},
              {"udcname2", 'C', 20},
              {"udcname3", 'C', 20},
              {"udcname4", 'C', 20},
              {"udcname5", 'C', 20},
              {"udcname6", 'C', 20},
              {"udcname7", 'C', 20},
              {"udcname8", 'C', 20},
              {"udcname9", 'C', 20},
              {"udcname10", 'C', 20},
              {"udcname11", 'C', 20},
              {"udcname12", 'C', 20},
              {"udcname13", 'C', 20},
              {"udcname14", 'C', 20},
              {"udcname15", 'C', 20},
              {"rgoodno", 'C', 20},
          },
          {
              {"goodn", "goodno"},
              {"goodna", "goodname"},
          }};
}

// `sup`: suppliers; 54 fields.
TableDef supTable() {
  // Many names match ctm, but the widths do not: addresss, addressc and addressr have 50
  // characters here and 60 there, and the attention fields have 20 against 30. Code that treats
  // customers and suppliers alike must take the width from the table in hand, or text that fits
  // one is cut in the other. Character fields of a table file end at 254, which leaves mainprd, at
  // 250, almost no room to grow. Tags exist for supno and idno, none for supname.
  return {"sup",
          {
              {"supno", 'C', 10},
              {"supname", 'C', 50},
              {"shortname", 'C', 10},
              {"tel1", 'C', 20},
              {"tel2", 'C', 20},
              {"fax1", 'C', 20},
              {"fax2", 'C', 20},
              {"mobtel", 'C', 20},
              {"email", 'C', 50},
              {"addresss", 'C', 50},
              {"addressc", 'C', 50},
              {"addressr", 'C', 50},
              {"attention", 'C', 20},
              {"attention2", 'C', 20},
              {"attention3", 'C', 20},
              {"attention4", 'C', 20},
              {"president", 'C', 20},
              {"payment", 'C', 40},
              {"idno", 'C', 8},
              {"credit", 'N', 10, 0},
              {"debt", 'N', 14, 3},
              {"rem", 'M', 4},
              {"initdebt", 'N', 14, 3},
              {"areano", 'C', 10},
              {"salesno", 'C', 10},
              {"paytype", 'N', 1, 0},
              {"payday", 'N', 3, 0},
              {"debtday", 'N', 2, 0},
              {"sterm", 'C', 60},
              {"shipment", 'C', 60},
              {"lcbank", 'C', 200},
              {"ttbank", 'C', 200},
              {"mainprd", 'C', 250},
              {"countryno", 'C', 10},
              {"for1", 'C', 200},
              {"esupname", 'C', 50},
              {"abbrname", 'C', 10},
              {"addr1", 'C', 30},
              {"addr2", 'C', 30},
              {"addr3", 'C', 30},
              {"addr4", 'C', 30},
              {"curtype", 'C', 3},
              {"datadate", 'D', 8},
              {"dts", 'C', 12},
              {"rem1", 'C', 50},
              {"rem2", 'C', 50},
              {"prepay", 'N', 14, 4},
              {"discrate", 'N', 10, 4},
              {"udcname1", 'C', 20},
              {"udcname2", 'C', 20},
              {"udcname3", 'C', 20},
              {"udcname4", 'C', 20},
              {"udcname5", 'C', 20},
              {"taxmark", 'N', 1, 0},
          },
          {
              {"supn", "supno"},
              {"supid", "idno"},
          }};
}

// `dgoods`: stock per warehouse; 3 fields.
TableDef dgoodsTable() {
  // Character fields keep their trailing blanks, so stno+goodno is a fixed key of 10 + 20 = 30
  // characters: a warehouse "A1" is followed by eight blanks before the goods number starts at
  // position 11. A search with the joined key has to pad stno to ten in the same way. The tag
  // serves one warehouse, or one item in it; finding an item across warehouses needs dgoodsn,
  // because goodno does not lead the first key. The entry declares no uniqueness for the pair, so
  // whoever adds rows must look for an existing one first.
  return {"dgoods",
          {
              {"stno", 'C', 10},
              {"goodno", 'C', 20},
              {"quantity", 'N', 13, 3},
          },
          {
              {"dgoodsg", "stno+goodno"},
              {"dgoodsn", "goodno"},
          }};
}

// `outp`: deliveries (sales documents); 53 fields.
TableDef outpTable() {
  // The amounts do not share one range. With the point counted, tamount at N 14,3 has ten places
  // before the point and unpay at N 13,3 has nine, so 1,000,000,000.000 fits the first but not the
  // second at its full scale. Fields such as oamount and cashpay, at N 14,4, have nine places and
  // one more decimal, so copying from them into moneypay or amount drops the fourth decimal. The
  // tags cover date, delivery number and recpno; selecting by ctmno has no tag here.
  return {"outp",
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
              {"remark", 'C', 50},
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
              {"payment", 'C', 30},
              {"rpmonth", 'C', 6},
              {"tradetime", 'C', 5},
              {"schno", 'C', 10},
              {"machno", 'C', 10},
              {"idno", 'C', 10},
              {"cashamount", 'N', 14, 4},
              {"cashpay", 'N', 14, 4},
              {"retcash", 'N', 14, 4},
              {"samt", 'N', 14, 4},
              {"epamt", 'N', 14, 4},
              {"damt", 'N', 14, 4},
              {"edamt", 'N', 14, 4},
              {"crdno", 'C', 20},
              {"pcardno", 'C', 20},
              {"crdpay", 'N', 14, 4},
              {"ckpay", 'N', 14, 4},
              {"billpay", 'N', 14, 4},
              {"pcardpay", 'N', 14, 4},
              {"debtamt", 'N', 14, 4},
              {"cardtype", 'C', 10},
              {"tkindno", 'C', 10},
              {"prepay", 'N', 14, 4},
              {"paydate", 'D', 8},
          },
          {
              {"outpd", "tradedate"},
              {"outpn", "tradeno"},
              {"outpr", "recpno"},
          }};
}

// `opitem`: delivery lines; 31 fields.
TableDef opitemTable() {
  return {"opitem",
          {
              {"tradeno", 'C', 10},
              {"salcno", 'C', 10},
              {"ctmno", 'C', 10},
              {"line_no", 'N', 5, 0},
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
              {"rem", 'C', 20},
              {"osaleprice", 'N', 14, 4},
              {"gcost", 'N', 14, 4},
              {"smark", 'N', 1, 0},
              {"ctmgno", 'C', 20},
              {"gmark", 'C', 1},
              {"exrate", 'N', 10, 4},
              {"curtype", 'C', 3},
              {"shipdate", 'D', 8},
              {"recpno", 'C', 10},
              {"goodno2", 'C', 20},
              {"goodno3", 'C', 20},
          },
          {
              {"opitemn", "tradeno+goodno"},
              {"opitemng", "tradeno+STR(line_no,5,0)"},
          }};
}

// `ctmkind`: customer kinds; 2 fields.
TableDef ctmkindTable() {
  // The key is the number itself and not text, so 2 comes before 10 without STR. One decimal is
  // kept, which leaves three places before the point, up to 999.9, and lets a kind numbered 2.5
  // stand between 2 and 3. The view ctmkind_v also identifies its rows by this field, so
  // renumbering a kind changes the value by which the row is found. The ctmkname width of twenty
  // equals that of ctmkname in ctm.
  return {"ctmkind",
          {
              {"line_no", 'N', 5, 1},
              {"ctmkname", 'C', 20},
          },
          {
              {"ctmkindn", "line_no"},
          }};
}

// `obitem`: return lines; 24 fields.
TableDef obitemTable() {
  // Unlike opitem, line_no has a decimal here, so different lines can give one key: 3.0 and 3.4 of
  // the same return both end in four blanks and "3". A search through obitemng therefore finds a
  // group of candidates, and the caller must compare line_no itself to pick the row. The largest
  // value, 999.9, rounds to 1000 and still fits the five places. The other tag holds tradeno
  // alone, not tradeno+goodno as in opitem, so the lines of a return come out in no goods order.
  return {"obitem",
          {
              {"tradeno", 'C', 10},
              {"salcno", 'C', 10},
              {"ctmno", 'C', 10},
              {"line_no", 'N', 5, 1},
              {"tradedate", 'D', 8},
              {"goodno", 'C', 20},
              {"saleprice", 'N', 14, 4},
              {"tradeqty", 'N', 13, 3},
              {"pquan1", 'N', 10, 4},
              {"pquan2", 'N', 10, 4},
              {"pqty1", 'N', 13, 3},
              {"pqty2", 'N', 13, 3},
              {"pqty4", 'N', 13, 3},
              {"punit1", 'C', 4},
              {"punit2", 'C', 4},
              {"unit", 'C', 4},
              {"cost", 'N', 14, 4},
              {"curtype", 'C', 3},
              {"gmark", 'C', 1},
              {"exrate", 'N', 10, 4},
              {"recpno", 'C', 10},
              {"saleprice2", 'N', 14, 4},
              {"discrate", 'N', 10, 4},
              {"rem", 'C', 20},
          },
          {
              {"obitemn", "tradeno"},
              {"obitemng", "tradeno+STR(line_no,5,0)"},
          }};
}

// `salc`: sales orders; 64 fields.
TableDef salcTable() {
  // Text copied along the chain of documents meets different widths. The payment field has 40
  // characters in ctm, 50 here and 30 in outp, so customer terms always fit the order but may be
  // cut on the delivery; addresss shrinks from 60 in ctm to 40 here. Both rem and remark are memo
  // fields in this table, while remark in outp is plain text of 50. Besides the order number, the
  // tag salcc finds an order by ctmpo; ctmno and datadate have no tag.
  return {"salc",
          {
              {"salcno", 'C', 10},
              {"datadate", 'D', 8},
              {"ctmno", 'C', 10},
              {"taxmark", 'N', 1, 0},
              {"tamount", 'N', 14, 3},
              {"tax", 'N', 10, 0},
              {"rem", 'M', 4},
              {"salesno", 'C', 10},
              {"payment", 'C', 50},
              {"amount", 'N', 14, 3},
              {"discrate", 'N', 10, 4},
              {"contacter", 'C', 30},
              {"buyno", 'C', 15},
              {"curtype", 'C', 3},
              {"exrate", 'N', 10, 4},
              {"priterm", 'C', 50},
              {"shipway", 'C', 20},
              {"ordtype", 'C', 10},
              {"commission", 'N', 10, 4},
              {"loadport", 'C', 20},
              {"destport", 'C', 20},
              {"agentno", 'C', 10},
              {"installer", 'C', 10},
              {"remark", 'M', 4},
              {"indate", 'D', 8},
              {"shipmark", 'C', 250},
              {"quotno", 'C', 10},
              {"shipto", 'C', 20},
              {"shipfrom", 'C', 20},
              {"prepay", 'N', 14, 4},
              {"dts", 'C', 12},
              {"titleno", 'C', 10},
              {"ctmpo", 'C', 30},
              {"photopath", 'C', 30},
              {"oamount", 'N', 14, 4},
              {"aitem1", 'C', 40},
              {"aitem2", 'C', 40},
              {"aitem3", 'C', 40},
              {"amt1", 'N', 14, 4},
              {"amt2", 'N', 14, 4},
              {"amt3", 'N', 14, 4},
              {"pitem1", 'C', 40},
              {"pitem2", 'C', 40},
              {"pitem3", 'C', 40},
              {"pamt1", 'N', 14, 4},
              {"pamt2", 'N', 14, 4},
              {"pamt3", 'N', 14, 4},
              {"chaamt", 'N', 14, 4},
              {"moneypay", 'N', 14, 4},
              {"unpay", 'N', 14, 4},
              {"clspremark", 'C', 1},
              {"clsmark", 'C', 1},
              {"nwunit", 'C', 6},
              {"measunit", 'C', 6},
              {"nwrate", 'N', 10, 5},
              {"measrate", 'N', 10, 5},
              {"signo", 'C', 2},
              {"addresss", 'C', 40},
              {"udfkey1", 'C', 20},
              {"udfkey2", 'C', 20},
              {"udfkey3", 'C', 20},
              {"udfkey4", 'C', 20},
              {"udfkey5", 'C', 20},
              {"udfkey6", 'C', 20},
          },
          {
              {"salcn", "salcno"},
              {"salcc", "ctmpo"},
          }};
}

// `sitem`: order lines; 105 fields.
TableDef sitemTable() {
  // The layout is thirty single fields followed by five groups of fifteen: gcolor, gqty, ctmgno,
  // gnote and ctnno, so 30 + 5 * 15 = 105. Fields with the same ending belong to one slot, so a
  // slot added to one group needs its partners in the other four. The three keys extend each
  // other, with 10, 30 and 38 characters, from the order to its goods to the ship date. An empty
  // shipdate gives eight blanks and so sorts before the dated lines of the same item. No tag
  // contains line_no, so a reader that wants line order must sort.
  return {"sitem",
          {
              {"salcno", 'C', 10},
              {"datadate", 'D', 8},
              {"ctmno", 'C', 10},
              {"goodno", 'C', 20},
              {"shipdate", 'D', 8},
              {"tradeqty", 'N', 13, 3},
              {"saleprice", 'N', 14, 4},
              {"shipqty", 'N', 13, 3},
              {"clsmark", 'C', 1},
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
              {"curtype", 'C', 3},
              {"desc2", 'M', 4},
              {"packing", 'C', 40},
              {"cost", 'N', 14, 4},
              {"line_no", 'N', 5, 1},
              {"poqty", 'N', 13, 3},
              {"exrate", 'N', 10, 4},
              {"pquan", 'N', 7, 0},
              {"nw", 'N', 8, 3},
              {"gw", 'N', 8, 3},
              {"meas", 'N', 8, 3},
              {"gcolor1", 'C', 20},
              {"gcolor2", 'C', 20},
              {"gcolor3", 'C', 20},
              {"gcolor4", 'C', 20},
              {"gcolor5", 'C', 20},
              {"gcolor6", 'C', 20},
              {"gcolor7", 'C', 20},
              {"gcolor8", 'C', 20},
              {"gcolor9", 'C', 20},
              {"gcolor10", 'C', 20},
              {"gcolor11", 'C', 20},
              {"gcolor12", 'C', 20},
              {"gcolor13", 'C', 20},
              {"gcolor14", 'C', 20},
              {"gcolor15", 'C', 20},
              {"gqty1", 'N', 13, 3},
              {"gqty2", 'N', 13, 3},
              {"gqty3", 'N', 13, 3},
              {"gqty4", 'N', 13, 3},
              {"gqty5", 'N', 13, 3},
              {"gqty6", 'N', 13, 3},
              {"gqty7", 'N', 13, 3},
              {"gqty8", 'N', 13, 3},
              {"gqty9", 'N', 13, 3},
              {"gqty10", 'N', 13, 3},
              {"gqty11", 'N', 13, 3},
              {"gqty12", 'N', 13, 3},
              {"gqty13", 'N', 13, 3},
              {"gqty14", 'N', 13, 3},
              {"gqty15", 'N', 13, 3},
              {"ctmgno1", 'C', 20},
              {"ctmgno2", 'C', 20},
              {"ctmgno3", 'C', 20},
              {"ctmgno4", 'C', 20},
              {"ctmgno5", 'C', 20},
              {"ctmgno6", 'C', 20},
              {"ctmgno7", 'C', 20},
              {"ctmgno8", 'C', 20},
              {"ctmgno9", 'C', 20},
              {"ctmgno10", 'C', 20},
              {"ctmgno11", 'C', 20},
              {"ctmgno12", 'C', 20},
              {"ctmgno13", 'C', 20},
              {"ctmgno14", 'C', 20},
              {"ctmgno15", 'C', 20},
              {"gnote1", 'C', 40},
              {"gnote2", 'C', 40},
              {"gnote3", 'C', 40},
              {"gnote4", 'C', 40},
              {"gnote5", 'C', 40},
              {"gnote6", 'C', 40},
              {"gnote7", 'C', 40},
              {"gnote8", 'C', 40},
              {"gnote9", 'C', 40},
              {"gnote10", 'C', 40},
              {"gnote11", 'C', 40},
              {"gnote12", 'C', 40},
              {"gnote13", 'C', 40},
              {"gnote14", 'C', 40},
              {"gnote15", 'C', 40},
              {"ctnno1", 'C', 10},
              {"ctnno2", 'C', 10},
              {"ctnno3", 'C', 10},
              {"ctnno4", 'C', 10},
              {"ctnno5", 'C', 10},
              {"ctnno6", 'C', 10},
              {"ctnno7", 'C', 10},
              {"ctnno8", 'C', 10},
              {"ctnno9", 'C', 10},
              {"ctnno10", 'C', 10},
              {"ctnno11", 'C', 10},
              {"ctnno12", 'C', 10},
              {"ctnno13", 'C', 10},
              {"ctnno14", 'C', 10},
              {"ctnno15", 'C', 10},
          },
          {
              {"sitemn", "salcno"},
              {"sitemng", "salcno+goodno"},
              {"sitemngp", "salcno+goodno+DTOS(shipdate)"},
          }};
}

// `outback`: sales returns; 28 fields.
TableDef outbackTable() {
  // A return has its own number in tradeno and a second number of the same width in otradeno. Its
  // lines are found in obitem by tradeno, which leads both tags there. Although the layout
  // resembles outp, the two are not interchangeable: discrate, payment and the card and cheque
  // amounts are absent here, and paymark exists only here. There is also no tag on recpno, which
  // outp has, so a search by that number must read the rows. As in outp, unpay has one place fewer
  // before the point than tamount.
  return {"outback",
          {
              {"tradeno", 'C', 10},
              {"otradeno", 'C', 10},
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
              {"remark", 'C', 50},
              {"monthsec", 'C', 4},
              {"sendtype", 'C', 12},
              {"paymark", 'N', 1, 0},
              {"accno", 'C', 10},
              {"curtype", 'C', 3},
              {"exrate", 'N', 10, 4},
              {"tkindno", 'C', 10},
              {"paydate", 'D', 8},
          },
          {
              {"outbd", "tradedate"},
              {"outbn", "tradeno"},
          }};
}

// `cashin`: receipts; 14 fields.
TableDef cashinTable() {
  // The amounts keep four decimals, one more than moneypay, tpay and tdis in outp and outback, so
  // a sum moved from a receipt to those fields has to be rounded to three. The remark is a memo
  // here, not the 50 characters it has on deliveries and returns. Its number cashino is the link
  // to cashtra and cashtrb, whose fields of that name must stay as wide as this one, ten
  // characters.
  return {"cashin",
          {
              {"cashino", 'C', 10},
              {"datadate", 'D', 8},
              {"ctmno", 'C', 10},
              {"monthsec", 'C', 4},
              {"cashpay", 'N', 14, 4},
              {"checkpay", 'N', 14, 4},
              {"dispay", 'N', 14, 4},
              {"totpay", 'N', 14, 4},
              {"curtype", 'C', 3},
              {"prepay", 'N', 14, 4},
              {"backpay", 'N', 14, 4},
              {"remark", 'M', 4},
              {"accno", 'C', 10},
              {"exrate", 'N', 10, 4},
          },
          {
              {"cashind", "datadate"},
              {"cashinn", "cashino"},
          }};
}

// `cashtra`: settlement of deliveries by a receipt; 4 fields.
TableDef cashtraTable() {
  // One receipt may settle several deliveries, so cashino repeats from row to row and the tag
  // leads to a group, not to a single row. The opposite question, which receipts settled a given
  // delivery, goes by tradeno and has no tag. The fields tpay and tdis have four decimals here and
  // three in outp: 10.1234 can be stored in this table but only 10.123 there, so totals compared
  // between the two must first be rounded alike.
  return {"cashtra",
          {
              {"cashino", 'C', 10},
              {"tradeno", 'C', 10},
              {"tpay", 'N', 14, 4},
              {"tdis", 'N', 14, 4},
          },
          {
              {"cashtran", "cashino"},
          }};
}

// `cashtrb`: settlement of returns by a receipt; 3 fields.
TableDef cashtrbTable() {
  // Unlike cashtra, these rows carry no amounts, only a logical mark, so a sum for the return has
  // to be read from outback through tradeno. The tag again covers just the receipt side: rows are
  // reached from cashino, and a search by tradeno reads the table.
  return {"cashtrb",
          {
              {"cashino", 'C', 10},
              {"tradeno", 'C', 10},
              {"cashmark", 'L', 1},
          },
          {
              {"cashtrbn", "cashino"},
          }};
}

// `seqno`: document counters; one row; 25 fields.
TableDef seqnoTable() {
  // The counters are text of ten characters, the same width as the document numbers tradeno,
  // salcno, cashino and recpno, so a value can be copied over as it stands. Being text, a counter
  // must be converted to be increased and written back with the same padding, since "10" compares
  // lower than "9". With a single row there is nothing for a tag to order. Whoever draws a number
  // has to hold that row from reading until writing, or two users could receive the same one.
  return {"seqno",
          {
              {"outseqno", 'C', 10},
              {"ocashseqno", 'C', 10},
              {"inpseqno", 'C', 10},
              {"icashseqno", 'C', 10},
              {"ordseqno", 'C', 10},
              {"poseqno", 'C', 10},
              {"quoseqno", 'C', 10},
              {"transeqno", 'C', 10},
              {"stranseqno", 'C', 10},
              {"borroseqno", 'C', 10},
              {"outbseqno", 'C', 10},
              {"inpbseqno", 'C', 10},
              {"retseqno", 'C', 10},
              {"chaseqno", 'C', 10},
              {"chkstockno", 'C', 10},
              {"bmgseqno", 'C', 10},
              {"reqseqno", 'C', 10},
              {"smopseqno", 'C', 10},
              {"ctmpseqno", 'C', 10},
              {"inseqno", 'C', 10},
              {"ppseqno", 'C', 10},
              {"tcashseqno", 'C', 10},
              {"bmcseqno", 'C', 10},
              {"instockno", 'C', 10},
              {"recpseqno", 'C', 10},
          },
          {}};  // no index tag
}

// `sseqno`: order counter of one period; one row per period; 1 field.
TableDef sseqnoTable() {
  // There is no field for the period, so the only thing that tells one row from another is the
  // text in seqno itself; a change to how that text is built also changes how the row of a period
  // is found. The field shares its name with the table seqno and with a field of four characters
  // in ctm, so statements that join them need the table name in front.
  return {"sseqno",
          {
              {"seqno", 'C', 10},
          },
          {}};  // no index tag
}
// The lookup views list their table from the key value that the lookup
// window passes in onwards, compared as text; an empty key selects every row.
constexpr std::string_view kKey = "pkeyvalue";

// The four lookups of the inventory database that name no table to update:
// `Tables` is empty and every field is marked read-only.  The base table
// still gives the rows and each field's `UpdateName`.
kv::ViewSpec untabledLookup(std::string_view name, std::string_view tables,
                            std::vector<kv::ViewFieldSpec> fields,
                            std::string_view key) {
  // The key field is used twice, in the condition and in the list after it, so passing one name
  // keeps the two in step. The condition is a lower bound and not a match: with rows A1, B2 and
  // C3, the value "B" lists B2 and C3. A caller that wants one exact row must still compare the
  // key. The closing false marks the fields read-only, in line with the false that the callers
  // give to fieldList.
  kv::ViewSpec v = readOnlyView(name, tables, std::move(fields),
                                {atOrAfterParameter(key, kKey)}, {key}, false);
  // This has to follow the call above, which needs the real table name to build the row source and
  // the update names. Passing an empty name in at the start would lose those as well; clearing it
  // on the finished spec removes only the target for updates.
  v.tables = {};
  return v;
}

// Builds the nine views in creation order. Those ending in _v are edited and name their base table
// as update target; those ending in _sv serve lookups and take the parameter pkeyvalue. Three
// entries, sales_v, addr_sv and stock_v, pass an empty field list and leave the columns to the
// builder. Table and field names are plain strings here, so renaming a field in a table function
// still compiles and leaves the view pointing at the old name; change both together. The prefix
// yq! must likewise match the database name given in makeYq.
std::vector<kv::ViewSpec> yqViews() {
  return {
      editView("sales_v", "yq!sales", {}, {}, {"salesno"}, {"salesno"}),
      // Both fields of `kind`, each as wide as the table's.
      editView("kind_v", "yq!kind", fieldList({"kindno", "line_no"}), {},
               {"line_no"}, {"kindno"}),
      untabledLookup("addr_sv", "yq!addr", {}, "serno"),
      untabledLookup("ctm_sv", "yq!ctm",
                     fieldList({"ctmno", "ctmname", "outside"}, false), "ctmno"),
      editView("stock_v", "yq!stock", {}, {}, {"stno"}, {"stno"}),
      untabledLookup("goods_sv", "yq!goods",
                     fieldList({"goodno", "goodname", "spec", "quantity", "unit"},
                               false),
                     "goodno"),
      untabledLookup("sup_sv", "yq!sup", fieldList({"supno", "supname"}, false),
                     "supno"),
      editView("ctmkind_v", "yq!ctmkind", fieldList({"line_no", "ctmkname"}), {},
               {"line_no"}, {"line_no"}),
      // The staff lookup names its base table and keeps its fields marked
      // updatable, but writes nothing back.
      readOnlyView("sales_sv", "yq!sales", fieldList({"salesno", "salesname"}),
                   {atOrAfterParameter("salesno", kKey)}, {"salesno"}, true),
  };
}

// Joins the parts into one definition. Position in the list is what sets the creation order, so
// ctmkind stands eleventh, between opitem and obitem, and not beside ctm. The views form a
// separate member because they refer to the tables by name. A new table needs both its own
// function and a call in this list; without the call it is not part of the catalogue.
DatabaseDef makeYq() {
  return {"yq",
          {kindTable(), salesTable(), addrTable(), ctmTable(), stockTable(),
           goodsTable(), supTable(), dgoodsTable(), outpTable(), opitemTable(),
           ctmkindTable(), obitemTable(), salcTable(), sitemTable(),
           outbackTable(), cashinTable(), cashtraTable(), cashtrbTable(),
           seqnoTable(), sseqnoTable()},
          yqViews()};
}

}  // namespace

// The only function here that other source files can call, since the rest sits in the unnamed
// namespace. Callers get a reference to one shared, constant definition, so they may keep the
// reference but must copy the definition to alter it.
const DatabaseDef& yqCatalog() {
  // Built on the first call and kept until the program ends. The language makes this
  // initialisation safe when several threads arrive at once: one builds, the others wait. If
  // building throws, for instance for lack of memory, the object counts as not initialised and the
  // next call tries again. Building on demand also lets initialisers of globals in other source
  // files call this function, whatever order they run in.
  static const DatabaseDef db = makeYq();
  return db;
}

}  // namespace kv::schema
