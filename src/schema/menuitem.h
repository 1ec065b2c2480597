// The shipped list of menu functions `menuitem`: one row per form item of the
// main menu bar, from which the users form makes each user's rights rows.  No
// builder makes this table and the program only reads it; a new installation
// gets it written from the rows below.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "schema/catalog.h"

namespace kv::schema {

// One function of the menu.  `funno`, `funname`, `rem`, `menucol` and
// `menurow` are the table's fields; `form` names the form the menu item
// opens and is not stored.
struct MenuItemRow {
  std::string_view funno;    // "PP-BB": pad and bar, two digits each
  std::string_view funname;  // the item's caption (UTF-8 here; stored as Big5)
  std::string_view rem;      // special note; blank in the shipped list
  int menucol;               // the pad, 1 to 8
  int menurow;               // the bar within the pad
  std::string_view form;
};

// The layout of `menuitem`: the fields the rights rows take over by name,
// with the types of their namesakes in `useritem`.  No tag: the list is read
// in its stored order.
const TableDef& menuitemTable();

// The rows in menu order: pad by pad, each pad's items from the top.
std::span<const MenuItemRow> menuitemRows();

// `funno` of a menu position: pad and bar with two digits each, joined by
// the separator "-" ("01-02" for the ticket form).
std::string menuFunno(int pad, int bar);

}  // namespace kv::schema
