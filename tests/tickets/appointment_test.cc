// Appointments over a real installation: the date the dialog offers, the
// appointment ticket booked in each numbering mode from a saved ticket,
// numbers held by stored tickets before the take and stored by another
// process between the take and the commit, and the refusals that book
// nothing.
#include <gtest/gtest.h>

#include "engine/cursor.h"
#include "engine/text.h"
#include "tickets/appointment.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

using Outcome = BookingResult::Outcome;

TEST(Appointment, TheDialogOffersTheSystemDatePlusTheSettingsDays) {
  shell::RuntimeContext ctx;
  ctx.normaliseMarks();
  const Date today = *Date::fromYmd(2024, 12, 28);
  const std::pair<const char*, int> cases[] = {{"7  ", 7}, {"  7", 7}, {"   ", 0}, {"ab ", 0}, {"30 ", 30}};
  for (const auto& [setting, days] : cases) {
    ctx.setmark(283, setting);
    EXPECT_EQ(appointmentStartDate(ctx, today), Date::fromJulian(today.julian() + days)) << "'" << setting << "'";
  }
}

struct ModeCase {
  const char* name;
  const char* mode;    // position 244
  const char* ticket;  // the saved ticket's number (typed in the manual mode)
  const char* booked;  // the appointment's number (typed in the manual mode)
};
// The ticket is of 5 March 2024, the appointment of 12 March 2024.
const ModeCase kModes[] = {
    {"serial", "0", "A00001", "A00002"},
    {"date", "2", "2024030501", "2024031201"},
    {"month", "3", "A24030001", "A24030002"},
    {"manual", "1", "T100", "T200"},
};

class Booking : public ::testing::TestWithParam<ModeCase> {
 protected:
  // A saved ticket of customer C1 with its lists' codes, shown in browse
  // state.
  void saveTicket(Installation& in, const ModeCase& m) {
    in.addCustomer("C1");
    ASSERT_TRUE(in.ticket().newTicket().ok());
    Cursor* h = in.ticket().header();
    if (in.ticket().mode() == shell::NumberMode::kManual) {
      ASSERT_TRUE(h->set("tradeno", Value::text(m.ticket)).ok());
      ASSERT_TRUE(in.ticket().enterServiceDate().ok());
    }
    EXPECT_TRUE(in.ticket().leaveServiceDate());
    ASSERT_TRUE(in.ticket().chooseCustomer("C1", false));
    for (const auto& [field, value] : {std::pair<const char*, const char*>{"gradeno", "VIP"},
                                       {"csno", "CS1"}, {"skno", "SK1"}, {"supkindno", "SUP1"},
                                       {"salesno", "S01"}, {"wkname", "處理中"}})
      ASSERT_TRUE(h->set(field, Value::text(b5(value))).ok());
    ASSERT_TRUE(h->set("askmemo", Value::text("dry skin")).ok());
    in.messages().answer(shell::kNo);
    ASSERT_EQ(in.ticket().save().outcome, SaveResult::Outcome::kCommitted);
    ASSERT_EQ(in.state().pcondflag, framework::kBrowsing);
    ASSERT_EQ(in.shown("qzcrm_v", "tradeno"), m.ticket);
  }
  AppointmentTicket request(Installation& in, const char* typed = "") {
    AppointmentTicket t = appointmentFrom(*in.ticket().header(), *Date::fromYmd(2024, 3, 12)).value();
    t.typedNumber = typed;
    return t;
  }
  BookingOptions options(Installation& in) {
    BookingOptions o;
    o.where = {in.dataFolder(), in.dataFolder()};
    o.numbering.lockWait = LockWait::forMs(5000);
    return o;
  }
};

TEST_P(Booking, AnOpenTicketForTheCustomerOnTheChosenDayWithTheNextNumber) {
  const ModeCase& m = GetParam();
  Installation in(m.mode);
  saveTicket(in, m);

  BookingResult r = bookAppointment(in.ctx(), in.ws(), request(in, m.booked), options(in));

  ASSERT_EQ(r.outcome, Outcome::kBooked) << r.message;
  EXPECT_EQ(text::trim(r.number), m.booked);
  EXPECT_EQ(in.messages().lines().back(), "S預約成功!");
  EXPECT_EQ(in.storedTickets(), (std::vector<std::string>{m.ticket, m.booked}));
  // The shown ticket's customer and lists, the date, CALL OUT and open;
  // nothing else.
  const std::pair<const char*, std::string> stored[] = {
      {"ctmno", "C1"},        {"gradeno", "VIP"},   {"csno", "CS1"},    {"skno", "SK1"},
      {"supkindno", "SUP1"},  {"salesno", "S01"},   {"tradedate", "20240312"},
      {"pmark", "1"},         {"closemk", "2"},     {"wkname", ""},     {"askmemo", ""},
      {"tradetime", ""},      {"fixtime", "0"},     {"tamount", "0"},   {"bkindno", ""}};
  for (const auto& [field, want] : stored) EXPECT_EQ(in.storedHeader(m.booked, field), want) << field;
  // The shown ticket is neither changed nor moved.
  EXPECT_EQ(in.storedHeader(m.ticket, "askmemo"), "dry skin");
  EXPECT_EQ(in.shown("qzcrm_v", "tradeno"), m.ticket);
  EXPECT_EQ(in.state().pcondflag, framework::kBrowsing);
  EXPECT_EQ(in.ws().selected()->alias(), "qzcrm_v");
  EXPECT_FALSE(in.ws().cursor("qzcrm")->hasChanges());
}

