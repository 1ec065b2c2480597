// The quick new-customer dialog's rules over a real installation: required
// fields, duplicate warnings, the number in every mode, the save's own
// transaction and what a failed save leaves.
#include "customers/new_customer.h"

#include <gtest/gtest.h>

#include "customers/customers_util.h"
#include "engine/table.h"
#include "engine/text.h"

namespace kv::customers {
namespace {

using testing::b5;
using testing::Installation;

class NewCustomerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = std::make_unique<Installation>("newctm");
    how_.numbering.where.qzFolder = inst_->dataFolder();
    // A fixed day makes the dated numbers predictable, such as 2024030501 for the first customer
    // of 5 March 2024.
    how_.today = *kv::Date::fromYmd(2024, 3, 5);
    ctx().setmark(31, "1");  // the common year
  }
  shell::RuntimeContext& ctx() { return inst_->ctx(); }
  // The smallest entry that saves while position 295 is "0"; tests spoil or extend single fields
  // of it.
  NewCustomerEntry entry() {
    NewCustomerEntry e = newCustomerDefaults(ctx());
    e.ctmname = b5("陳美麗");
    e.salesno = "S01";
    e.tel1 = "02-88887777";
    return e;
  }
  // Appends a counter record rather than changing an existing one. The table is opened
  // exclusively, so it must be closed again before a save needs the counter.
  void setCounter(const char* table, const char* field, const std::string& value) {
    auto t = kv::Table::open(inst_->dataFolder() + "/" + table, kv::Table::Mode::kExclusive);
    ASSERT_TRUE(t.ok()) << t.status().message();
    std::string rec = (*t)->blankRecord();
    ASSERT_TRUE((*t)->set(rec, field, kv::Value::text(value)).ok());
    ASSERT_TRUE((*t)->append(rec).ok());
    ASSERT_TRUE((*t)->close().ok());
  }
  // A refusal is an ok result with saved false and a message; an error status is a test failure
  // here and yields a default outcome, so callers can go on checking fields.
  SaveOutcome save(const NewCustomerEntry& e) {
    auto r = saveNewCustomer(ctx(), inst_->customers(), e, how_);
    EXPECT_TRUE(r.ok()) << r.status().message();
    return r.ok() ? *r : SaveOutcome{};
  }
  std::unique_ptr<Installation> inst_;
  NewCustomerSave how_;
};

TEST_F(NewCustomerTest, RequiredFieldsInTheirOrder) {
  struct Case {
    const char* checks;  // position 295
    void (*change)(NewCustomerEntry&);
    const char* message;
  };
  // Each row starts from a fresh entry(). The "1" rows fill one more field at a time, so each
  // message shows which check comes next: supplier category, source, grade, then nothing left to
  // report.
  const Case cases[] = {
      {"0", [](NewCustomerEntry&) {}, ""},
      {"0", [](NewCustomerEntry& e) { e.ctmname = "   "; }, "S客戶名稱不得為空白,請重新輸入!"},
      {"0", [](NewCustomerEntry& e) { e.salesno = ""; }, "S處理人員不得為空白,請重新輸入!"},
      {"0", [](NewCustomerEntry& e) { e.tel1 = std::string(20, ' '); }, "S電話不得為空白,請重新輸入!"},
      // With 295 "1" the supplier category is reported first, even before a missing name.
      {"1", [](NewCustomerEntry& e) { e.ctmname = ""; }, "S廠商類別不得為空白,請重新輸入!"},
      {"1", [](NewCustomerEntry& e) { e.supkindno = "K1"; }, "S客戶來源不得為空白,請重新輸入!"},
      {"1", [](NewCustomerEntry& e) { e.supkindno = "K1"; e.csno = "W"; }, "S客戶等級不得為空白,請重新輸入!"},
      {"1", [](NewCustomerEntry& e) { e.supkindno = "K1"; e.csno = "W"; e.gradeno = "A"; }, ""},
  };
  for (const Case& c : cases) {
    ctx().setmark(295, c.checks);
    NewCustomerEntry e = entry();
    c.change(e);
    EXPECT_EQ(requiredFieldMessage(ctx(), e), c.message);
  }
  // A refused entry numbers nothing and stores nothing.
  ctx().setmark(281, "0");
  // Position 295 is still "1" from the last row, so this entry lacks the supplier category as well
  // as the name.
  NewCustomerEntry e = entry();
  e.ctmname = "";
  EXPECT_FALSE(save(e).saved);
  EXPECT_EQ(inst_->storedCount(), 0);
}

