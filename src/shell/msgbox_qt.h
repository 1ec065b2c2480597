// The message service of the program: message boxes as QMessageBox, wait
// windows as a small frameless label over the main window.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "shell/msgbox.h"

namespace kv::shell {

class WaitWindow;

// The least width of a message box whose frame shows `title` whole (the
// frame's icon and buttons beside it).
int messageBoxWidthForTitle(const QString& title, const QFont& font);

class QtMessageService final : public MessageService {
 public:
  // `mainWindow` is the parent of the boxes and of the wait window (may be
  // null before the main window exists; the boxes are then top-level).
  explicit QtMessageService(QWidget* mainWindow = nullptr);
  ~QtMessageService() override;

  void setMainWindow(QWidget* w);
  // Removes a wait window still shown.
  void clearWaitWindow();

 protected:
  Button showBox(const MessageSpec& spec) override;
  void showWaitWindow(const MessageSpec& spec) override;

 private:
  QPointer<QWidget> main_;
  WaitWindow* wait_ = nullptr;
};

}  // namespace kv::shell
