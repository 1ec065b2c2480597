// The program's main window: the caption with the company title and the
// version, the background picture jpg/qzcrm.jpg when present, maximised with
// a maximise button and no close box (the menus' exit ends the program), and
// a restored size of 800 by 523 centred on the screen.  The forms of the
// system open inside it.
#pragma once

#include <QMainWindow>
#include <QPixmap>

#include "shell/runtime_context.h"
#include "shell/startup.h"

namespace kv::shell {

class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(QWidget* parent = nullptr);

  // Applies the run's caption, icon and picture and shows the window
  // maximised.  `toolkitFolder` holds the shipped icon jpg/kelvane.ico.
  void setUp(const RuntimeContext& ctx, const std::string& toolkitFolder);

  // The window has no close box; while closing is not allowed (the
  // default), a close request of the window system (a key such as Alt+F4)
  // is refused.  The program's own closes (the end of the event loop) go
  // through.
  void allowClose(bool allow) { closeAllowed_ = allow; }
  bool hasPicture() const { return !picture_.isNull(); }

  // Shut-down: caption, icon and picture emptied.
  void clear();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  class Backdrop;
  QPixmap picture_;
  Backdrop* backdrop_;
  bool closeAllowed_ = false;
};

// Wires the main window and the application's event loop into the start-up:
// the window is set up at its step, the loop runs QApplication::exec() until
// leave() ends it, and shut-down empties the window.  A QApplication must
// exist.
void useMainWindow(StartupPieces& pieces, MainWindow& window);

// Ends the event loop (the exit of the menus and of the picture menu).
void leave();

}  // namespace kv::shell
