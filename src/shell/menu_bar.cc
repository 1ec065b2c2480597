/*
 * Builds the menu bar from the static pad tables, puts it and the picture menu on a window, and
 * reads properties of a form by dotted path. Each action carries its position packed into one
 * number; opening a popup unpacks it to find the item and set its enabling, while choosing an
 * action hands the item to chooseItem. useMenus only stores closures: one fills a shared
 * InstalledMenus at start-up, the other empties it before the earlier closeData runs.
 */
#include "shell/menu_bar.h"

#include <QApplication>
#include <QMenu>
#include <QMetaProperty>
#include <QVBoxLayout>

#include "shell/main_window.h"

namespace kv::shell {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Items carry their position in their data as pad * 100 + bar; the exit
// item carries 0.
int positionKey(int pad, int bar) { return pad * 100 + bar; }

std::function<void()> endLoopOf(const MenuOptions& opts) {
  return opts.endLoop ? opts.endLoop : std::function<void()>(leave);
}

// Direct children are tried first, so a near object wins over a deeper one of the same name. Null
// tells the caller that the path breaks here.
QObject* childNamed(QObject* parent, const QString& name) {
  for (QObject* c : parent->children())
    if (c->objectName().compare(name, Qt::CaseInsensitive) == 0) return c;
  // Qt puts helper widgets between a container and its controls (a scroll
  // area's viewport, a tab widget's stack): look further down too.
  for (QObject* c : parent->findChildren<QObject*>())
    if (c->objectName().compare(name, Qt::CaseInsensitive) == 0) return c;
  return nullptr;
}

// Declared properties win over dynamic ones of the same name. A dynamic one is read by its stored
// spelling, because QObject::property matches letter case exactly.
QVariant propertyNamed(QObject* o, const QString& name) {
  const QMetaObject* mo = o->metaObject();
  for (int i = 0; i < mo->propertyCount(); ++i) {
    QMetaProperty p = mo->property(i);
    if (QString::fromLatin1(p.name()).compare(name, Qt::CaseInsensitive) == 0) return p.read(o);
  }
  for (const QByteArray& dyn : o->dynamicPropertyNames())
    if (QString::fromUtf8(dyn).compare(name, Qt::CaseInsensitive) == 0)
      return o->property(dyn.constData());
  return QVariant(false);
}

}  // namespace

MenuBar::MenuBar(RuntimeContext& ctx, FormRegistry& forms, const MenuOptions& opts, QWidget* parent)
    : QMenuBar(parent), ctx_(ctx), forms_(forms), opts_(opts) {
  setObjectName(QStringLiteral("mmenu"));
  setNativeMenuBar(false);
  for (const MenuPad& pad : menuPads()) {
    QMenu* m = addMenu(qs(pad.caption));
    // The name must be set before refresh(n) below, which finds the popup by it and would
    // otherwise return without setting anything.
    m->setObjectName(QStringLiteral("pad%1").arg(pad.pad));
    bool first = true;
    for (const MenuItem& item : pad.items) {
      if (!first) m->addSeparator();
      first = false;
      QAction* a = m->addAction(qs(item.caption));
      a->setData(positionKey(item.pad, item.bar));
      // The lambda keeps a reference to the item; this holds because the spans lead to tables with
      // static storage, not to copies made for the loop.
      connect(a, &QAction::triggered, this,
              [this, &item] { (void)chooseItem(ctx_, forms_, item); });
    }
    if (pad.pad == menuPads().back().pad) {
      m->addSeparator();
      exit_ = m->addAction(qs(kExitCaption));
      exit_->setData(0);
      connect(exit_, &QAction::triggered, this,
              [this] { mmenu_exit(ctx_, endLoopOf(opts_), opts_.logParams); });
    }
    const int n = pad.pad;
    connect(m, &QMenu::aboutToShow, this, [this, n] { refresh(n); });
    refresh(n);
  }
}

QMenu* MenuBar::popup(int pad) const { return findChild<QMenu*>(QStringLiteral("pad%1").arg(pad)); }

