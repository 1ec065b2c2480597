/*
 * Shows the main window and ties it to the start-up sequence. useMainWindow stores callbacks in
 * the StartupPieces that set the window up, run the event loop and empty the window at shut-down.
 * The window owns the background picture and its Backdrop child reads it at each paint, so setUp
 * and clear replace the picture first and then request a repaint.
 */
#include "shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>

#include "engine/os_file.h"
#include "shell/startup.h"

namespace kv::shell {

// The central area: the picture tiled from the top left, as the forms'
// background.
class MainWindow::Backdrop : public QWidget {
 public:
  explicit Backdrop(MainWindow* w) : QWidget(w), owner_(w) { setObjectName(QStringLiteral("backdrop")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (owner_->picture_.isNull()) return;
    QPainter p(this);
    p.drawTiledPixmap(rect(), owner_->picture_);
  }

 private:
  MainWindow* owner_;
};

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), backdrop_(new Backdrop(this)) {
  setObjectName(QStringLiteral("mainWindow"));
  setCentralWidget(backdrop_);
  // CustomizeWindowHint turns off the default title bar buttons, so just those listed appear; the
  // close button is left out.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint);
}

void MainWindow::setUp(const RuntimeContext& ctx, const std::string& toolkitFolder) {
  setWindowTitle(QString::fromStdString(mainCaption(ctx)));
  if (!toolkitFolder.empty()) {
    std::string icon = kv::resolveExisting(kv::joinPath(kv::joinPath(toolkitFolder, "jpg"), "kelvane.ico"));
    if (!icon.empty()) setWindowIcon(QIcon(QString::fromStdString(icon)));
  }
  std::string pic = kv::resolveExisting(kv::joinPath(kv::joinPath(ctx.startFolder, "jpg"), "qzcrm.jpg"));
  picture_ = pic.empty() ? QPixmap() : QPixmap(QString::fromStdString(pic));
  backdrop_->update();
  // Size and position are set before maximising so that they become the geometry the window is
  // restored to.
  resize(800, 523);
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
  showMaximized();
}

void MainWindow::clear() {
  setWindowTitle(QString());
  setWindowIcon(QIcon());
  picture_ = QPixmap();
  backdrop_->update();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // A spontaneous event comes from the window system; a close() called by the program is not
  // spontaneous and is accepted whatever closeAllowed_ says.
  if (e->spontaneous() && !closeAllowed_) e->ignore();
  else e->accept();
}

void useMainWindow(StartupPieces& pieces, MainWindow& window) {
  // The folder is copied now, so it must be set before this call; the window is held by reference
  // and must outlive the callbacks.
  std::string toolkit = pieces.toolkitFolder;
  pieces.mainWindow = [&window, toolkit](RuntimeContext& ctx) { window.setUp(ctx, toolkit); };
  pieces.eventLoop = [](RuntimeContext&) { QApplication::exec(); };
  auto close = pieces.closeData;
  pieces.closeData = [&window, close](RuntimeContext& ctx) {
    // Any closeData already installed runs first, then the window is emptied.
    if (close) close(ctx);
    window.clear();
  };
}

void leave() { QApplication::quit(); }

}  // namespace kv::shell
