/*
 * Builds the button row of a list editor and sends each press through the rights checks to a
 * replacement action or to the grid logic. The logic answers through two host calls, one that
 * refreshes the form and one that applies a whole set of button states. Form state and context are
 * shared with the form, which must therefore exist first.
 */
#include "framework/cmdmenu2.h"

#include <QHBoxLayout>
#include <stdexcept>

#include "framework/stdforms.h"
#include "shell/window_registry.h"

namespace kv::framework {

namespace {

stdforms* requireForm(QWidget* parent) {
  stdforms* f = formOf(parent);
  if (!f) throw std::logic_error("a grid command bar must stand on a stdforms window");
  return f;
}

}  // namespace

// form_ is initialised before logic_, so a missing form throws before its context is used.
cmdmenu2::cmdmenu2(QWidget* parent, const QString& name)
    : QWidget(parent), form_(requireForm(parent)), logic_(form_->ctx(), form_->state(), *this) {
  setObjectName(name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  for (const GridBarButtonInfo& info : gridBarButtons()) {
    auto* b = new gatedbtn(this, QString::fromLatin1(info.name), info.right);
    b->setCaption(QString::fromUtf8(info.caption), QLatin1Char(info.accessKey));
    b->setEnabled(info.enabledAtCreation);
    row->addWidget(b);
    buttons_[static_cast<size_t>(info.button)] = b;
    connect(b, &QPushButton::clicked, this, [this, bb = info.button] { press(bb); });
  }
  // Needs all buttons in place, since it writes every slot; it puts the bar in its browsing set.
  setButtons(gridBarSet(false));
}

void cmdmenu2::press(GridBarButton b) {
  // The rights come first, so a denied save never reaches the check of the open cell editor.
  if (!button(b)->checkRights() || !logic_.allowed(b)) return;
  // An access key presses the button with a cell editor still open.
  if (b == GridBarButton::kSave && !focusedEntryAccepts(form_)) return;
  if (const auto& a = actions_[static_cast<size_t>(b)]) a();
  else defaultAction(b);
}

void cmdmenu2::defaultAction(GridBarButton b) {
  // The logic holds only a pointer, renewed here before any sequence uses it.
  logic_.setWorkspace(form_->workspace());
  switch (b) {
    case GridBarButton::kEdit: logic_.doEdit(); break;
    case GridBarButton::kSave: (void)logic_.doSave(); break;
    case GridBarButton::kAbort: {
      kv::Status st = logic_.doUndo();
      if (!st.ok()) form_->ctx().msgbox("W" + st.message());
      break;
    }
    // Both just return the bar to browsing; a form that really prints or searches supplies its own
    // action.
    case GridBarButton::kPrint:
    case GridBarButton::kSearch: logic_.doBrowse(); break;
    case GridBarButton::kClose: form_->release(); break;
    case GridBarButton::kShow: {
      shell::WindowRegistry* reg = form_->ctx().windows;
      if (!reg) break;
      const std::string name = form_->scriptName();
      if (reg->has(name)) (void)reg->open(name, form_->ctx());
      else (void)reg->open("scr_stdadj", form_->ctx(), {"Scr_" + form_->formSetName().toStdString()});
      break;
    }
  }
}

void cmdmenu2::refreshForm() { form_->refreshForm(); }

void cmdmenu2::setButtons(const GridBarEnables& e) {
  for (size_t i = 0; i < e.size(); ++i) buttons_[i]->setAllowedEnabled(e[i]);
}

}  // namespace kv::framework
