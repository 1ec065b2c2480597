// The adjustment windows: one window class for the forty members of the
// member table (adjust_logic.h) and for the general window `scr_stdadj`.
//
// A window is a modal stdforms, form-set name `scr_<form>` (so it runs its
// own adjustment script prg/scr_<form>.js like every form), keeping its own
// colours (psetbackcolor 0) in the state 3 in which its option groups take a
// choice.  Controls: `Slabel1` "調  整  項  目" over `Opkey1` (the choices),
// `Opkey2` (report kind with several layouts: the layout), the notes beside
// it (scr_plabelc), `Scmdbtn1` OK (picture kvsure.bmp), `Scmdbtn2` close
// (picture kvclose2.bmp; kvquit.bmp in scr_pusermark), `Image1`.  OK runs
// AdjustLogic::ok and leaves the window open; only Scmdbtn2 closes it.
#pragma once

#include <string>

#include "framework/adjust_logic.h"
#include "framework/stdforms.h"

namespace kv::shell {
class WindowRegistry;
}

namespace kv::framework {

class opkey;
class scmdbtn;

class scr_adjust : public stdforms {
  Q_OBJECT
 public:
  // `member` null: the general window scr_stdadj, adjusting `cAdjPrgname`.
  scr_adjust(shell::RuntimeContext& ctx, const AdjustServices& services, const AdjustMember* member,
             const std::string& formSet = {}, const std::string& cAdjPrgname = {}, QWidget* parent = nullptr);

  AdjustLogic& logic() { return logic_; }
  opkey* choices() const { return opkey1_; }
  opkey* layouts() const { return opkey2_; }  // null without Opkey2
  scmdbtn* okButton() const { return ok_; }
  scmdbtn* closeButton() const { return close_; }

  // What Scmdbtn1 does.
  void pressOk();

 protected:
  void createControls() override;

 private:
  AdjustLogic logic_;
  opkey* opkey1_ = nullptr;
  opkey* opkey2_ = nullptr;
  scmdbtn* ok_ = nullptr;
  scmdbtn* close_ = nullptr;
};

// The editor and designer of the program: runScriptEditor and
// runReportDesigner on the installation's rpt folder.
AdjustServices programAdjustServices();

// Registers the forty windows under their names ("scr_qzcrm" ...; the
// registry ignores letter case, so the bars' "Scr_qzcrm" finds it) and the
// general window "scr_stdadj", whose first argument is cAdjPrgname.  The
// report kind takes the report form's form-set name as its first argument.
void registerAdjustWindows(shell::WindowRegistry& windows, AdjustServices services = programAdjustServices());

}  // namespace kv::framework
