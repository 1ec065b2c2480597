/*
 * Makes the calendar button and runs the calendar window that writes picked days straight into a
 * row's creation date.
 */
#include "catalog/form_parts.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <memory>

#include "catalog/goods_logic.h"
#include "engine/cursor.h"
#include "framework/controls.h"
#include "framework/fhelp.h"
#include "framework/form_state.h"
#include "framework/stdforms.h"

namespace kv::catalog {

framework::scmdbtn* calendarButton(QWidget* parent) {
  auto* calendar = new framework::scmdbtn(parent, QStringLiteral("Calebtn"));
  const QIcon icon = QIcon::fromTheme(QStringLiteral("x-office-calendar"));
  if (icon.isNull()) calendar->setText(QStringLiteral("..."));
  else calendar->setIcon(icon);
  calendar->setToolTip(QStringLiteral("萬年曆"));
  return calendar;
}

void pickRowDate(framework::stdforms& form, kv::Cursor& row, const std::function<void(QDialog*)>& run) {
  if (row.eof() || !framework::takesInput(form.pcondflag())) return;
  std::unique_ptr<QDialog> window(framework::makeCalendarWindow(&form, framework::formColor(form.ctx())));
  if (auto* cal = window->findChild<QCalendarWidget*>()) {
    // The date is set before the signal is connected, so showing the row's own date does not write
    // it back.
    if (const kv::Date d = creationDate(row); !d.isEmpty()) cal->setSelectedDate(QDate(d.year(), d.month(), d.day()));
    // The handler holds `row` and the form by reference; the window runs modally and is destroyed
    // on return, which ends the connection while both still exist.
    QObject::connect(cal, &QCalendarWidget::selectionChanged, window.get(), [&form, cal, &row] {
      const QDate day = cal->selectedDate();
      // A day that makes no valid kv::Date is passed over and leaves the row as it was.
      if (auto d = kv::Date::fromYmd(day.year(), day.month(), day.day())) {
        if (kv::Status st = setCreationDate(row, *d); !st.ok()) form.ctx().msgbox("W" + st.message());
      }
    });
  }
  if (run) run(window.get());
  else window->exec();
  form.refreshForm();
}

}  // namespace kv::catalog
