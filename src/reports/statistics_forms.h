// The report forms of the statistics pad "統計分析": their criteria controls
// over the list reports' window (list_report_form.h); the print routines of
// statistics.h and sales_statistics.h do the rest.
#pragma once

namespace kv {
class Environment;
}
namespace kv::shell {
class FormRegistry;
class ReportOutput;
}  // namespace kv::shell

namespace kv::reports {

// Adds pcstot (6, 1), pdctime (6, 2), pdskpro (6, 3), pdctmage (6, 4),
// psaltot (6, 5), psupques (6, 6), pgoodord (6, 7) and poctot (6, 8).
void registerStatisticsReports(kv::shell::FormRegistry& forms, kv::shell::ReportOutput& output,
                               kv::Environment* env);

}  // namespace kv::reports