QAction* MenuBar::action(int pad, int bar) const {
  if (pad == 0 && bar == 0) return exit_;
  QMenu* m = popup(pad);
  if (!m) return nullptr;
  for (QAction* a : m->actions())
    if (!a->isSeparator() && a != exit_ && a->data().toInt() == positionKey(pad, bar)) return a;
  return nullptr;
}

void MenuBar::refresh(int pad) {
  QMenu* m = popup(pad);
  if (!m) return;
  for (QAction* a : m->actions()) {
    if (a->isSeparator() || a == exit_) continue;
    const int key = a->data().toInt();
    // Undoes positionKey: 811 gives 811 / 100 = 8 and 811 % 100 = 11, the item (8, 11). Bar
    // numbers must stay below 100 for this.
    if (const MenuItem* item = menuItemAt(key / 100, key % 100))
      a->setEnabled(itemEnabled(ctx_, forms_, *item));
  }
}

InstalledMenus installMenus(RuntimeContext& ctx, QMainWindow& window, FormRegistry& forms,
                            const MenuOptions& opts) {
  InstalledMenus out;
  out.forms = &forms;
  forms.setParent(&window);
  out.bar = new MenuBar(ctx, forms, opts, &window);
  window.setMenuBar(out.bar);  // the window's own bar, if any, goes

  if (!ctx.startFolder.empty()) (void)ensurePicture(ctx.startFolder);
  QWidget* area = window.centralWidget();
  if (!area) {
    area = new QWidget(&window);
    window.setCentralWidget(area);
  }
  // The cast gives null both for no layout and for a layout of another kind. The first case gets a
  // new box without margins; the second is served below through the general QLayout interface.
  auto* layout = qobject_cast<QVBoxLayout*>(area->layout());
  if (!area->layout()) {
    layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  out.picture = new PictureMenu(ctx, forms, opts, area);
  if (layout)
    layout->addWidget(out.picture);
  else
    area->layout()->addWidget(out.picture);
  out.picture->show();
  return out;
}

void removeMenus(InstalledMenus& menus) {
  // The QPointers read as null when the window has already deleted its children, and deleting null
  // does nothing. The reset at the end makes a second call do nothing either.
  if (menus.forms) menus.forms->releaseAll();
  delete menus.picture.data();
  delete menus.bar.data();
  if (menus.forms) menus.forms->setParent(nullptr);
  menus = {};
}

void useMenus(StartupPieces& pieces, FormRegistry& forms, MenuOptions opts) {
  if (opts.toolkitFolder.empty()) opts.toolkitFolder = pieces.toolkitFolder;
  // Both closures share this object, so shut-down sees what start-up stored, or an empty one when
  // no main window was found.
  auto installed = std::make_shared<InstalledMenus>();
  pieces.installMenus = [&forms, opts, installed](RuntimeContext& ctx) {
    // The start-up's main window is shown by then; prefer it to any other.
    MainWindow* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = dynamic_cast<MainWindow*>(w);
          m && (!main || (m->isVisible() && !main->isVisible())))
        main = m;
    if (main) *installed = installMenus(ctx, *main, forms, opts);
  };
  // Copied before the member is overwritten: a closure that called pieces.closeData itself would
  // recurse without end.
  auto close = pieces.closeData;
  pieces.closeData = [close, installed](RuntimeContext& ctx) {
    removeMenus(*installed);
    if (close) close(ctx);
  };
}

QVariant isSenabled(QWidget* activeForm, std::string_view path) {
  if (!activeForm || path.empty()) return QVariant(false);
  const QStringList parts = qs(path).split(QLatin1Char('.'));
  QObject* o = activeForm;
  // Walks all parts but the last: "Page.Box.Enabled" finds Page, then Box within it, and leaves
  // Enabled to propertyNamed. A single part skips the loop and is read from the form.
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    o = childNamed(o, parts[i]);
    if (!o) return QVariant(false);
  }
  return propertyNamed(o, parts.back());
}

QVariant isSenabled(std::string_view path) {
  return isSenabled(QApplication::activeWindow(), path);
}

}  // namespace kv::shell
