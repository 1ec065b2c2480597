// What the goods and reference-data subsystem offers the rest of the
// program: its forms registered by name for the menus (the list editors
// here, the goods master and the knowledge base in their form headers), and
// the help topics of its list editors.
#pragma once

#include "catalog/goods_form.h"
#include "catalog/help_topics.h"
#include "catalog/list_editor_form.h"
#include "catalog/list_editors.h"
#include "catalog/phrase.h"
#include "catalog/wkway_form.h"

namespace kv::shell {
class FormRegistry;
}  // namespace kv::shell

namespace kv::catalog {

// Adds a factory for each of the eighteen reference list editors and the
// phrase list under its form name ("crbkind" ... "kind", "phrase"), so that
// the menu items and picture-menu areas open them with their menu position.
// What `services` points to must outlive the registry's use.
void registerListEditors(shell::FormRegistry& forms, ListEditorServices services);

}  // namespace kv::catalog
