// The quick new-customer dialog's rules (`newctm`), apart from its window:
// the starting values, the required fields, the duplicate warnings, the
// number and the save in a transaction of its own.
//
// A save that does not succeed (a missing required field, a refused number,
// a manual number that is blank or already stored, a failed commit) leaves
// the entries as they are and the dialog open, so the user corrects and
// presses OK again; the caller's `cCtmno` is set only by a save that stored
// the customer.  A number taken for a commit that then failed is used up (the
// counter is not given back); the next OK takes a new one.
//
// Texts are stored Big5 bytes; messages are UTF-8 msgbox texts.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "customers/customer_record.h"
#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "engine/workspace.h"
#include "shell/runtime_context.h"

namespace kv::customers {

struct NewCustomerEntry {
  std::string ctmname;    // 客戶名稱
  int sex = 2;            // 性別: 1 男, 2 女
  std::string csno;       // 客戶來源
  std::string salesno;    // 處理人員
  std::string gradeno;    // 客戶等級
  std::string supkindno;  // 廠商類別
  Date birthdate;         // 生日
  std::string tel1;       // 電話
  std::string fax1;       // 傳真
  std::string motel2;     // 行動電話
  std::string skno;       // 膚質
  std::string areano;     // 郵遞區號
  std::string addressc;   // 客戶地址
  std::string email;      // E_MAIL
  bool cout = false;      // Call out
  std::string dtgno;      // 群組代號
  std::string ctmno;      // the number typed in the manual numbering mode
};

// The values the dialog opens with: 女, the user's staff code as handler,
// the user's own group when data groups are on (else ten blanks).
NewCustomerEntry newCustomerDefaults(const shell::RuntimeContext& ctx);

// Whether the dialog shows the group box, and whether it takes input there.
bool groupBoxShown(const shell::RuntimeContext& ctx);
bool groupBoxEditable(const shell::RuntimeContext& ctx);
// Whether the dialog asks for the number (the manual numbering mode).
bool asksForNumber(const shell::RuntimeContext& ctx);

// The first failing required field's message, in the order the dialog
// checks them, or an empty text.
std::string requiredFieldMessage(const shell::RuntimeContext& ctx, const NewCustomerEntry& e);

enum class DuplicateField { kName, kTel, kMobile };
// The warning for a value that a stored customer already has in that field
// (compared over the field's full width), naming that customer's number; an
// empty text when none or the value is blank.
kv::Result<std::string> duplicateWarning(kv::Cursor& customers, DuplicateField f, std::string_view value);

// The number the dialog shows before the save (preview; empty in the manual
// mode).
kv::Result<std::string> previewNumber(const shell::RuntimeContext& ctx, const CustomerNumbering& n, const Date& today);

struct NewCustomerSave {
  CustomerNumbering numbering;
  Date today;  // the system date at the moment of the save
  // The commit of the dialog's transaction (test seam; default ws.commit()).
  std::function<kv::Status(kv::Workspace&)> commit;
};

struct SaveOutcome {
  bool saved = false;
  std::string message;  // to show (always set: failure or "S存檔成功!")
  std::string ctmno;    // the stored customer's number when saved
};

// OK: checks, numbers and stores the customer in one transaction of the
// workspace of `customers`, forcing over other users' changes.  A customer
// cursor that holds unsaved changes of the caller refuses the save (they are
// neither sent nor dropped).  On success
// ctx.cCtmno is the new number; on any failure nothing is stored, the
// appended row is discarded and ctx.cCtmno is left as it was.  The customer
// table is left unbuffered, in `ctmno` order, on its first row.
kv::Result<SaveOutcome> saveNewCustomer(shell::RuntimeContext& ctx, kv::Cursor& customers, const NewCustomerEntry& e,
                                        const NewCustomerSave& how);

}  // namespace kv::customers
