// The customer master form's rules (`qzctm`), apart from its window: the
// tables of its workspace, the starting values of a new customer, the
// number shown while adding and taken at the save, the duplicate warnings
// against the other customers, where the form opens and where it stands
// after a search or a browse, and the rows, sort keys and quick find of the
// customer browse `lookqzctmbrs`.
//
// Texts are stored Big5 bytes; messages are UTF-8 msgbox texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "customers/customer_record.h"
#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "engine/workspace.h"
#include "shell/format_helpers.h"
#include "shell/runtime_context.h"

namespace kv::customers {

inline constexpr const char* kCustomerAlias = "qzctm";
inline constexpr const char* kCustomerOrder = "qzctmn";

// Opens the form's tables in `ws`: `qzctm` edited directly under optimistic
// row buffering in `ctmno` order (the failure returned), and the lists
// supkind, job, posin (line_no order), sktype, ctmsource, ctmgrade (code
// order), ctmarea (areano order), the data groups `dtg` (the group box's
// check) and the staff table `sales` of YQ (stored order); a list that does
// not open is left out.  `qzctm` is selected.
kv::Status openMasterTables(kv::Workspace& ws);

// The numbering of the master form's run: counters in the data folder,
// waited for by the run's rule, in the form's workspace.
CustomerNumbering masterNumbering(const shell::RuntimeContext& ctx, kv::Workspace& ws);

// The starting values of the appended row after 新增: sex, blood type,
// marital status and military service 1; the creation date today in the
// serial, date and month modes; the handler `_xPuser` when not blank; the
// user's own group `_xNowdtgno` when data groups are shown (else blank).
kv::Status startNewCustomer(const shell::RuntimeContext& ctx, kv::Cursor& customers);

// The number the number box shows while adding, for the creation date of
// the row: a preview that writes nothing; empty in the manual mode.
kv::Result<std::string> previewMasterNumber(const shell::RuntimeContext& ctx, const CustomerNumbering& n,
                                            kv::Cursor& customers);

// The first step of the save of an addition in the serial, date or month
// mode: the number is taken under the counter's lock for the row's creation
// date and written into `ctmno`.  Nothing in the manual mode.  A refused
// take is a failed status whose message is a ready msgbox text.
kv::Status takeMasterNumber(const shell::RuntimeContext& ctx, const CustomerNumbering& n, kv::Cursor& customers);

// The duplicate warnings of the boxes 名稱 (ctmname), 行動電話 (motel,
// basic page), 電話 (tel1) and 行動電話 (motel2, contact page): the message
// naming the first other customer (another number than `ownNo`) that holds
// the same value over the field's full width, byte for byte; empty when
// none, the value is blank, or the field has no warning.
kv::Result<std::string> masterDuplicateWarning(kv::Cursor& customers, std::string_view field, std::string_view value,
                                               std::string_view ownNo);

// Where the form opens: the first customer by number; while data groups
// apply and that customer belongs to a group the user may not see, past the
// last customer (an empty record).
kv::Status openingPosition(const shell::RuntimeContext& ctx, kv::Cursor& customers);

// After a search: a blank number leaves the cursor where it stands; a
// number goes to that customer, or to the first customer when none has it.
// After a browse (`afterBrowse`), a blank number goes to the first customer.
// While data groups apply "the first customer" is the first the user may
// see (past the last when there is none), and a number of a customer the
// user may not see is treated as not found: the form never lands on a
// customer of a foreign group.
kv::Status positionOnCustomer(const shell::RuntimeContext& ctx, kv::Cursor& customers, std::string_view ctmno,
                              bool afterBrowse);

// ---- The customer browse -------------------------------------------------------

inline constexpr int kBrowseColumnCount = 21;

// One customer of the browse: its 21 cells as shown (stored bytes; the two
// dates in the date order with a four-digit year, numbers as digits, the
// sex and the two tick columns as their stored digit) and its two numeric
// sort keys.
struct CustomerBrowseRow {
  std::vector<std::string> cells;  // kBrowseColumnCount
  double visitcycle = 0;
  double cout = 0;
};

// Every customer of the table the user may see (every one while data groups
// do not apply; else those whose group is blank or in the user's list), in
// the cursor's order; the cursor is left on its first row.
kv::Result<std::vector<CustomerBrowseRow>> customerBrowseRows(const shell::RuntimeContext& ctx, kv::Cursor& customers,
                                                              shell::DateOrder order);

// Calls `visit` with the record number and browse row of every customer
// customerBrowseRows gives, in the same order, one row at a time; the
// cursor is left on its first row.
kv::Status forEachCustomerBrowseRow(const shell::RuntimeContext& ctx, kv::Cursor& customers, shell::DateOrder order,
                                    const std::function<void(uint32_t recno, const CustomerBrowseRow& row)>& visit);

// The browse row of the record `recno` of the customer table (the browse
// read through an index a window at a time).
kv::Result<CustomerBrowseRow> customerBrowseRowAt(kv::Table& table, uint32_t recno, shell::DateOrder order);
// The stored text field an entry sorts on, whose tag can give the browse
// its order (byte order of the stored text); "" for a number, a date or no
// entry.
std::string customerBrowseField(std::string_view entry);

// The column headers in order (UTF-8).
const std::vector<const char*>& customerBrowseHeaders();
// The 17 entries of "排序欄位" in order (UTF-8).
std::vector<std::string> customerBrowseSortEntries();
// The 0-based column an entry sorts on and highlights; -1 for no entry.
int customerBrowseColumn(std::string_view entry);

// The rows (indices) ordered ascending by the entry's key, equal keys in
// the rows' own order; the order `current` unchanged for a text that is no
// entry.
std::vector<size_t> customerBrowseOrder(const std::vector<CustomerBrowseRow>& rows, std::string_view entry,
                                        const std::vector<size_t>& current);

// "速查": the position in `order` of the first row whose key under `entry`
// equals the trimmed text or sorts after it (the numeric keys read the text
// as a number); 0 for a blank text; order.size() when every key sorts
// before it.
size_t customerQuickFind(const std::vector<CustomerBrowseRow>& rows, const std::vector<size_t>& order,
                         std::string_view entry, std::string_view text);

// The key of a row under an entry as a text that sorts byte by byte as
// customerBrowseOrder sorts (a number as fixed-width digits); nullopt for
// no entry.  The browse keeps these keys alone for an order no tag gives.
std::optional<std::string> customerSortKey(const CustomerBrowseRow& row, std::string_view entry);
// The quick find's text (trimmed; a number for the numeric keys) as such a
// key; nullopt for no entry.
std::optional<std::string> customerFindKey(std::string_view entry, std::string_view text);

}  // namespace kv::customers
