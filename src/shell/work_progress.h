// Progress and cancel of long work: a report run over years, a pack of the
// tables, the ticket reorganisation.
//
// The work itself knows no window: it reports how far it is through a plain
// callback (ProgressPoll), which answers false once the user asked it to
// stop; the work then stops, undoes what it did and reports the stop with
// kCancelledMessage.  Work deep below its caller (a report's gathering, the
// rendering of its pages) asks the poll of the work in progress
// (WorkProgress::goesOn), which the run installs for its length.
//
// The window (ProgressWindow) is a modal bar with the work's title and its
// cancel button "取消"; Escape presses it.  It appears only once the work has
// run for about a second (kShowAfterMs), so quick runs show nothing, and it
// lets the event loop run at most every 50 ms while the work goes on.  A
// window for work that cannot be stopped (the reorganisation) has no cancel
// button and ignores Escape.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QProgressDialog;

namespace kv::shell {

inline constexpr const char* kCancelledMessage = "S已取消,資料未變更";
inline constexpr int kShowAfterMs = 1000;

// How far the work is: `done` of `total` (total 0: not known).  Answers
// false once the work is to stop.
using ProgressPoll = std::function<bool(uint64_t done, uint64_t total)>;

// Thrown by a read deep inside work that has no way of its own to stop (the
// report engine's rendering reads its rows through PolledRows,
// shell/report_output.h) once the work in progress was asked to stop;
// caught by the run that installed the WorkProgress, never across the event
// loop.
struct WorkCancelled {};

// The poll of the work in progress, for the life of this object (an outer
// one is put back when it ends).
class WorkProgress {
 public:
  // `hide`: takes the bar away while the work shows its result (a preview
  // window), called by finished().
  explicit WorkProgress(ProgressPoll poll, std::function<void()> hide = {});
  ~WorkProgress();
  WorkProgress(const WorkProgress&) = delete;
  WorkProgress& operator=(const WorkProgress&) = delete;

  // True once the poll asked the work to stop.
  bool cancelled() const { return cancelled_; }

  // Asks the poll of the work in progress (true when there is none); once
  // it said stop, every later call says stop too.
  static bool goesOn(uint64_t done, uint64_t total);
  // The work in progress was asked to stop.
  static bool stopped();
  // The work in progress has done what could be stopped and shows its
  // result now: its bar goes away.
  static void finished();

 private:
  ProgressPoll poll_;
  std::function<void()> hide_;
  bool cancelled_ = false;
  WorkProgress* outer_ = nullptr;
};

class ProgressWindow {
 public:
  // `title`: the window's title; `cancellable`: whether the work can be
  // stopped (the cancel button and Escape).
  ProgressWindow(QString title, bool cancellable, QWidget* parent = nullptr);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // The text under the title (the step of the work).
  void setLabel(const QString& text);
  // The poll for the work: moves the bar (once shown) and answers false
  // after the cancel button or Escape.
  ProgressPoll poll();
  bool step(uint64_t done, uint64_t total);
  bool cancelled() const { return cancelled_; }
  // Takes the bar away (it does not come back); the keyboard goes back to
  // the window that had it.
  void hide();
  // The bar's window, null while it has not appeared.
  QProgressDialog* dialog() const { return dialog_.get(); }
  // The last position shown, 0..1000.
  int shownValue() const { return value_; }

  // For tests: how long work runs before the bar appears (default
  // kShowAfterMs), and what is done at each step of the work while a bar is
  // shown (a test presses its keys there).
  static void setShowAfterMs(int ms);
  using StepHook = std::function<void(QProgressDialog& bar, uint64_t done, uint64_t total)>;
  static void setStepHook(StepHook hook);

 private:
  void show();
  // Takes the bar's window away and gives the keyboard back to where it was.
  void close();

  QString title_, label_;
  bool cancellable_;
  QWidget* parent_;
  std::unique_ptr<QProgressDialog> dialog_;
  QPointer<QWidget> focusBefore_;  // where the keyboard was when the bar appeared
  bool cancelled_ = false;
  bool hidden_ = false;
  int value_ = 0;
  int64_t started_ = 0, lastEvents_ = 0;  // ms of a monotonic clock
};

}  // namespace kv::shell
