// The named positions of the settings strings that the program reads.
//
// A setting is a stretch of one settings string: its string number, its first
// position (1-based, in bytes) and its length.  read() gives the stretch as
// stored; the helpers below it turn the switches that several layers test
// into plain answers, so that the comparison ("1", "!", "0") is written once.
#pragma once

#include <string>

#include "shell/runtime_context.h"

namespace kv::shell {

struct MarkPos {
  char string;  // '1' .. '9', '0'
  int pos;
  int len;
};

namespace mark {
// String 1.
inline constexpr MarkPos kRemoteNeighbour{'1', 21, 1};  // "2": MAX/MIN neighbour queries
inline constexpr MarkPos kRenumberLines{'1', 26, 1};    // "0": renumber item lines after a removal
inline constexpr MarkPos kHideBrowse{'1', 29, 1};       // "!": navigator hides its browse button
inline constexpr MarkPos kDateOrder{'1', 31, 1};        // "0".."3": date order
inline constexpr MarkPos kStatusBar{'1', 38, 1};        // "1": status bar shown
inline constexpr MarkPos kCloseAllFiles{'1', 39, 1};    // "1": shut-down closes every file at once
inline constexpr MarkPos kRights{'1', 40, 1};           // "1": login and rights in force
inline constexpr MarkPos kListRows{'1', 55, 3};         // rows per spreadsheet-list page; 0/blank: 60
inline constexpr MarkPos kReportFileOutput{'1', 58, 1};
inline constexpr MarkPos kPrinterChoice{'1', 60, 1};
inline constexpr MarkPos kLookupByQuery{'1', 61, 1};
inline constexpr MarkPos kNullBlank{'1', 62, 1};        // "0": null values display blank
inline constexpr MarkPos kFailedSave{'1', 64, 1};
inline constexpr MarkPos kKeepItemsOnDelete{'1', 76, 1};
inline constexpr MarkPos kListVisible{'1', 77, 1};
inline constexpr MarkPos kAskPageRange{'1', 78, 1};     // "1": xReport asks for a page range
inline constexpr MarkPos kUpperCodes{'1', 80, 1};
inline constexpr MarkPos kRemoteTries{'1', 81, 3};      // 0/blank: 20
inline constexpr MarkPos kPageSetupDialog{'1', 85, 1};
inline constexpr MarkPos kPrinterIntoLayout{'1', 92, 1};
inline constexpr MarkPos kRemoteLookupTries{'1', 101, 3};
inline constexpr MarkPos kLog{'1', 104, 1};             // "1" on, "0" off, other: form rows only
inline constexpr MarkPos kPhrasePicker{'1', 106, 1};
inline constexpr MarkPos kShowMarkChanges{'1', 107, 1}; // "!": chksysMark "COMP" shows its text
inline constexpr MarkPos kHideExport{'1', 108, 1};
inline constexpr MarkPos kQtyDecimals{'1', 241, 1};
inline constexpr MarkPos kPriceDecimals{'1', 242, 1};
inline constexpr MarkPos kAmountDecimals{'1', 243, 1};
inline constexpr MarkPos kTicketNoMode{'1', 244, 1};
inline constexpr MarkPos kTicketNoHead{'1', 245, 1};
inline constexpr MarkPos kLink{'1', 246, 1};            // "1": linked to the inventory product
inline constexpr MarkPos kLinkFolder{'1', 247, 30};     // folder of the linked product
inline constexpr MarkPos kGoodsQtyMask{'1', 250, 1};    // characters 4 and 5 of the link folder
inline constexpr MarkPos kGoodsPriceMask{'1', 251, 1};
inline constexpr MarkPos kOrderNoMode{'1', 277, 1};
inline constexpr MarkPos kOrderNoHead{'1', 278, 1};
inline constexpr MarkPos kProfitWithReturns{'1', 279, 1};
inline constexpr MarkPos kStatsWithTax{'1', 280, 1};
inline constexpr MarkPos kCustomerNoMode{'1', 281, 1};
inline constexpr MarkPos kCustomerNoHead{'1', 282, 1};
inline constexpr MarkPos kAppointmentDays{'1', 283, 3};
inline constexpr MarkPos kHideAddCustomer{'1', 286, 1};
inline constexpr MarkPos kCostFromAverage{'1', 287, 1};
inline constexpr MarkPos kCostColumn{'1', 288, 1};
inline constexpr MarkPos kWarnBelowCost{'1', 289, 1};
inline constexpr MarkPos kMinMarginPercent{'1', 290, 5};
inline constexpr MarkPos kQuickCustomerChecks{'1', 295, 1};
inline constexpr MarkPos kCostEditable{'1', 296, 1};
// String 2.
inline constexpr MarkPos kDataGroups{'2', 1, 1};        // "1": data groups on
inline constexpr MarkPos kGoodsPictureStretch{'2', 153, 1};
// String 9.
inline constexpr MarkPos kReorganised{'9', 1, 1};       // "!": the one-time ticket reorganisation ran

// Caption (8 bytes) and switch (1 byte) of goods user field Cn, n = 1..15.
MarkPos goodsFieldCaption(int n);
MarkPos goodsFieldShown(int n);
}  // namespace mark

// The stretch as stored (see SavedSettings::getmark for short strings).
std::string read(const SavedSettings& s, MarkPos p);
void write(SavedSettings& s, MarkPos p, std::string_view value);  // cut or blank-padded to p.len
bool is(const SavedSettings& s, MarkPos p, std::string_view value);

// Switches several layers test.
// Login and rights in force for the run: fixed by start-up from position 40
// (RuntimeContext::rightsAtStart); where no start-up ran, position 40 "1".
inline bool rightsInForce(const RuntimeContext& ctx) {
  return ctx.rightsAtStart ? *ctx.rightsAtStart : is(ctx, mark::kRights, "1");
}
// The cost figures (the goods form's cost boxes, the goods browse's and the
// MORE window's cost columns, the goods print's cost report types) are hidden
// when rights are in force and the logged-in user's cost switch
// `_xnCostmark` (usermark.costmark, set at login) is 0.
inline bool costBoxesShown(const RuntimeContext& ctx) { return !(rightsInForce(ctx) && ctx._xnCostmark == 0); }
inline bool loggingOn(const SavedSettings& s) { return is(s, mark::kLog, "1"); }
inline bool loggingOff(const SavedSettings& s) { return is(s, mark::kLog, "0"); }
inline bool linked(const SavedSettings& s) { return is(s, mark::kLink, "1"); }
inline bool dataGroupsOn(const SavedSettings& s) { return is(s, mark::kDataGroups, "1"); }
inline bool reorganised(const SavedSettings& s) { return is(s, mark::kReorganised, "!"); }
// A fresh installation's option positions: each blank option position of
// the settings form that has an option acting as a blank does is given that
// option's digit (40 "0" no login, 244 and 281 "1" numbers typed by the
// user, 277 "3" month numbers for orders, 287 "1" standard cost, 241..243
// "0" decimals, and "0" for the switches a blank leaves off), so the form
// shows what is in force.  Positions whose blank acts as none of their
// options do (31 year.month.day with Gregorian years in numbers, 104 form
// rows only, 288 cost column without its total, 296 cost read-only and filled
// while 0) stay blank.  Positions that hold a value are left alone.  Returns
// whether anything was written.
bool fillFreshOptions(SavedSettings& s);

// The linked product's folder, trimmed (stored bytes).
std::string linkFolder(const SavedSettings& s);
// A decimals position ("0".."4") as a number; anything else counts 0.
int decimalsAt(const SavedSettings& s, MarkPos p);
// A numeric stretch ("  3", "20") as a whole number; blank or not a number: 0.
int numberAt(const SavedSettings& s, MarkPos p);

}  // namespace kv::shell
