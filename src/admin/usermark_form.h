// The users form `usermark` ("系統權限設定", menu position (8,3)): the users
// in `usermark_v` with their rights rows in `useritem_v`, in a private
// workspace, on the command bar and navigator of the framework.  The rules
// are those of users_logic.h; this class wires them to the controls.
//
// The password box `Getkey2` is never filled from the stored hash: left
// blank it keeps the stored password, typed it sets a new one (hashed at
// the save).  The print button is left for the user rights print, which is
// not part of this form yet.
#pragma once


#include "framework/stdforms.h"

class QModelIndex;

namespace kv {
class Environment;
}
namespace kv::framework {
class cmdmenu;
class fpointer;
class xbrowse;
}  // namespace kv::framework

namespace kv::admin {

class usermark : public framework::stdforms {
  Q_OBJECT
 public:
  // `env` holds the open service database; null: the form opens its own
  // over <start folder>/data.
  usermark(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent = nullptr);
  ~usermark() override;

  // Hash work of a new password (tests lower it).
  int passwordIterations;

  // The command bar's new, edit, save and delete with the form's steps.
  void newUser();
  void editUser();
  void saveUser();
  void deleteUser();

 protected:
  void createControls() override;

 private:
  // The users and their rights rows in the private workspace, with the lists
  // the code boxes check against; a failure is shown.
  void openData();
  // The rights grid, the command bar and the navigator of the form.
  framework::xbrowse* makeRightsGrid();
  framework::cmdmenu* makeBar();
  framework::fpointer* makeNavigator();
  // What a change of the "可用" tick does to the row's other ticks.
  void applyUseTick(framework::xbrowse* rights, const QModelIndex& at);
  // The bar's print: the user rights print over this form's cursors.
  void printRights();
  void showGroupMembers();
  bool applyingUseTick_ = false;
  kv::Environment* env_;
};

}  // namespace kv::admin
