// Printer choice and page setup through Qt's print support (CUPS here).
//
// The printer a report prints to is kept by its caller by name (the "current
// printer" of the run); these helpers list the printers, ask the user for
// one, and open the page-setup dialog.  Printing itself is in painter.h.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QPrinter;
class QWidget;

namespace kv::report {

QStringList printerNames();
// The system's default printer, empty when there is none.
QString defaultPrinterName();

// The system's printer chooser, starting on `current` (empty: the default).
// The chosen printer's name, or nullopt when the user cancels.
std::optional<QString> choosePrinter(QWidget* parent, const QString& current = QString());

// The page-setup dialog on `printer`; false when the user cancels (the
// printer is then unchanged).
bool pageSetup(QWidget* parent, QPrinter& printer);

}  // namespace kv::report
