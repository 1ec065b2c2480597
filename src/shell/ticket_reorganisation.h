// The one-time reorganisation of the ticket table data/qzcrm: afterwards it
// holds one row per ticket number `tradeno`, the first live row of that
// number in the table's physical order, in ticket-number order (byte order
// of the stored number).  Rows marked deleted go.  The item table is not
// touched.
//
// Crash safety.  Nothing is lost if the process dies at any moment:
//   1. the ticket table is opened exclusively (kInUse when another
//      workstation has it open; nothing changed);
//   2. its files are copied into upd/qzcrm_reorg.tmp, synced, and the folder
//      is renamed to upd/qzcrm_reorg: from then on a complete copy of the
//      original tickets exists;
//   3. the rows to keep are read from that copy, the table is emptied and
//      they are appended, with their memo texts, its index left off and
//      built from them at the end, and synced;
//   4. the result is checked (one row per number, in order, every number of
//      the original present), and upd/qzcrm_reorg is renamed to
//      upd/qzcrm_<yyyymmdd>_<hhmmss>, where the original files stay kept.
// A later start finds upd/qzcrm_reorg only when the rewrite or the check was
// cut short; recoverReorganisation() then puts the original files back from
// it before the reorganisation runs again (running it twice gives the same
// table).
// An unfinished copy (upd/qzcrm_reorg.tmp) is simply removed.
// The caller sets and saves the done mark only after kDone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/status.h"
#include "shell/runtime_context.h"
#include "shell/startup.h"

namespace kv::shell {

// Puts back the original ticket files from an interrupted reorganisation's
// complete copy, and removes an unfinished copy.  No-op when there is none.
kv::Status recoverReorganisation(const std::string& startFolder);

// The steps of a reorganisation as its progress shows them.
enum class ReorganiseStep { kReading, kWriting, kIndexing, kChecking };
// Told every few thousand rows: the step, rows done of `total`.
using ReorganiseProgress = std::function<void(ReorganiseStep step, uint64_t done, uint64_t total)>;

// The reorganisation above (after recoverReorganisation).  kInUse when the ticket
// table is open elsewhere; kFailed with a message for any other fault, the
// ticket table then being as it was or recoverable at the next start.
// Memory stays bounded by the work of a few thousand rows plus some 20 bytes
// a ticket (the numbers being sorted and the index being built), so a
// million tickets are reorganised in well under 200 MB.
ReorganiseOutcome reorganiseTickets(RuntimeContext& ctx, const ReorganiseProgress& progress = {});

}  // namespace kv::shell
