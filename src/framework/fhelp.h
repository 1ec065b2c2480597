// fhelp: the help bar of the data forms (`Fhelp1`): "計算" starts the
// desktop's calculator, "說明" shows the form's help topic `ptopic` from the
// help table helpkv, "日曆" opens the calendar window "萬年曆"; the pictures
// Image1, Image2 and Image3 act as the calculator, calendar and help buttons.
// None depends on the data-entry state or on rights; nothing changes data.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "engine/status.h"
#include "framework/controls.h"
#include "shell/runtime_context.h"

namespace kv::framework {

// The calculator programs looked for, in this order.
const QStringList& calculatorPrograms();
// The path of the first of them found on `paths` (empty: the PATH).
std::optional<QString> findCalculator(const QStringList& paths = {});
inline constexpr const char* kMsgNoCalculator =
    "W找不到計算機程式(gnome-calculator, kcalc, galculator, mate-calc, xcalc)";

struct HelpTopic {
  std::string title;    // stored bytes
  std::string details;  // stored bytes
};
// The row of `topic` (trimmed, any case) in the help table at `tablePath`;
// nothing when the table has no such row.
kv::Result<std::optional<HelpTopic>> readHelpTopic(const std::string& tablePath, const std::string& topic);

// The calendar window: modal, caption "萬年曆", a fixed dialog border with a
// maximise button and no minimise button, holding a calendar 300 by 192 in
// the form's colour, showing the current month; the window takes its size.
QDialog* makeCalendarWindow(QWidget* parent, const QColor& background);

class fhelp : public QWidget {
  Q_OBJECT
 public:
  explicit fhelp(QWidget* parent, const QString& name = QStringLiteral("Fhelp1"));

  std::string ptopic;  // the form's help topic ("CH13", "CH08", "CH07"); blank: no help

  scmdbtn* cacul() const { return cacul_; }
  scmdbtn* kvhelp() const { return kvhelp_; }
  scmdbtn* cale() const { return cale_; }
  QLabel* image(int n) const { return n == 1 ? image1_ : n == 2 ? image2_ : image3_; }

  void runCalculator();
  void runHelp();
  void runCalendar();

  // Starts a program detached with an argument vector (no shell); tests
  // replace it.  Returns false when it could not be started.
  std::function<bool(const QString& program, const QStringList& args)> starter;
  // Folders searched for the calculator; empty: the PATH.
  QStringList calculatorPaths;
  // Shows a help topic; the default opens a modal help window.
  std::function<void(const HelpTopic&)> showTopic;
  // Runs the calendar window modally; the default exec()s it.
  std::function<void(QDialog*)> runModal;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  shell::RuntimeContext* ctx() const;
  scmdbtn *cacul_, *kvhelp_, *cale_;
  QLabel *image1_, *image2_, *image3_;
};

}  // namespace kv::framework
