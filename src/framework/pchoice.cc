/*
 * Implements two "from ... to" range pickers, one with plain text boxes and one with lookup boxes.
 * Their starting values are the smallest or largest value of a field, read through an index tag,
 * by a full scan, from a cursor already open or from a remote source. The text version also keeps
 * one value kind for both its boxes, which decides how typed text is turned into a value. In both,
 * a right-click on a label or the to box copies the from value across, and an event filter on
 * those widgets carries this out.
 */
#include "framework/pchoice.h"

#include "framework/remote_data.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <memory>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/index_lookup.h"
#include "engine/predicate.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/fpointer_logic.h"
#include "framework/stdforms.h"
#include "shell/format_helpers.h"
#include "shell/settings_positions.h"
#include "shell/temp_files.h"

namespace kv::framework {

// Gives no value when there are no rows. The search runs on a scratch cursor, over the open
// cursor's path if the table is already open in the workspace.
kv::Result<std::optional<kv::Value>> rangeExtreme(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                                  const std::string& table, const std::string& field, bool largest,
                                                  char* fieldType) {
  kv::Cursor* open = ws.cursor(table);
  const std::string source = open ? open->handle().path : table;
  SelectAgain keep(&ws, nullptr);
  shell::ScratchCursor scratch(ctx, ws, source);
  if (!scratch.status().ok()) return scratch.status();
  kv::Cursor* c = scratch.cursor();
  const int fi = c->fieldIndex(kv::text::lower(field));
  if (fi < 0) return kv::Status(kv::Code::kNotFound, "資料表 " + table + " 沒有欄位 " + field);
  // Reported before any row is read, so the caller learns the type even when the table turns out
  // to be empty.
  if (fieldType) *fieldType = c->fields()[static_cast<size_t>(fi)].type;
  // A tag over the field orders the rows by its value: the first or last
  // row in it holds the extreme, without reading the other rows.
  if (!c->isView()) {
    const std::string tag = kv::tagOver(*c->handle().table, c->fields()[static_cast<size_t>(fi)].name, false);
    if (!tag.empty()) {
      KV_RETURN_IF_ERROR(c->setOrder(tag));
      KV_RETURN_IF_ERROR(largest ? c->goBottom() : c->goTop());
      if (c->eof() || c->bof()) return std::optional<kv::Value>();
      auto v = c->get(fi);
      if (!v.ok()) return v.status();
      return std::optional<kv::Value>(v.value());
    }
  }
  // Without a tag each row is read. A value that cannot be compared with the best so far is passed
  // over, and on a tie the earlier one stays. For the largest of 5, 9, 3, best goes 5, 9, 9.
  std::optional<kv::Value> best;
  KV_RETURN_IF_ERROR(c->goTop());
  while (!c->eof()) {
    auto v = c->get(fi);
    if (!v.ok()) return v.status();
    bool comparable = false;
    if (!best) {
      best = v.value();
    } else {
      const int cmp = kv::compareValues(v.value(), *best, &comparable);
      if (comparable && (largest ? cmp > 0 : cmp < 0)) best = v.value();
    }
    KV_RETURN_IF_ERROR(c->skip(1));
  }
  return best;
}

// The caller must tell two empty answers apart: no value at all means pdispvalue asks for none and
// the box is left alone, while a null value means one was wanted but no row exists, and setValue()
// then clears the box.
kv::Result<std::optional<kv::Value>> choiceXInitial(shell::RuntimeContext& ctx, kv::Workspace& ws, int pdispvalue,
                                                    const std::string& pdispselect, const std::string& pdispkey,
                                                    char* fieldType) {
  if (pdispvalue != 1 && pdispvalue != 2) return std::optional<kv::Value>();
  auto v = rangeExtreme(ctx, ws, pdispselect.empty() ? "outp" : pdispselect, pdispkey.empty() ? "datadate" : pdispkey,
                        pdispvalue == 2, fieldType);
  if (!v.ok()) return v.status();
  return std::optional<kv::Value>(v.value() ? *v.value() : kv::Value::null());
}

kv::Result<std::optional<std::string>> choiceWInitial(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                                      const LookupProps& p) {
  if (p.pdispvalue != 1 && p.pdispvalue != 2) return std::optional<std::string>();
  if (shell::is(ctx, shell::mark::kLookupByQuery, "1")) {
    auto v = rangeExtreme(ctx, ws, p.pshowselect, p.pshowkey, p.pdispvalue == 2);
    if (!v.ok()) return v.status();
    // An empty table or a field that is not text gives a single blank, not an absent value, so the
    // box is still set.
    if (!v.value() || v.value()->kind() != kv::Value::Kind::kText) return std::optional<std::string>(" ");
    return std::optional<std::string>(v.value()->asText());
  }
  kv::Cursor* c = ws.cursor(p.pshowselect);
  if (!c) return kv::Status(kv::Code::kNotFound, "範圍資料表 " + p.pshowselect + " 沒有開啟");
  SelectAgain keep(&ws, nullptr);
  (void)ws.select(p.pshowselect);
  // Unlike the query branch above, this moves the open cursor itself, and first or last follows
  // the order that cursor already has.
  KV_RETURN_IF_ERROR(p.pdispvalue == 1 ? c->goTop() : c->goBottom());
  auto k = c->get(p.pshowkey);
  if (!k.ok()) return k.status();
  return std::optional<std::string>(k->kind() == kv::Value::Kind::kText ? k->asText() : std::string());
}

namespace {

// One right-click can arrive both as a button press and as a context menu event, so both count.
// The menu event can also come from the keyboard.
bool isRightClick(QEvent* e) {
  if (e->type() == QEvent::ContextMenu) return true;
  return e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton;
}

kv::Workspace* workspaceOf(QWidget* w) {
  stdforms* f = formOf(w);
  return f ? f->workspace() : nullptr;
}

// Fills in the caller's four pointers. Qt's default tab order follows creation order, so the from
// box is made before the to box.
template <class Box>
void layOut(QWidget* self, slabel*& l1, slabel*& l2, Box*& b, Box*& e, const char* caption) {
  l1 = new slabel(self, QStringLiteral("Slabel1"));
  l1->setText(QString::fromUtf8(caption));
  b = new Box(self, QStringLiteral("xbeginno"));
  l2 = new slabel(self, QStringLiteral("Slabel2"));
  l2->setText(QString::fromUtf8("至"));
  e = new Box(self, QStringLiteral("xendno"));
  auto* row = new QHBoxLayout(self);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(l1);
  row->addWidget(b, 1);
  row->addWidget(l2);
  row->addWidget(e, 1);
}

}  // namespace

pchoice_x::pchoice_x(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
  layOut(this, label1_, label2_, begin_, end_, "查詢範圍 從");
  // The from box is left out on purpose: its right-click must keep its usual behaviour, as it is
  // the source of the copy.
  for (QWidget* w : {static_cast<QWidget*>(label1_), static_cast<QWidget*>(label2_), static_cast<QWidget*>(end_)})
    w->installEventFilter(this);
  revertRefusedDates(begin_);
  revertRefusedDates(end_);
}

// Remembers the last text that was readable as a date and puts it back when the box refuses an
// entry. While a date is half typed the remembered text stays unchanged. Both handlers share the
// one string, which lives as long as either connection. A box that is not a date box has each
// change remembered.
void revertRefusedDates(stextbox* box) {
  auto accepted = std::make_shared<QString>(box->text());
  QObject::connect(box, &QLineEdit::textChanged, box, [box, accepted](const QString& t) {
    if (!box->isDateBox() || shell::readDateText(t.toStdString(), runDateOrder(box))) *accepted = t;
  });
  QObject::connect(box, &stextbox::entryRefused, box, [box, accepted] {
    box->setText(*accepted);
    box->selectAll();
  });
}

bool dateBoxesAccept(QWidget* form) {
  if (!form) return true;
  for (stextbox* b : form->findChildren<stextbox*>()) {
    if (!b->isVisibleTo(form) || !b->isDateBox() || !b->isEnabled() || b->isReadOnly()) continue;
    // acceptEntry() is called only if the text does not read as a date. The first box that still
    // refuses takes the focus and ends the check, so later boxes are not tried.
    if (shell::readDateText(b->text().toStdString(), runDateOrder(b)) || b->acceptEntry()) continue;
    b->setFocus(Qt::OtherFocusReason);
    return false;
  }
  return true;
}

// Box 1 is the from box and any other number means the to box. Blank text gives null whatever the
// kind, and so does a number that does not parse.
kv::Value pchoice_x::value(int box) const {
  const QString t = (box == 1 ? begin_ : end_)->text().trimmed();
  if (t.isEmpty()) return kv::Value::null();
  const std::string s = t.toStdString();
  switch (kind_) {
    case 'D': return kv::Value::date(shell::parseDateText(s, runDateOrder(this)));
    case 'N': {
      auto d = kv::Decimal::parse(s);
      return d ? kv::Value::decimal(*d) : kv::Value::null();
    }
    // Text is taken untrimmed, unlike dates and numbers, so blanks typed around a code are kept.
    default: return kv::Value::text(kv::big5::fromUtf8((box == 1 ? begin_ : end_)->text().toStdString()));
  }
}

// Sets the kind of both boxes, not just the one filled. The kind comes before the text because the
// change handler tests isDateBox() at the moment the text arrives. A null value clears the box and
// leaves the kind as it was.
void pchoice_x::setValue(int box, const kv::Value& v) {
  stextbox* b = box == 1 ? begin_ : end_;
  switch (v.kind()) {
    case kv::Value::Kind::kDate:
      setKind('D');
      b->setText(QString::fromStdString(shell::dateText(v.asDate(), runDateOrder(this))));
      break;
    case kv::Value::Kind::kDecimal: setKind('N'); b->setText(QString::fromStdString(v.asDecimal().toString())); break;
    case kv::Value::Kind::kText: setKind('C'); b->setText(QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(v.asText())))); break;
    default: b->clear(); break;
  }
}

