/*
 * Links long work to a modal bar through one callback. The work calls goesOn(), which asks the
 * innermost WorkProgress; with a ProgressWindow's poll that leads to step(), which moves the bar,
 * runs pending events and answers false after a cancel. The globals here have no lock, so this
 * belongs on the GUI thread. WorkProgress objects must end in reverse order of creation, and a
 * ProgressWindow must outlive the poll it gives out, which captures its this pointer.
 */
#include "shell/work_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressDialog>
#include <algorithm>
#include <chrono>

namespace kv::shell {

namespace {

WorkProgress* current = nullptr;
int showAfterMs = kShowAfterMs;
ProgressWindow::StepHook stepHook;

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The bar's window: Escape presses the cancel button where the work can
// stop and does nothing where it cannot (a dialog would otherwise just hide).
class BarDialog : public QProgressDialog {
 public:
  BarDialog(QWidget* parent, bool cancellable) : QProgressDialog(parent), cancellable_(cancellable) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      if (cancellable_) emit canceled();
      e->accept();
      return;
    }
    QProgressDialog::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (!cancellable_) {
      e->ignore();
      return;
    }
    // The base class emits canceled() when closed, so closing the window cancels like Escape.
    QProgressDialog::closeEvent(e);
  }

 private:
  bool cancellable_;
};

}  // namespace

WorkProgress::WorkProgress(ProgressPoll poll, std::function<void()> hide)
    : poll_(std::move(poll)), hide_(std::move(hide)), outer_(current) {
  // A stop from this poll marks this object alone, not the outer one.
  current = this;
}

WorkProgress::~WorkProgress() { current = outer_; }

bool WorkProgress::goesOn(uint64_t done, uint64_t total) {
  WorkProgress* w = current;
  if (!w) return true;
  if (w->cancelled_) return false;
  if (w->poll_ && !w->poll_(done, total)) w->cancelled_ = true;
  return !w->cancelled_;
}

bool WorkProgress::stopped() { return current && current->cancelled_; }

void WorkProgress::finished() {
  if (current && current->hide_) current->hide_();
}

ProgressWindow::ProgressWindow(QString title, bool cancellable, QWidget* parent)
    : title_(std::move(title)), cancellable_(cancellable), parent_(parent), started_(nowMs()) {}

ProgressWindow::~ProgressWindow() { close(); }

void ProgressWindow::close() {
  if (!dialog_) return;
  // The application-modal bar goes first, since it blocks input to the window that gets the focus
  // back.
  dialog_.reset();
  if (focusBefore_) {
    focusBefore_->activateWindow();
    focusBefore_->setFocus(Qt::OtherFocusReason);
  }
}

void ProgressWindow::setLabel(const QString& text) {
  label_ = text;
  if (dialog_) dialog_->setLabelText(text);
}

ProgressPoll ProgressWindow::poll() {
  return [this](uint64_t done, uint64_t total) { return step(done, total); };
}

void ProgressWindow::show() {
  focusBefore_ = QApplication::focusWidget();
  dialog_ = std::make_unique<BarDialog>(parent_, cancellable_);
  dialog_->setWindowTitle(title_);
  dialog_->setLabelText(label_);
  dialog_->setRange(0, 1000);
  // Work may count to its total several times; with auto-reset the first full count would reset
  // the bar.
  dialog_->setAutoReset(false);
  dialog_->setAutoClose(false);
  dialog_->setMinimumDuration(0);
  dialog_->setWindowModality(Qt::ApplicationModal);
  if (cancellable_) {
    dialog_->setCancelButtonText(QStringLiteral("取消"));
    QObject::connect(dialog_.get(), &QProgressDialog::canceled, [this] { cancelled_ = true; });
  } else {
    dialog_->setCancelButton(nullptr);
  }
  dialog_->setValue(value_);
  dialog_->show();
}

bool ProgressWindow::step(uint64_t done, uint64_t total) {
  // Clamping first keeps the bar in range: 3 of 8 gives 375, 9 of 8 gives 1000. An unknown total
  // leaves the last value.
  if (total > 0) value_ = static_cast<int>(std::min<uint64_t>(done, total) * 1000 / total);
  const int64_t now = nowMs();
  // Only a program with widgets shows a bar (a console run has none).
  if (!dialog_ && !cancelled_ && !hidden_ && now - started_ >= showAfterMs && qobject_cast<QApplication*>(QCoreApplication::instance()))
    show();
  // A full bar skips the 50 ms wait so that it is painted. The cancel button and Escape arrive
  // while events run here, so the return below already sees them.
  if (dialog_ && (now - lastEvents_ >= 50 || value_ == 1000)) {
    lastEvents_ = now;
    dialog_->setValue(value_);
    QCoreApplication::processEvents();
  }
  if (dialog_ && stepHook) stepHook(*dialog_, done, total);
  return !cancelled_;
}

void ProgressWindow::hide() {
  hidden_ = true;
  close();
}

void ProgressWindow::setShowAfterMs(int ms) { showAfterMs = ms; }

void ProgressWindow::setStepHook(StepHook hook) { stepHook = std::move(hook); }

}  // namespace kv::shell
