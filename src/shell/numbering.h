// Document numbers for tickets, customers and sales orders, drawn from the
// counter tables that every workstation shares.
//
// Two procedures do the work:
//   getbotno  serial numbers: a head character and five digits, from one
//             field of a one-row counter table (seqno1.qzcrmno, seqno1.qzctmno,
//             seqno.ordseqno), skipping numbers a stored document holds;
//   getbotn   period numbers: a period prefix (yyyymmdd or yymm) and a running
//             count, from a table with one row per period (serseqno,
//             qzcseqno, sseqno).
// Both work as a preview ("0": the number the next document would get;
// nothing is written) or a take ("1": the number is worked out under the
// counter table's file lock, re-read after the lock is granted, and stored
// before the lock is released, so two workstations never take the same
// number).  The one write a preview makes is the blank first row of an empty
// serial counter table, appended under the file lock.
//
// A refused number is a failed Result whose Status message is a letter-coded
// message text ready for msgbox: a period whose counts are all used (the
// 100th number of a day, the 10,000th of a month), every serial number of a
// head held by a document, a lock whose wait was given up, a missing or
// damaged table.  Nothing is written then; the caller refuses its save and
// keeps the user's entries.
//
// Tables are named by path without extension ("data/seqno1"); the files are
// found in any letter case.  The counter table must not be open in the
// caller's workspace (the procedures open their own Table, and close it
// unless NumberingParams::keepOpen holds it).  A wait without limit sleeps in
// the kernel until the lock is free rather than polling.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/date.h"
#include "engine/os_file.h"
#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv {
class Table;
class Workspace;
}

namespace kv::shell {

// Tables kept open between the takes of one caller (a form that saves
// document after document), which saves opening the counter and document
// tables at every take.  Nothing read from them is trusted across takes: a
// take re-reads the counter under its file lock, a preview re-reads the row
// count, and the document index is read from its file at every search.  A
// table held here counts as open for the exclusive uses of the table (pack,
// rebuild), so the holder closes it (close() or the destructor) when its form
// closes.  A table whose call failed is closed and opened afresh next time.
// Used by one thread at a time.
class NumberingTablesOpen {
 public:
  NumberingTablesOpen();
  ~NumberingTablesOpen();
  NumberingTablesOpen(const NumberingTablesOpen&) = delete;
  NumberingTablesOpen& operator=(const NumberingTablesOpen&) = delete;

  void close();
  size_t size() const;

  // For the numbering: the table held for `path`, or null; hold() keeps one;
  // drop() closes one.
  kv::Table* find(const std::string& path) const;
  kv::Table* hold(const std::string& path, std::unique_ptr<kv::Table> table);
  void drop(const std::string& path);

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// How the numbering waits and what it lets a test observe.
struct NumberingParams {
  // The wait for the counter table's file lock (and for opening a table that
  // another workstation holds exclusively).  See counterLockWait().
  LockWait lockWait = LockWait::unlimited();
  // Test seam: called with "opened" once the counter table is open (before
  // any lock), and during a take with "locked" once the file lock is held and
  // the counter re-read, and with "written" once the new counter is stored
  // and before the lock is released.
  std::function<void(std::string_view stage)> probe;
  // The caller's workspace, when it has one: the document table is then read
  // through the workspace's open table (a form saving a ticket has the
  // ticket table open already), which saves opening it at every take.  The
  // counter table is never opened there.
  kv::Workspace* workspace = nullptr;
  // When set, the counter table (and the document table when no workspace is
  // given) are kept open there between calls.
  NumberingTablesOpen* keepOpen = nullptr;
  // Period numbering with a document table: the count starts above the
  // largest count of the period that a live document already holds (its key
  // the head and the prefix followed by count digits), read under the
  // counter's file lock, and every counter row of the period is set to the
  // number taken.  The order conversion's re-alignment: orders that the
  // sibling product numbered by itself never make the counter hand out a
  // number below them.
  bool aboveDocuments = false;
};

// The lock wait of the counter tables, the run's rule that lockfdb follows:
// tries of ctx.lockTryMs (-1: one try without limit); after each try that
// ends without the lock, "S目前檔案被鎖定,請重試" is shown through ctx and the
// lock is tried again.  ctx must outlive the LockWait.
LockWait counterLockWait(const RuntimeContext& ctx);

// Serial numbering.  `mode` "1" takes, anything else previews.  `previous`
// is not read (callers pass it empty).  The document table is searched for a
// live row whose key field begins with the head and the five digits; such a
// number is skipped.  Returns the head followed by five digits.
kv::Result<std::string> getbotno(std::string_view counterTable, std::string_view counterField,
                                 std::string_view head, std::string_view mode,
                                 std::string_view previous, std::string_view documentTable,
                                 std::string_view documentKeyField, const NumberingParams& params = {});

// Period numbering.  `prefix` is the period (8 digits in the date mode, 4 in
// the month mode), `digits` the count digits (2 or 4), `style` "0" or "1"
// (both give the zero-filled count).  When `documentTable` is given, a
// number (head, prefix and count) that a live document's key field begins
// with is skipped as the serial mode does, so a rebuilt or stale counter
// never hands out a number already in use.  Returns the head followed by the
// prefix and the count.
kv::Result<std::string> getbotn(std::string_view counterTable, std::string_view counterField,
                                std::string_view head, std::string_view mode,
                                std::string_view previous, std::string_view prefix, int digits,
                                std::string_view style, std::string_view documentTable = {},
                                std::string_view documentKeyField = {},
                                const NumberingParams& params = {});

// ---- Per document kind, from the settings -----------------------------------

enum class DocumentKind { kTicket, kCustomer, kOrder };
enum class NumberMode { kSerial, kManual, kDate, kMonth };

// The numbering mode of a kind (positions 244, 281, 277): "0" serial, "2"
// date, above "2" month, anything else manual; orders are never numbered by
// hand, so every value of 277 but "0" and "2" is the month mode.
NumberMode numberMode(const SavedSettings& s, DocumentKind kind);

// The period prefix of `date` in a period mode: yyyymmdd (date) or yymm
// (month), the year being the Republic of China year (year - 1911) when
// position 31 is "0" (the Taiwan date order), else the calendar year.  The
// four-digit form keeps its leading zeros ("0113"); the month mode takes the
// year's last two digits ("13", "00" for ROC 100).  Empty for the serial and
// manual modes and for an empty date.
std::string periodPrefix(const SavedSettings& s, NumberMode mode, const Date& date);

// Where the counter and document tables of the two databases live.
struct NumberingTables {
  std::string qzFolder;  // seqno1, serseqno, qzcseqno, qzcrm, qzctm
  std::string yqFolder;  // seqno, sseqno, salc (the linked product's own when linked)
};

// The number of a new document of `kind` dated `date` (the service date of a
// ticket, the creation date of a customer, the order's ticket date), as the
// settings choose: preview (take = false) or take.  The manual mode gives an
// empty text (the user types the number).  The date and month modes skip
// numbers that stored documents of the kind already hold.
kv::Result<std::string> documentNumber(const SavedSettings& s, const NumberingTables& where,
                                       DocumentKind kind, bool take, const Date& date,
                                       const NumberingParams& params = {});

}  // namespace kv::shell
