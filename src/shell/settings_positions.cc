/*
 * Turns a settings position into the text, digit or number stored there. read() and write() pick
 * the settings string from the MarkPos, and the helpers after them reach the settings only through
 * those two. Nothing is cached or written to disk here, so a change lives in the caller's
 * SavedSettings until that is saved.
 */
#include "shell/settings_positions.h"

#include "engine/text.h"

namespace kv::shell {

namespace mark {

// Captions fill 2:180..219 for C1 to C5 and 3:1..80 for C6 to C15; n = 7 gives 3:9.
MarkPos goodsFieldCaption(int n) {
  if (n >= 1 && n <= 5) return {'2', 180 + 8 * (n - 1), 8};
  if (n >= 6 && n <= 15) return {'3', 1 + 8 * (n - 6), 8};
  return {'3', 0, 0};  // no such field: reads empty
}

// The switches directly follow the captions: C5 is 2:224, C6 is 3:81.
MarkPos goodsFieldShown(int n) {
  if (n >= 1 && n <= 5) return {'2', 220 + (n - 1), 1};
  if (n >= 6 && n <= 15) return {'3', 75 + n, 1};
  return {'3', 0, 0};
}

}  // namespace mark

std::string read(const SavedSettings& s, MarkPos p) {
  if (p.string == '1') return s.getmark(p.pos, p.len);
  return s.getNmark(std::string_view(&p.string, 1), p.pos, p.len);
}

void write(SavedSettings& s, MarkPos p, std::string_view value) {
  // Drops a write to the zero-length position that an unknown goods field gets.
  if (p.len < 1) return;
  s.setNmark(std::string_view(&p.string, 1), p.pos, kv::text::pad(value, static_cast<size_t>(p.len)));
}

bool is(const SavedSettings& s, MarkPos p, std::string_view value) { return read(s, p) == value; }

bool fillFreshOptions(SavedSettings& s) {
  struct Fresh {
    MarkPos pos;
    const char* digit;
  };
  static constexpr Fresh kFresh[] = {
      {mark::kRights, "0"},          {mark::kQtyDecimals, "0"},        {mark::kPriceDecimals, "0"},
      {mark::kAmountDecimals, "0"},  {mark::kTicketNoMode, "1"},       {mark::kLink, "0"},
      {mark::kOrderNoMode, "3"},     {mark::kProfitWithReturns, "0"},  {mark::kStatsWithTax, "0"},
      {mark::kCustomerNoMode, "1"},  {mark::kHideAddCustomer, "0"},    {mark::kCostFromAverage, "1"},
      {mark::kWarnBelowCost, "0"},   {mark::kQuickCustomerChecks, "0"},
  };
  bool changed = false;
  for (const Fresh& f : kFresh) {
    // A digit written below is no longer blank, so a second run changes nothing and returns false.
    if (!kv::text::trim(read(s, f.pos)).empty()) continue;
    write(s, f.pos, f.digit);
    changed = true;
  }
  return changed;
}

std::string linkFolder(const SavedSettings& s) { return kv::text::trim(read(s, mark::kLinkFolder)); }

int decimalsAt(const SavedSettings& s, MarkPos p) {
  std::string v = read(s, p);
  return (v.size() == 1 && v[0] >= '0' && v[0] <= '9') ? v[0] - '0' : 0;
}

int numberAt(const SavedSettings& s, MarkPos p) {
  std::string v = read(s, p);
  size_t i = 0;
  while (i < v.size() && v[i] == ' ') ++i;
  bool neg = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
  long n = 0;
  // The bound on n stops after nine significant digits, so the result fits an int; "12a" gives 12.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && n < 100000000; ++i) n = n * 10 + (v[i] - '0');
  return static_cast<int>(neg ? -n : n);
}

}  // namespace kv::shell
