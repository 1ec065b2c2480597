// The range pickers of the report forms: `pchoice_x` (free values in two
// stextbox boxes) and `pchoice_w` (codes in two bgetkey boxes), each with
// `Slabel1` (the "from" caption), `xbeginno`, `Slabel2` ("至") and `xendno`.
// The boxes of a pchoice_x over a date (a date value, or a date field read
// for its initial value) are date boxes (stextbox).
//
// Each box starts, by its `pdispvalue`, as the form left it (0), at the
// smallest (1) or at the largest (2) value found in the data
// (rangeInitialValue).  A right-click on either caption or on the to box
// copies the from value into the to box, in every state and without a check.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "engine/status.h"
#include "engine/value.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "shell/runtime_context.h"

namespace kv {
class Workspace;
}  // namespace kv

namespace kv::framework {

// The smallest (`largest` false) or largest value of `field` over every row
// of the table `table` (an alias open in `ws`, else a table name the
// workspace resolves), read through a temporary cursor of its own; nothing
// when the table has no rows.  The field's type goes into `fieldType` when
// given.
kv::Result<std::optional<kv::Value>> rangeExtreme(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                                  const std::string& table, const std::string& field, bool largest,
                                                  char* fieldType = nullptr);

// pchoice_x's initial value of a box: nothing for pdispvalue 0 (the box
// keeps what the form gave it); the query's minimum or maximum otherwise, a
// null value when the table has no rows (the field's type then goes into
// `fieldType` when given).
kv::Result<std::optional<kv::Value>> choiceXInitial(shell::RuntimeContext& ctx, kv::Workspace& ws, int pdispvalue,
                                                    const std::string& pdispselect, const std::string& pdispkey,
                                                    char* fieldType = nullptr);

// pchoice_w's initial value of a box: with settings position 61 "1" the
// query on `pshowkey` of `pshowselect` (a single blank when there are no
// rows); otherwise the key of the first (1) or last (2) row of the table in
// its present order, where the table is left standing (a blank key when it
// is empty).
kv::Result<std::optional<std::string>> choiceWInitial(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                                      const LookupProps& p);

class pchoice_x : public QWidget {
  Q_OBJECT
 public:
  explicit pchoice_x(QWidget* parent, const QString& name = QStringLiteral("Pchoice_x1"));
  slabel* label1() const { return label1_; }
  slabel* label2() const { return label2_; }
  stextbox* xbeginno() const { return begin_; }
  stextbox* xendno() const { return end_; }

  struct Box {
    int pdispvalue = 0;
    std::string pdispselect = "outp";
    std::string pdispkey = "datadate";
    // `psqlview`: the minimum or maximum is asked of the server
    // (remoteExtreme, remote_data.h); no form sets it.
    bool psqlview = false;
  } begin, end;

  // The creation step of both boxes (after the form set the properties).
  kv::Status fillInitialValues();
  // `Value` of a box (1 from, 2 to): of the kind it was filled with (a date,
  // a number or text), null when the box is empty.
  kv::Value value(int box) const;
  void setValue(int box, const kv::Value& v);
  // The right-click copy.
  void copyFromToTo();
 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void setKind(char kind);
  slabel *label1_, *label2_;
  stextbox *begin_, *end_;
  char kind_ = 'C';
};

// A date box that refuses a text (its message shown) shows again the last
// text it held that read as a date or was blank, selected so that typing
// replaces it: a refused date never stays in the box to be run on.  The
// range boxes of pchoice_x do this; a form's own date box is given it.
void revertRefusedDates(stextbox* box);

// Before a report runs: every shown date box of `form` (those of its range
// pickers and any other) holds a date or is blank.  The first that does not
// is refused as when it is left (its message; a range box shows its last
// date again) and takes the focus; false then.
bool dateBoxesAccept(QWidget* form);

class pchoice_w : public QWidget {
  Q_OBJECT
 public:
  explicit pchoice_w(QWidget* parent, const QString& name = QStringLiteral("Pchoice_w1"));
  slabel* label1() const { return label1_; }
  slabel* label2() const { return label2_; }
  bgetkey* xbeginno() const { return begin_; }
  bgetkey* xendno() const { return end_; }
  // The lookup properties of both boxes (each keeps its own pdispvalue).
  void setLookup(const LookupProps& p);

  kv::Status fillInitialValues();
  void copyFromToTo();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  slabel *label1_, *label2_;
  bgetkey *begin_, *end_;
};

}  // namespace kv::framework
