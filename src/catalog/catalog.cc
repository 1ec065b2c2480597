/*
 * Registers factories under the form names of the list editors and the phrase list; a form is made
 * only when the registry calls its factory.
 */
#include "catalog/catalog.h"

#include "shell/form_registry.h"

namespace kv::catalog {

void registerListEditors(shell::FormRegistry& forms, ListEditorServices services) {
  for (const ListMember& m : listMembers()) {
    // `m` is captured by reference, so the entries of listMembers() must live as long as the
    // registry; `services` is copied into each factory.
    forms.add(std::string(m.form), [&m, services](shell::RuntimeContext& ctx, const std::vector<std::string>& args,
                                                  QWidget* parent) { return openListEditor(ctx, m, services, args, parent); });
  }
  forms.add(std::string(phraseMember().form),
            [services](shell::RuntimeContext& ctx, const std::vector<std::string>& args, QWidget* parent) {
              return openPhrase(ctx, services, args, parent);
            });
}

}  // namespace kv::catalog
