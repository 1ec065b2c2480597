// The window shared by the list report forms (appointments, member
// details, latest states, product cycles) and the statistics forms: a menu
// report form (report_form.h) over the print bar Prtseter2, in a private
// workspace over the run's databases QZ and YQ.  It offers the criteria
// controls as these forms lay them out (date and code ranges, two-column and
// one-column lists, the closing state, the "(空白表全部)" labels), opens each
// range's default once the controls are made, and reads them back; each
// member form adds its controls in addControls() and hands the criteria to
// its print routine in print().
#pragma once

#include <QGridLayout>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "reports/report_controls.h"
#include "reports/report_form.h"
#include "reports/report_frame.h"

namespace kv {
class Environment;
}

namespace kv::shell {
class FormRegistry;
}

namespace kv::framework {
class combo;
class fgetkey;
class getkey;
class opkey;
class pchoice_w;
class pchoice_x;
class prtseter;
class stextbox;
}  // namespace kv::framework

namespace kv::reports {

class ListReportForm : public ReportForm {
  Q_OBJECT
 public:
  // `env` is the run's environment (null: the window keeps one of its own);
  // QZ and YQ are opened there unless open.  `output` is the run's report
  // output.  Open with create({pad, bar}).
  ListReportForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                 const char* formSet, const char* caption, QWidget* parent);

  void runbtn(const kv::shell::OutputRequest& outputRequest) final;

 protected:
  void createControls() final;

  // The member's tables and controls (grid rows from 0) and its print
  // routine over the criteria as the controls hold them now.
  virtual void addControls(QGridLayout* grid) = 0;
  virtual kv::Result<PrintOutcome> print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) = 0;

  // Opens `name` ("qz!qzcrm") shared under `alias` in `order`; null (the
  // failure kept for lastStatus) when it does not open.
  kv::Cursor* use(const std::string& name, const char* alias, const char* order);

  // A date range whose boxes start at the earliest and latest `field` of
  // the open table `alias`.
  kv::framework::pchoice_x* dateRange(QGridLayout* grid, int row, const char* name, const char* caption,
                                      const char* alias, const char* field);
  // A code range over the open table `alias` (looked up in `order` by
  // `key` through the window `lookup`), each box starting by its pdispvalue
  // (0 empty, 1 the smallest, 2 the greatest code).
  kv::framework::pchoice_w* codeRange(QGridLayout* grid, int row, const char* name, const char* caption,
                                      const char* lookup, const char* alias, const char* order, const char* key,
                                      int fromDefault, int toDefault);
  // The three service-category ranges "大  分  類", "中  分  類" and
  // "細  分  類" on rows row to row + 2, under the names the form gives them:
  // from empty, to the greatest text of crbkind, crmkind and crskind, which
  // it opens in text order.
  struct CategoryRanges {
    kv::framework::pchoice_w* level[3] = {};
  };
  CategoryRanges categoryRanges(QGridLayout* grid, int row, const char* big, const char* middle, const char* small);
  // Their from and to texts, as the print routine reads its criteria, into
  // the criteria's firstMajorCategory ... lastMinorCategory.
  template <class Criteria>
  static void readCategories(const CategoryRanges& ranges, Criteria& c) {
    std::tie(c.firstMajorCategory, c.lastMajorCategory) = rangeCodes(ranges.level[0]);
    std::tie(c.firstMiddleCategory, c.lastMiddleCategory) = rangeCodes(ranges.level[1]);
    std::tie(c.firstMinorCategory, c.lastMinorCategory) = rangeCodes(ranges.level[2]);
  }

  // A two-column list of `c` (a blank entry, then "code  name" per row in
  // the cursor's order) whose chosen name is echoed in a disabled box.
  kv::framework::combo* codeList(QGridLayout* grid, int row, const char* caption, const char* name,
                                 const char* echoName, kv::Cursor* c, const char* codeField, const char* nameField);
  // A one-column list of the texts of `field` of `c`.
  kv::framework::combo* textList(QGridLayout* grid, int row, const char* caption, const char* name, kv::Cursor* c,
                                 const char* field);
  // The closing state "結案狀況": "完服", "未完服", "全部" (the default).
  kv::framework::opkey* closeState(QGridLayout* grid, int row);
  // A "(空白表全部)" label.
  void blankMeansAll(QGridLayout* grid, int row, int column, const char* name);
  // A labelled free entry.
  kv::framework::getkey* entry(QGridLayout* grid, int row, int column, const char* name, const char* caption,
                               const QString& initial = {});

  // Reading the controls back, as each print reads its criteria.
  kv::Date rangeDate(const kv::framework::pchoice_x* range, int box) const;
  kv::Date typedDate(const QString& text) const;
  static std::pair<std::string, std::string> rangeCodes(const kv::framework::pchoice_w* range);
  static std::string typedText(const kv::framework::getkey* box);

 private:
  std::vector<kv::framework::pchoice_x*> dateRanges_;
  std::vector<kv::framework::pchoice_w*> codeRanges_;
  kv::Status opened_;
  bool tablesOpen_ = true;
};

// A two-column list of the report forms: a blank entry, then "code  name"
// per row of `c` in the cursor's order, bound to the code (trailing blanks
// cut); the chosen entry's name is echoed in the disabled box `echo`.
void fillCodeList(kv::framework::combo* box, kv::framework::stextbox* echo, kv::Cursor* c, const char* codeField,
                  const char* nameField);

// Adds the four list reports "ppmark" (5, 3), "pdctmc" (5, 5), "pwkcond10"
// (5, 6) and "pdctmg" (5, 8).
void registerListReports(kv::shell::FormRegistry& forms, kv::shell::ReportOutput& output, kv::Environment* env);

}  // namespace kv::reports
