// The window of a list editor: a stdforms with the grid `Xbrowse1` over the
// list's edit view, the grid command bar `Cmdmenu1` and the help bar
// `Fhelp1` with the list's help topic, wired to the rules
// of ListEditor (list_editors.h).  The same class serves every reference
// list and the phrase list; the member decides caption, modality, columns,
// workspace and the hidden buttons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalog/list_editors.h"
#include "framework/stdforms.h"

namespace kv {
class Environment;
class Workspace;
}  // namespace kv

namespace kv::framework {
class cmdmenu2;
class fhelp;
class xbrowse;
}  // namespace kv::framework

namespace kv::catalog {

// What the list editors take from the running program (not owned).
struct ListEditorServices {
  // The run's environment: a private workspace of each editor uses it, and
  // the list's database (`qz`, `yq`) is opened in it when it is not open
  // yet (from <start folder>/data, else by name on its search path).
  kv::Environment* env = nullptr;
  // The program's main workspace, where the phrase list works.
  kv::Workspace* mainWorkspace = nullptr;
};

class ListEditorForm : public framework::stdforms {
  Q_OBJECT
 public:
  ListEditorForm(shell::RuntimeContext& ctx, const ListMember& member, ListEditorServices services,
                 QWidget* parent = nullptr);
  ~ListEditorForm() override;

  // Whether the list's view opened; when not, the reason was shown.
  bool opened() const { return editor_ && editor_->list(); }
  ListEditor& editor() { return *editor_; }
  framework::cmdmenu2* bar() const { return bar_; }
  framework::xbrowse* grid() const { return grid_; }
  framework::fhelp* help() const { return help_; }

 protected:
  void createControls() override;

 private:
  // The editor's host: a row operation refreshes the form and its grid (the
  // bar keeps its own buttons).
  struct Host : framework::GridBarHost {
    ListEditorForm* form = nullptr;
    void refreshForm() override;
    void setButtons(const framework::GridBarEnables&) override {}
  };
  kv::Status openDatabase();
  void wireRowButtons();

  const ListMember& member_;
  ListEditorServices services_;
  framework::cmdmenu2* bar_ = nullptr;
  framework::xbrowse* grid_ = nullptr;
  framework::fhelp* help_ = nullptr;
  Host host_;
  std::unique_ptr<ListEditor> editor_;
};

// Builds, creates with `args` (the menu position) and returns the editor of
// `member`, or null after showing why its list could not be opened.
QWidget* openListEditor(shell::RuntimeContext& ctx, const ListMember& member, ListEditorServices services,
                        const std::vector<std::string>& args, QWidget* parent);

}  // namespace kv::catalog
