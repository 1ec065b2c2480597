#include "framework/dialog_parts.h"

#include <QGridLayout>
#include <QLabel>

#include "framework/controls.h"
#include "framework/fgetkey.h"

namespace kv::framework {

void okQuitButtons(QWidget* w, QGridLayout* grid, int row, int col, const std::function<void()>& onOk,
                   const std::function<void()>& onQuit) {
  auto* ok = new scmdbtn(w, QStringLiteral("Okbtn"));
  ok->setText(QStringLiteral("✔"));
  ok->setToolTip(QStringLiteral("確定"));
  auto* quit = new scmdbtn(w, QStringLiteral("Quitbtn"));
  quit->setText(QStringLiteral("✘"));
  quit->setToolTip(QStringLiteral("放棄"));
  grid->addWidget(ok, row, col);
  grid->addWidget(quit, row, col + 1);
  QObject::connect(ok, &QPushButton::clicked, w, onOk);
  QObject::connect(quit, &QPushButton::clicked, w, onQuit);
}

fgetkey* lookupField(QWidget* parent, const QString& name, const char* form, const char* select, const char* order,
                     const char* key, int col) {
  auto* f = new fgetkey(parent, name);
  f->label()->hide();
  LookupProps& p = f->props();
  p.pshowform = form;
  p.pshowselect = select;
  p.pshoworder = order;
  p.pshowkey = key;
  p.pshowrow = 5;
  p.pshowcol = col;
  return f;
}

}  // namespace kv::framework
