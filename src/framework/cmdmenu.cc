/*
 * Builds the row of command buttons and routes each press through rights checks to a form's
 * replacement action or to the bar's own. The sequences themselves run in the logic object, which
 * calls back through the BarHost overrides to switch buttons, drive the navigator and refresh the
 * form. Both sides share the form's state and context, so the bar can't exist without a form. The
 * workspace is handed to the logic at the start of a default action, not at construction.
 */
#include "framework/cmdmenu.h"

#include <QHBoxLayout>
#include <stdexcept>

#include "framework/fpointer.h"
#include "framework/stdforms.h"
#include "shell/window_registry.h"

namespace kv::framework {

namespace {

stdforms* requireForm(QWidget* parent) {
  stdforms* f = formOf(parent);
  if (!f) throw std::logic_error("a command bar must stand on a stdforms window");
  return f;
}

}  // namespace

// requireForm throws before form_ is dereferenced for logic_; this relies on form_ being declared
// ahead of logic_.
cmdmenu::cmdmenu(QWidget* parent, const QString& name)
    : QWidget(parent), form_(requireForm(parent)), logic_(form_->ctx(), form_->state(), *this) {
  setObjectName(name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  for (const BarButtonInfo& info : barButtons()) {
    auto* b = new gatedbtn(this, QString::fromLatin1(info.name), info.right);
    b->setCaption(QString::fromUtf8(info.caption), QLatin1Char(info.accessKey));
    b->setToolTip(QString::fromUtf8(info.tooltip));
    row->addWidget(b);
    // Stored by enum value, not by place in the row, so the layout order can differ from the
    // enum's.
    buttons_[static_cast<size_t>(info.button)] = b;
    connect(b, &QPushButton::clicked, this, [this, bb = info.button] { press(bb); });
  }
  // Runs after the loop because onoffcmd reads and writes every slot of buttons_.
  onoffcmd(kBrowsingSet);  // the creation step
}

void cmdmenu::press(BarButton b) {
  gatedbtn* btn = button(b);
  if (!btn->checkRights() || !logic_.allowed(b)) return;
  // A shortcut presses the button with the focus still in a box: its check first.
  if (b == BarButton::kSave && !focusedEntryAccepts(form_)) return;
  // A stored action replaces the bar's own entirely; the bar's steps run only if that action calls
  // defaultAction itself.
  const auto& action = actions_[static_cast<size_t>(b)];
  if (action)
    action();
  else
    defaultAction(b);
}

void cmdmenu::setAction(BarButton b, std::function<void()> action) { actions_[static_cast<size_t>(b)] = std::move(action); }

void cmdmenu::showEngineError(const kv::Status& st) {
  if (!st.ok()) form_->ctx().msgbox("W" + st.message());
}

bool cmdmenu::adjustWindowAvailable() const {
  const shell::WindowRegistry* reg = form_->ctx().windows;
  return reg && (reg->has(form_->scriptName()) || reg->has("scr_stdadj"));
}

void cmdmenu::defaultAction(BarButton b) {
  // Set anew on every call, so the logic works on the workspace the form has now.
  logic_.setWorkspace(form_->workspace());
  switch (b) {
    case BarButton::kNew: showEngineError(logic_.doNew()); break;
    case BarButton::kEdit: showEngineError(logic_.doEdit()); break;
    case BarButton::kSearch: logic_.doSearch(seekprg); break;
    case BarButton::kPrint: logic_.doPrint(printprg); break;
    case BarButton::kSave: (void)logic_.doSave(); break;
    case BarButton::kAbort: showEngineError(logic_.doUndo()); break;
    case BarButton::kDelete: (void)logic_.doDelete(); break;
    case BarButton::kClose: form_->release(); break;
    case BarButton::kShow: {
      shell::WindowRegistry* reg = form_->ctx().windows;
      if (!reg) break;
      const std::string name = form_->scriptName();
      if (reg->has(name))
        (void)reg->open(name, form_->ctx());
      else  // the general adjustment window, told the script in cAdjPrgname
        (void)reg->open("scr_stdadj", form_->ctx(), {"Scr_" + form_->formSetName().toStdString()});
      break;
    }
  }
}

void cmdmenu::onoffcmd(const std::vector<std::string>& codes) {
  BarEnables e;
  // Starting from the present state means that buttons the codes don't name keep theirs: {"S0"}
  // turns off search and leaves save as it was.
  for (size_t i = 0; i < e.size(); ++i) e[i] = buttons_[i]->isEnabled();
  e = applyOnoffcmd(e, codes);
  // The adjustment windows are opened through the window registry; without
  // one the adjust button stays disabled.
  if (!adjustWindowAvailable()) e[static_cast<size_t>(BarButton::kShow)] = false;
  for (size_t i = 0; i < e.size(); ++i) buttons_[i]->setAllowedEnabled(e[i]);
}

void cmdmenu::onoffpor(const std::vector<std::string>& codes) {
  if (form_->ppointer.isEmpty()) return;
  // The navigator is looked up by name at each call, so it may be created after the bar; if none
  // is found, nothing happens.
  if (auto* nav = form_->findChild<fpointer*>(form_->ppointer)) nav->onoffpor(codes);
}

void cmdmenu::navigatorOff() {
  if (form_->ppointer.isEmpty()) return;
  if (auto* nav = form_->findChild<fpointer*>(form_->ppointer)) nav->setAllEnabled(false);
}

void cmdmenu::refreshForm() { form_->refreshForm(); }
void cmdmenu::focusKeyBox() { form_->focusKeyBox(); }

void cmdmenu::hideDenied(BarButton b) {
  // The button's own check reaches the same verdict and keeps it for good.
  if (button(b)->checkRights()) {
    // Reached when the logic denies the right but the button's own check still passes; the bar
    // then disables and hides the button itself.
    button(b)->setEnabled(false);
    button(b)->setVisible(false);
  }
}

}  // namespace kv::framework
