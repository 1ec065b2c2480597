// setprinter's record of a page setup: the values the page-setup dialog
// chose, as rows (src, name, value) in the order and with the labels of the
// page-setup result cursor csResult.
//
// The rows follow the three structures the system reports: the page-setup
// dialog's ("PAGESETUPDLG": paper size, minimum margins and margins in
// hundredths of a millimetre), the printer's device mode ("DEVMODE") and its
// device names ("DEVNAMES").  Every row labelled "紙張寬(Paper width)" or
// "紙張高(Paper height)" is divided by 10.  Numbers have two decimals.
// Values that Qt's print support has no counterpart for (driver version,
// structure size, scale, default source, media type, dither type, driver
// name) are left blank.
#pragma once

#include <QString>
#include <optional>
#include <vector>

class QPrinter;
class QWidget;

namespace kv::report {

struct SetupRow {
  QString src;    // character 20
  QString name;   // character 40
  QString value;  // character 80
};

// The rows for a printer as set up.
std::vector<SetupRow> pageSetupRows(const QPrinter& printer);

// setprinter: the page-setup dialog on a fresh printer (the default
// printer); the rows when the user confirms, nullopt when cancelled.  The
// printer that reports use is not changed.
std::optional<std::vector<SetupRow>> setprinter(QWidget* parent);

}  // namespace kv::report