kv::Status pchoice_x::fillInitialValues() {
  kv::Workspace* ws = workspaceOf(this);
  stdforms* f = formOf(this);
  if (!ws || !f) return kv::Status(kv::Code::kInvalid, "範圍選擇的視窗沒有工作區");
  for (int n : {1, 2}) {
    const Box& b = n == 1 ? begin : end;
    if (b.psqlview && (b.pdispvalue == 1 || b.pdispvalue == 2)) {
      auto v = remoteExtreme(f->ctx(), b.pdispselect, b.pdispkey, b.pdispvalue == 2);
      if (!v.ok()) {
        f->ctx().msgbox("W通道無法建立,請重新進入");  // the box stays as it was
        // A remote failure affects this box only and the loop goes on, whereas a local failure
        // further down ends the fill and is returned.
        continue;
      }
      if (v.value()) {
        if (v.value()->kind() == kv::Value::Kind::kDate) setKind('D');
        setValue(n, *v.value());
      }
      continue;
    }
    char type = 0;
    auto v = choiceXInitial(f->ctx(), *ws, b.pdispvalue, b.pdispselect, b.pdispkey, &type);
    if (!v.ok()) return v.status();
    if (v.value()) setValue(n, *v.value());
    // Boxes over a date field are date boxes, also while the table is empty.
    if (type == 'D') setKind('D');
  }
  return kv::Status::Ok();
}

