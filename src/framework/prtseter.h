// prtseter: the print bar of report forms ("Prtseter2") and of the prints
// opened from data forms ("Prtseter1").
//
// Buttons, in the bar's order, with their rights characters (gatedbtn: a
// denied button is hidden and disabled when it would take focus and at the
// window's rights activation):
//   prvbtn "螢幕預視" (V) 3, trsbtn "報表轉檔" (T) 4,
//   prtbtn "印表列印" (W) 2 — right-click asks a page range,
//   exitbtn " 結束離開" (H) — closes the window,
//   runbtn "執行程序" — hidden: the report form's print routine,
//   prtsetbtn "印表機設定" (X) 5 — click: page setup (position 85 "1": the
//     system's page-setup dialog, else the report engine's); right-click: the
//     printer chooser,
//   prgsetbtn "程式調整" (G) 7 — the adjustment window Scr_<name>,
//   exportbtn "資料匯出" (E) 6 — hidden at creation when position 108 is "!",
//   runboy — a hidden busy label shown while an output button runs.
// The bar holds no report logic: each output button calls `runbtn` with
// the output request (kv::shell::OutputRequest): where to, which pages, the
// export script.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "shell/output_request.h"

class QLabel;

namespace kv::shell {
class ReportOutput;
}

namespace kv::framework {

class gatedbtn;
class scmdbtn;

class prtseter : public QWidget {
  Q_OBJECT
 public:
  explicit prtseter(QWidget* parent, const QString& name = QStringLiteral("Prtseter2"));

  // The report form's print routine (the class's own does nothing).
  std::function<void(const kv::shell::OutputRequest& outputRequest)> runbtn;
  // The page-range chooser (default: runGetppage); answers lcPagescope.
  std::function<QString()> askPageScope;
  // The printer services (defaults: the report engine's dialogs on the
  // current printer of `reportOutput`).
  std::function<void()> pageSetup;      // click on prtsetbtn
  std::function<void()> choosePrinter;  // right-click on prtsetbtn
  // The adjustment window opener (default: the window registry's
  // "Scr_<name>" with the trimmed form-set name; nothing when none is
  // registered).
  std::function<void(const std::string& scrName, const std::string& formSet)> openAdjustment;
  // The run's report output (its current printer); not owned.
  kv::shell::ReportOutput* reportOutput = nullptr;

  gatedbtn* button(const char* name) const;
  QLabel* runboy() const { return runboy_; }

  // What the buttons do (also called by tests).
  void outputButton(int mode);       // a left click of prtbtn (1), prvbtn (2), trsbtn (3), exportbtn (6)
  void printPageRange();             // a right click of prtbtn

 private:
  void printerSetup(bool chooser);
  void adjust();
  QLabel* runboy_;
  scmdbtn* exit_;
  scmdbtn* run_;
};

}  // namespace kv::framework
