/*
 * Opens the phrase list in the shared list editor, or shows a message and returns null without a
 * main workspace.
 */
#include "catalog/phrase.h"

namespace kv::catalog {

QWidget* openPhrase(shell::RuntimeContext& ctx, ListEditorServices services, const std::vector<std::string>& args,
                    QWidget* parent) {
  if (!services.mainWorkspace) {
    ctx.msgbox("W片語資料需要主工作區");
    return nullptr;
  }
  return openListEditor(ctx, phraseMember(), services, args, parent);
}

}  // namespace kv::catalog
