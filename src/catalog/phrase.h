// The phrase list `phrase` ("片語資料建立", menu position (8,2)): the short
// ready-made texts that the phrase picker offers in the text boxes, kept in
// the list-editor window over `phrase_v`.  Modal, and working in the
// program's main workspace: it opens `phrase_v` there when it opens and
// closes it when it closes.  Numbers are five digits set when the cursor
// arrives in the number cell of a row without one, and never renumbered
// (see Numbering::kPhraseNumbers).
#pragma once

#include "catalog/list_editor_form.h"

namespace kv::catalog {

// The phrase window in `services.mainWorkspace` (which must be set), made
// and created with `args`; null after showing why it could not open.
QWidget* openPhrase(shell::RuntimeContext& ctx, ListEditorServices services, const std::vector<std::string>& args,
                    QWidget* parent);

}  // namespace kv::catalog