void pchoice_x::setKind(char kind) {
  kind_ = kind;
  for (stextbox* b : {begin_, end_}) b->setDateEntry(kind == 'D');
}

void pchoice_x::copyFromToTo() { end_->setText(begin_->text()); }

bool pchoice_x::eventFilter(QObject* o, QEvent* e) {
  if (isRightClick(e)) {
    // The to box shows no edit menu: its right-click is the copy.
    if (e->type() == QEvent::ContextMenu || o != end_) copyFromToTo();
    return true;
  }
  return QWidget::eventFilter(o, e);
}

pchoice_w::pchoice_w(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
  layOut(this, label1_, label2_, begin_, end_, "查詢代號 從");
  for (QWidget* w : {static_cast<QWidget*>(label1_), static_cast<QWidget*>(label2_), static_cast<QWidget*>(end_)})
    w->installEventFilter(this);
}

void pchoice_w::setLookup(const LookupProps& p) {
  for (bgetkey* b : {begin_, end_}) {
    // Each box keeps its own pdispvalue, because that is what lets one start at the first key (1)
    // and the other at the last (2). Copying p whole would give both the same starting value.
    const int keep = b->props().pdispvalue;
    b->props() = p;
    b->props().pdispvalue = keep;
  }
}

// The from box is filled first, and an error there returns before the to box is touched. A box
// that asks for no starting value keeps what it holds.
kv::Status pchoice_w::fillInitialValues() {
  kv::Workspace* ws = workspaceOf(this);
  stdforms* f = formOf(this);
  if (!ws || !f) return kv::Status(kv::Code::kInvalid, "範圍選擇的視窗沒有工作區");
  for (bgetkey* b : {begin_, end_}) {
    auto v = choiceWInitial(f->ctx(), *ws, b->props());
    if (!v.ok()) return v.status();
    if (v.value()) b->setValue(*v.value());
  }
  return kv::Status::Ok();
}

void pchoice_w::copyFromToTo() { end_->setValue(begin_->value()); }

bool pchoice_w::eventFilter(QObject* o, QEvent* e) {
  if (isRightClick(e)) {
    if (e->type() == QEvent::ContextMenu || o != end_) copyFromToTo();
    return true;
  }
  return QWidget::eventFilter(o, e);
}

}  // namespace kv::framework
