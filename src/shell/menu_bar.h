// The menu bar `mmenu` and the installation of both menus.
//
// The bar holds the eight pads of menus.h, each opening its popup; in each
// popup a separator stands between each two neighbouring items, and the last
// pad ends with the exit item "結束系統作業".  No pad or item has an access
// key or a shortcut.  Each time a popup opens, each of its form items is
// enabled or disabled anew (itemEnabled of menus.h); the exit item is always
// enabled.  Choosing an item opens its form with its position.
//
// The application installs the menus through useMenus() in the `fill` of
// runApplication (application.h); start-up then runs installMenus after the
// login, and shut-down releases every form opened from the menus, the picture
// menu and the bar.
#pragma once

#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QVariant>
#include <string_view>

#include "shell/form_registry.h"
#include "shell/menus.h"
#include "shell/picture_menu.h"
#include "shell/runtime_context.h"
#include "shell/startup.h"

class QAction;
class QMenu;

namespace kv::shell {

class MenuBar : public QMenuBar {
  Q_OBJECT

 public:
  // ctx, forms and opts.endLoop must outlive the bar.
  MenuBar(RuntimeContext& ctx, FormRegistry& forms, const MenuOptions& opts,
          QWidget* parent = nullptr);

  // The popup of a pad (1 to 8); null for any other number.
  QMenu* popup(int pad) const;
  // The action of an item (its position), or of the exit item with (0, 0).
  QAction* action(int pad, int bar) const;

  // Recomputes the enabling of the items of one popup (what its opening does).
  void refresh(int pad);

 private:
  RuntimeContext& ctx_;
  FormRegistry& forms_;
  MenuOptions opts_;
  QAction* exit_ = nullptr;
};

// What installMenus made; removeMenus takes it away again.
struct InstalledMenus {
  QPointer<MenuBar> bar;
  QPointer<PictureMenu> picture;
  FormRegistry* forms = nullptr;
};

// `mmenu` and `fmenu`: puts the bar in place of the window's own menu bar,
// makes the forms' parent the window, writes our own picture as
// jpg/qzcrm.jpg when the start folder has none, and lays the picture menu
// over the window's central area.
InstalledMenus installMenus(RuntimeContext& ctx, QMainWindow& window, FormRegistry& forms,
                            const MenuOptions& opts = {});
// Shut-down: deletes every form opened through the registry, the picture
// menu and the bar, leaving the window without a menu bar.
void removeMenus(InstalledMenus& menus);

// Sets the start-up's installMenus piece to installMenus on the program's
// main window (the shown MainWindow of main_window.h, else any; nothing is
// installed when none exists), and wraps its closeData so that shut-down runs removeMenus
// before the tables are closed.  `forms` must outlive the run.  When
// opts.toolkitFolder is empty, pieces.toolkitFolder is used.
void useMenus(StartupPieces& pieces, FormRegistry& forms, MenuOptions opts = {});

// The value of a path on the active form, for menu items whose enabling
// follows a control of that form: a path without a point names a property
// of the form; "Object.Property" a property of the form's object; three or
// more parts objects within objects and the last part their property.
// Objects and properties are matched by name in any letter case.  False
// (a QVariant holding false) when there is no active form or an object or
// property named is missing.  The one-argument form asks the application's
// active window.
QVariant isSenabled(QWidget* activeForm, std::string_view path);
QVariant isSenabled(std::string_view path);

}  // namespace kv::shell