TEST_F(NewCustomerTest, DuplicateWarningsNameTheStoredCustomerAndCompareTheFullWidth) {
  // 48 ASCII bytes plus one two-byte Big5 character fill the name field exactly, so adding "XYZ"
  // below makes 53 bytes, of which the first 50 still match.
  const std::string longName = std::string(48, 'N') + b5("王");  // exactly 50 bytes
  inst_->addCustomer({{"ctmno", "C007"}, {"ctmname", longName}, {"tel1", "02-1234"}, {"motel2", "0911"}});
  kv::Cursor& c = inst_->customers();
  EXPECT_EQ(duplicateWarning(c, DuplicateField::kTel, "02-1234").value(), "S 有相同之電話,客戶代號為 C007");
  EXPECT_EQ(duplicateWarning(c, DuplicateField::kMobile, "0911").value(), "S 有相同之行動電話,客戶代號為 C007");
  // Longer than the field: only its width is compared.
  EXPECT_EQ(duplicateWarning(c, DuplicateField::kName, longName + "XYZ").value(), "S 有相同之客戶名稱,客戶代號為 C007");
  // Neither a shorter prefix nor a longer number counts as the same telephone, and a blank entry
  // gives no warning.
  for (const char* other : {"02-123", "02-12345", "", "   "})
    EXPECT_EQ(duplicateWarning(c, DuplicateField::kTel, other).value(), "") << other;
  // The warning does not stop the save.
  ctx().setmark(281, "0");
  NewCustomerEntry e = entry();
  e.tel1 = "02-1234";
  EXPECT_TRUE(save(e).saved);
  EXPECT_EQ(inst_->storedCount(), 2);
}

TEST_F(NewCustomerTest, NumberInEachMode) {
  // Serial, head M, counter at M00041, M00042 already stored: M00043.
  ctx().setmark(281, "0");
  ctx().setmark(282, "M");
  setCounter("seqno1", "qzctmno", "M00041");
  inst_->addCustomer({{"ctmno", "M00042"}, {"ctmname", "X"}});
  // The preview does not use the number up: the save that follows still gets M00043.
  EXPECT_EQ(previewNumber(ctx(), how_.numbering, how_.today).value(), "M00043");
  SaveOutcome s = save(entry());
  ASSERT_TRUE(s.saved) << s.message;
  EXPECT_EQ(s.ctmno, "M00043");
  EXPECT_EQ(ctx().cCtmno, "M00043");
  EXPECT_EQ(s.message, "S存檔成功!");
  EXPECT_EQ(inst_->stored("M00043", "ctmname"), b5("陳美麗"));
  EXPECT_EQ(inst_->stored("M00043", "sex"), "2");
  EXPECT_EQ(inst_->stored("M00043", "salesno"), "S01");
  EXPECT_EQ(inst_->stored("M00043", "datadate"), "20240305");

  // Date mode: the system date of the save dates the number; the second of
  // the day ends in 02.
  ctx().setmark(281, "2");
  EXPECT_EQ(save(entry()).ctmno, "2024030501");
  EXPECT_EQ(save(entry()).ctmno, "2024030502");
  ctx().setmark(31, "0");  // Republic of China year
  // 2024 less 1911 is 113, written with four digits, then month, day and a two-digit count: 0113
  // 03 05 01. The count starts again at 01 because the dated part differs from the two numbers
  // before.
  EXPECT_EQ(save(entry()).ctmno, "0113030501");
  // Month mode.
  ctx().setmark(281, "3");
  ctx().setmark(31, "1");
  // A two-digit year, the month and a four-digit count follow the letter: A 24 03 0001. The head M
  // set at position 282 plays no part here.
  EXPECT_EQ(save(entry()).ctmno, "A24030001");
  // The customer added by hand plus the five saves; the counter record lives in another table.
  EXPECT_EQ(inst_->storedCount(), 6);
}

