#include "shell/msgbox_qt.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace kv::shell {

// The wait window: shown at row 12, column 30 of the main window (in
// character cells of its font).  A "D" window runs a local event loop until a
// key press or mouse click and then stays shown; a "C" window returns at once
// and hides itself at the next key press or mouse movement.
class WaitWindow : public QObject {
 public:
  explicit WaitWindow(QWidget* parent) {
    label_ = new QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint);
    label_->setFrameStyle(QFrame::Box | QFrame::Plain);
    label_->setMargin(6);
    label_->setObjectName(QStringLiteral("waitWindow"));
  }
  ~WaitWindow() override {
    if (qApp) qApp->removeEventFilter(this);
    delete label_;
  }

  void show(const QString& text, bool waitForUser) {
    label_->setText(text);
    label_->adjustSize();
    QWidget* p = label_->parentWidget();
    QFontMetrics fm(p ? p->font() : QApplication::font());
    QPoint at(fm.averageCharWidth() * 30, fm.height() * 12);
    label_->move(p ? p->mapToGlobal(at) : at);
    label_->show();
    label_->raise();
    hideOnInput_ = !waitForUser;
    qApp->removeEventFilter(this);
    if (waitForUser) {
      QEventLoop loop;
      loop_ = &loop;
      qApp->installEventFilter(this);
      loop.exec();
      loop_ = nullptr;
      qApp->removeEventFilter(this);
    } else {
      qApp->installEventFilter(this);
    }
  }

  void hide() {
    if (qApp) qApp->removeEventFilter(this);
    label_->hide();
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
        if (loop_) {
          loop_->quit();
          return true;  // the key or click only ends the wait
        }
        if (hideOnInput_) hide();
        break;
      case QEvent::MouseMove:
        if (!loop_ && hideOnInput_) hide();
        break;
      default:
        break;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  QLabel* label_;
  QEventLoop* loop_ = nullptr;
  bool hideOnInput_ = false;
};

namespace {

QMessageBox::StandardButton toQt(Button b) {
  switch (b) {
    case kOk: return QMessageBox::Ok;
    case kCancel: return QMessageBox::Cancel;
    case kAbort: return QMessageBox::Abort;
    case kRetry: return QMessageBox::Retry;
    case kIgnore: return QMessageBox::Ignore;
    case kYes: return QMessageBox::Yes;
    case kNo: return QMessageBox::No;
    case kNoButton: break;
  }
  return QMessageBox::NoButton;
}

QMessageBox::Icon toQt(BoxIcon i) {
  switch (i) {
    case BoxIcon::kInformation: return QMessageBox::Information;
    case BoxIcon::kStop: return QMessageBox::Critical;
    case BoxIcon::kQuestion: return QMessageBox::Question;
    case BoxIcon::kNone: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

int messageBoxWidthForTitle(const QString& title, const QFont& font) {
  // The frame's icon and its buttons take about as much room again as the
  // title itself; never less than a box of a few words.
  constexpr int kFrameRoom = 160;
  constexpr int kLeast = 280;
  return std::max(kLeast, QFontMetrics(font).horizontalAdvance(title) * 2 + kFrameRoom);
}

QtMessageService::QtMessageService(QWidget* mainWindow) : main_(mainWindow) {}

QtMessageService::~QtMessageService() { delete wait_; }

void QtMessageService::setMainWindow(QWidget* w) {
  main_ = w;
  delete wait_;
  wait_ = nullptr;
}

void QtMessageService::clearWaitWindow() {
  if (wait_) wait_->hide();
}

Button QtMessageService::showBox(const MessageSpec& spec) {
  QMessageBox box(toQt(spec.icon), QString::fromStdString(spec.title), QString::fromStdString(spec.text),
                  QMessageBox::NoButton, main_.data());
  for (Button b : spec.buttons) box.addButton(toQt(b));
  box.setDefaultButton(toQt(spec.buttons.front()));
  // A short message makes a narrow box, whose title the window frame cuts
  // to "訊…窗" or "...": the box is made as wide as its title needs.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int width = messageBoxWidthForTitle(box.windowTitle(), box.font());
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  std::max(1, grid->columnCount()));
  }
  box.setWindowModality(Qt::ApplicationModal);
  // The window the user works in gets the activation back when the box
  // closes (its focus widget with it), not the box's parent: otherwise the
  // main window stays active and the form's access keys go nowhere.
  const QPointer<QWidget> active = QApplication::activeWindow();
  int r = box.exec();
  if (active && active->isVisible()) {
    active->activateWindow();
    active->raise();
  }
  for (Button b : spec.buttons)
    if (r == toQt(b)) return b;
  // Closed without a button (the window's close box): the box's escape
  // answer, else its default.
  if (std::find(spec.buttons.begin(), spec.buttons.end(), kCancel) != spec.buttons.end()) return kCancel;
  return spec.buttons.front();
}

void QtMessageService::showWaitWindow(const MessageSpec& spec) {
  if (!wait_) wait_ = new WaitWindow(main_.data());
  wait_->show(QString::fromStdString(spec.text), spec.kind == BoxKind::kWait);
}

}  // namespace kv::shell
