#include "shell/form_registry.h"

#include <QDialog>
#include <algorithm>
#include <cctype>
#include <exception>

#include "shell/runtime_context.h"

namespace kv::shell {

namespace {
std::string key(std::string_view name) {
  std::string k(name);
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

bool runsModally(QWidget* w) {
  auto* dialog = qobject_cast<QDialog*>(w);
  return dialog && (dialog->isModal() || dialog->windowModality() != Qt::NonModal);
}
}  // namespace

void FormRegistry::add(const std::string& name, Factory factory) {
  factories_[key(name)] = std::move(factory);
}

bool FormRegistry::has(std::string_view name) const {
  auto it = factories_.find(key(name));
  return it != factories_.end() && it->second;
}

std::vector<std::string> FormRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, factory] : factories_)
    if (factory) out.push_back(name);
  return out;
}

bool FormRegistry::open(std::string_view name, RuntimeContext& ctx,
                        const std::vector<std::string>& args) {
  const std::string k = key(name);
  auto it = factories_.find(k);
  if (it == factories_.end() || !it->second) return false;
  // The factory is copied: the form it builds may add factories to the
  // registry, which must not replace the one that is running.
  const Factory factory = it->second;
  QWidget* form = nullptr;
  try {
    form = factory(ctx, args, parent_.data());
  } catch (const std::exception& e) {
    // A form that throws while it is built would otherwise end the program
    // from inside the event loop.
    ctx.msgbox(std::string("W") + e.what());
    return false;
  }
  if (!form) return false;
  if (!form->isWindow()) form->setWindowFlag(Qt::Window);
  form->setAttribute(Qt::WA_DeleteOnClose);
  references_[k] = form;
  std::erase_if(opened_, [](const QPointer<QWidget>& p) { return p.isNull(); });
  opened_.emplace_back(form);
  if (runsModally(form))
    static_cast<QDialog*>(form)->exec();
  else
    form->show();
  return true;
}

QWidget* FormRegistry::reference(std::string_view name) const {
  auto it = references_.find(key(name));
  if (it == references_.end() || it->second.isNull()) return nullptr;
  QWidget* form = it->second.data();
  // A form closed for good is deleted a moment later; until then it is
  // hidden, and counts as released.
  return form->isVisible() ? form : nullptr;
}

void FormRegistry::releaseAll() {
  std::vector<QPointer<QWidget>> forms;
  forms.swap(opened_);
  for (QPointer<QWidget>& f : forms) delete f.data();  // null pointers are skipped by delete
  references_.clear();
}

}  // namespace kv::shell