TEST_F(NewCustomerTest, ManualModeAsksForTheNumberWithTheKeyCheck) {
  // A blank setting behaves like "1": the user types the number, and the preview has nothing to
  // show.
  for (const char* mode : {"1", " "}) {
    ctx().setmark(281, mode);
    EXPECT_TRUE(asksForNumber(ctx())) << mode;
    EXPECT_EQ(previewNumber(ctx(), how_.numbering, how_.today).value(), "");
  }
  inst_->addCustomer({{"ctmno", "K100"}, {"ctmname", "X"}});
  NewCustomerEntry e = entry();
  e.ctmno = "";
  EXPECT_EQ(save(e).message, "S客戶代號不得為空白,請重新輸入!");
  e.ctmno = "K100";
  EXPECT_EQ(save(e).message, "W此編號已存在檔內");
  // Neither refusal may touch the context's current number; only the successful save below sets
  // it.
  EXPECT_EQ(ctx().cCtmno, "");
  e.ctmno = "K101";
  SaveOutcome s = save(e);
  EXPECT_TRUE(s.saved);
  // In this mode the typed number comes back padded with blanks to ten characters, unlike the
  // serial M00043 above.
  EXPECT_EQ(ctx().cCtmno, "K101      ");
  EXPECT_EQ(inst_->stored("K101", "tel1"), "02-88887777");
}

TEST_F(NewCustomerTest, FailedCommitStoresNothingAndKeepsEverythingForARetry) {
  ctx().setmark(281, "0");
  ctx().setmark(282, "A");
  ctx().cCtmno = "";
  // The hook replaces the commit, so the save gets as far as its last step and then has to undo
  // its work.
  how_.commit = [](kv::Workspace&) { return kv::Status(kv::Code::kIoError, "disk full"); };
  NewCustomerEntry e = entry();
  SaveOutcome failed = save(e);
  EXPECT_FALSE(failed.saved);
  EXPECT_EQ(failed.message, "S存檔不成功,請重存!");
  EXPECT_EQ(inst_->storedCount(), 0);
  EXPECT_EQ(ctx().cCtmno, "");
  // The cursor must come back without pending changes, unbuffered and outside a transaction, or
  // the retry would start from the failed save's leftovers.
  EXPECT_FALSE(inst_->customers().hasChanges());
  EXPECT_EQ(inst_->customers().buffering(), kv::Buffering::kNone);
  EXPECT_FALSE(inst_->ws().inTransaction());
  // The same entries saved again: the number of the failed try is used up.
  how_.commit = nullptr;
  // The counter's advance survives the undone customer row, so A00001 is skipped and the retry
  // stores A00002.
  SaveOutcome retried = save(e);
  EXPECT_TRUE(retried.saved);
  EXPECT_EQ(retried.ctmno, "A00002");
  EXPECT_EQ(inst_->storedCount(), 1);
}

TEST_F(NewCustomerTest, ExhaustedDayRefusesWithTheNumberingsMessage) {
  ctx().setmark(281, "2");
  // 99 is the last count that two digits can hold, so the day has no number left to give.
  setCounter("qzcseqno", "seqno", "2024030599");
  SaveOutcome s = save(entry());
  EXPECT_FALSE(s.saved);
  // Only the message's presence and its leading S are checked, so its wording can change without
  // breaking this test.
  EXPECT_FALSE(s.message.empty());
  EXPECT_EQ(s.message.front(), 'S');
  EXPECT_EQ(inst_->storedCount(), 0);
  EXPECT_EQ(ctx().cCtmno, "");
}