TEST_P(Booking, ANumberStoredByAnotherProcessBeforeTheCommitIsNeverBookedTwice) {
  const ModeCase& m = GetParam();
  Installation in(m.mode);
  saveTicket(in, m);
  BookingOptions o = options(in);
  std::vector<std::string> tried;
  o.beforeTransaction = [&](const std::string& number) {
    tried.push_back(text::trim(number));
    if (tried.size() == 1) EXPECT_EQ(otherProcessStoresTicket(in.dataFolder(), number), 0);
  };

  BookingResult r = bookAppointment(in.ctx(), in.ws(), request(in, m.booked), o);

  if (std::string(m.mode) == "1") {
    // The typed number is the other's now: refused, nothing booked.
    EXPECT_EQ(r.outcome, Outcome::kRefused);
    EXPECT_EQ(in.messages().lines().back(), "W此編號已存在檔內");
    EXPECT_EQ(in.storedTickets(), (std::vector<std::string>{m.ticket, m.booked}));
    EXPECT_EQ(in.storedHeader(m.booked, "ctmno"), "") << "the other's row, not an appointment";
  } else {
    // The counter number given up for the next free one.
    ASSERT_EQ(r.outcome, Outcome::kBooked) << r.message;
    ASSERT_EQ(tried.size(), 2u);
    EXPECT_EQ(tried[0], m.booked);
    EXPECT_NE(tried[1], m.booked);
    EXPECT_EQ(text::trim(r.number), tried[1]);
    EXPECT_EQ(in.storedHeader(tried[1], "ctmno"), "C1");
    EXPECT_EQ(in.storedHeader(m.booked, "ctmno"), "");
    EXPECT_EQ(in.messages().lines().back(), "S預約成功!");
  }
  EXPECT_FALSE(in.ws().cursor("qzcrm")->hasChanges());
}

INSTANTIATE_TEST_SUITE_P(Modes, Booking, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Appointment, RefusalsBookNothingAndSayWhy) {
  Installation in("1");
  in.addCustomer("C1");
  ASSERT_EQ(otherProcessStoresTicket(in.dataFolder(), "T100"), 0);
  BookingOptions o;
  o.where = {in.dataFolder(), in.dataFolder()};
  struct Case {
    const char* what;
    const char* mode;
    Date date;
    const char* typed;
    const char* message;
  } cases[] = {
      {"no date", "0", Date(), "", "S請輸入預約日期"},
      {"blank typed number", "1", *Date::fromYmd(2024, 3, 12), "  ", "S銷貨單號無法為空白,故不可存檔"},
      {"typed number stored", "1", *Date::fromYmd(2024, 3, 12), "T100", "W此編號已存在檔內"},
  };
  for (const Case& c : cases) {
    in.ctx().setmark(244, c.mode);
    AppointmentTicket t;
    t.ctmno = "C1";
    t.tradedate = c.date;
    t.typedNumber = c.typed;
    BookingResult r = bookAppointment(in.ctx(), in.ws(), t, o);
    EXPECT_EQ(r.outcome, Outcome::kRefused) << c.what;
    EXPECT_EQ(in.messages().lines().back(), c.message) << c.what;
    EXPECT_EQ(in.storedTickets(), (std::vector<std::string>{"T100"})) << c.what;
  }
  // The key check itself, as the dialog's OK runs it.
  Cursor& tickets = *in.ws().cursor("qzcrm");
  EXPECT_EQ(checkTypedNumber(tickets, "T100").value(), "W此編號已存在檔內");
  EXPECT_EQ(checkTypedNumber(tickets, "T10").value(), "") << "compared whole";
  EXPECT_EQ(checkTypedNumber(tickets, "").value(), kBlankNumber);
}

}  // namespace
}  // namespace kv::tickets::testing
