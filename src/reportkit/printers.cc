/*
 * Thin wrappers over Qt's print support that list printer names and turn the outcome of two modal
 * dialogs into a return value.
 */
#include "reportkit/printers.h"

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace kv::report {

QStringList printerNames() { return QPrinterInfo::availablePrinterNames(); }

QString defaultPrinterName() { return QPrinterInfo::defaultPrinterName(); }

std::optional<QString> choosePrinter(QWidget* parent, const QString& current) {
  const QPrinterInfo info = current.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(current);
  // An info that matches no printer is null; a default-constructed QPrinter then stands in, so
  // that an unknown name in `current` still opens the chooser.
  QPrinter printer = info.isNull() ? QPrinter() : QPrinter(info);
  QPrintDialog dialog(&printer, parent);
  // Only the choice of printer is asked here; pages are chosen elsewhere.
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return printer.printerName();
}

bool pageSetup(QWidget* parent, QPrinter& printer) {
  QPageSetupDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace kv::report