TEST_F(NewCustomerTest, DataGroupBoxAndTheStoredGroup) {
  // The group is set while the box is still hidden, to show that the default then stays ten blanks
  // instead of taking G1.
  ctx()._xNowdtgno = "G1";
  EXPECT_FALSE(groupBoxShown(ctx()));
  EXPECT_EQ(newCustomerDefaults(ctx()).dtgno, std::string(10, ' '));
  ctx().set2mark(1, "1");
  EXPECT_TRUE(groupBoxShown(ctx()));
  EXPECT_EQ(newCustomerDefaults(ctx()).dtgno, "G1");
  EXPECT_TRUE(groupBoxEditable(ctx()));  // password check off
  // Turning the password check on locks the box until _xCgmark is 1; the box itself stays shown.
  ctx().setmark(40, "1");
  EXPECT_FALSE(groupBoxEditable(ctx()));
  ctx()._xCgmark = 1;
  EXPECT_TRUE(groupBoxEditable(ctx()));
  ctx().setmark(281, "0");
  SaveOutcome s = save(entry());
  ASSERT_TRUE(s.saved);
  EXPECT_EQ(inst_->stored(s.ctmno, "dtgno"), "G1");
}

TEST_F(NewCustomerTest, CallersUnsavedChangesAreNeitherSentNorDropped) {
  ctx().setmark(281, "0");
  inst_->addCustomer({{"ctmno", "C001"}, {"ctmname", "X"}});
  kv::Cursor& c = inst_->customers();
  // Row buffering keeps the edit of C001 in the cursor, while stored() reads the file and must
  // still find "X". The save has to refuse, since it shares this cursor and could otherwise send
  // or drop the caller's edit.
  ASSERT_TRUE(c.setBuffering(kv::Buffering::kOptimisticRow).ok());
  ASSERT_TRUE(c.goTop().ok());
  ASSERT_TRUE(c.set("ctmname", kv::Value::text("changed")).ok());
  SaveOutcome s = save(entry());
  EXPECT_FALSE(s.saved);
  EXPECT_TRUE(c.hasChanges());
  EXPECT_EQ(inst_->stored("C001", "ctmname"), "X");
  EXPECT_EQ(inst_->storedCount(), 1);
  ASSERT_TRUE(c.revert(kv::Scope::kAllRows).ok());
}

TEST_F(NewCustomerTest, LongerEntriesAreStoredCutToTheFieldWidthAtACharacterBoundary) {
  ctx().setmark(281, "0");
  NewCustomerEntry e = entry();
  // The two-byte character would take bytes 50 and 51 of a 50-byte field. Cutting at byte 50 would
  // store half of it, so the whole character goes and 49 bytes remain.
  e.ctmname = std::string(49, 'N') + b5("王") + "tail";  // the character would straddle byte 50
  e.addressc = std::string(70, 'a');
  SaveOutcome s = save(e);
  ASSERT_TRUE(s.saved) << s.message;
  EXPECT_EQ(inst_->stored(s.ctmno, "ctmname"), std::string(49, 'N'));
  EXPECT_EQ(inst_->stored(s.ctmno, "addressc"), std::string(60, 'a'));
}

TEST_F(NewCustomerTest, MasterFormStartsTheOptionGroupsAtOne) {
  kv::Cursor& c = inst_->customers();
  ASSERT_TRUE(c.append().ok());
  ASSERT_TRUE(applyMasterFormDefaults(c).ok());
  // The master form starts sex at 1, whereas the quick dialog's untouched default is stored as 2
  // in NumberInEachMode, so the two sets of defaults must stay separate.
  for (const char* f : {"sex", "blood", "marrymk", "militatemk"})
    EXPECT_EQ(c.get(f).value().asDecimal().toInt64(), 1) << f;
  ASSERT_TRUE(c.revert(kv::Scope::kAllRows).ok());
}

}  // namespace
}  // namespace kv::customers
