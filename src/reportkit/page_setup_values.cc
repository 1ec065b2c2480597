/*
 * Turns a printer's page layout, name, copy count and resolution into labelled text rows.
 * setprinter() runs the dialog on a local printer object and, once the user accepts, passes that
 * same object to pageSetupRows(), which only reads it. The rows stand in the order of the add()
 * calls, so moving a call changes the result.
 */
#include "reportkit/page_setup_values.h"

#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace kv::report {

namespace {
QString num(double v) { return QString::number(v, 'f', 2); }
}  // namespace

std::vector<SetupRow> pageSetupRows(const QPrinter& printer) {
  const QPageLayout layout = printer.pageLayout();
  // Width and height are swapped for landscape here: A4 lying down gives 297 x 210.
  const QSizeF paper = layout.fullRect(QPageLayout::Millimeter).size();  // as oriented
  const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
  QPageLayout inMm = layout;
  inMm.setUnits(QPageLayout::Millimeter);  // converts the minimum margins too
  const QMarginsF minimum = inMm.minimumMargins();
  std::vector<SetupRow> rows;
  auto add = [&](const char* src, const char* name, const QString& value) {
    rows.push_back({QString::fromLatin1(src), QString::fromUtf8(name), value});
  };
  // Hundredths of a millimetre, as the dialog measures in metric.
  const double h = 100;
  // Upright A4 gives 210 * 100 / 10, written "2100.00". The margins below skip the division, so 5
  // mm becomes "500.00".
  add("PAGESETUPDLG", "紙張寬(Paper width)", num(paper.width() * h / 10));
  add("PAGESETUPDLG", "紙張高(Paper height)", num(paper.height() * h / 10));
  add("PAGESETUPDLG", "最小左邊界(MinMargin left)", num(minimum.left() * h));
  add("PAGESETUPDLG", "最小上邊界(MinMargin top)", num(minimum.top() * h));
  add("PAGESETUPDLG", "最小右邊界(MinMargin right)", num(minimum.right() * h));
  add("PAGESETUPDLG", "最小下邊界(MinMargin bottom)", num(minimum.bottom() * h));
  add("PAGESETUPDLG", "左邊界(Margin left)", num(margins.left() * h));
  add("PAGESETUPDLG", "上編界(Margin top)", num(margins.top() * h));
  add("PAGESETUPDLG", "右編界(Margin right)", num(margins.right() * h));
  add("PAGESETUPDLG", "下編界(Margin bottom)", num(margins.bottom() * h));
  // The device mode: paper in tenths of a millimetre, portrait as the paper
  // is made.
  const QSizeF portrait = layout.pageSize().size(QPageSize::Millimeter);
  // A QString can carry NUL characters inside it; they are taken out so that the value holds only
  // the name.
  add("DEVMODE", "印表機名稱(Device name)", printer.printerName().remove(QChar(0)));
  add("DEVMODE", "紙張名稱(Form name)", layout.pageSize().name().remove(QChar(0)));
  add("DEVMODE", "驅動程式版本(Driver version)", QString());
  add("DEVMODE", "DEVMODE structure size", QString());
  add("DEVMODE", "方向性(Orientation)", num(layout.orientation() == QPageLayout::Landscape ? 2 : 1));
  add("DEVMODE", "頁號(Paper size)", num(layout.pageSize().windowsId()));
  // Orientation does not swap these two: landscape A4 still gives length "2970.00" and width
  // "210.00", while the dialog's paper width above is "2970.00".
  add("DEVMODE", "紙張長(Paper length)", num(portrait.height() * 10));
  add("DEVMODE", "紙張寬(Paper width)", num(portrait.width() * 10 / 10));
  add("DEVMODE", "度量(Scale)", QString());
  add("DEVMODE", "列印份數(Copies)", num(std::max(1, printer.copyCount())));
  add("DEVMODE", "預設來源(Default source)", QString());
  add("DEVMODE", "列印品質(Print quality)", num(printer.resolution()));
  add("DEVMODE", "Y解析度(Y resolution)", num(printer.resolution()));
  add("DEVMODE", "媒體(Media type)", QString());
  add("DEVMODE", "Ditherting type", QString());
  // Without a printer both names can be empty and would compare equal, so an empty name never
  // counts as the default.
  const bool isDefault = !printer.printerName().isEmpty() && printer.printerName() == QPrinterInfo::defaultPrinterName();
  add("DEVNAMES", "驅動程式(Device driver name)", QString());
  add("DEVNAMES", "印表機名稱(Device name)", printer.printerName());
  add("DEVNAMES", "輸出埠(Output port)", printer.outputFileName());
  add("DEVNAMES", "預設印表機(The printer is default)", num(isDefault ? 1 : 0));
  return rows;
}

std::optional<std::vector<SetupRow>> setprinter(QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  QPageSetupDialog dialog(&printer, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return pageSetupRows(printer);
}

}  // namespace kv::report
