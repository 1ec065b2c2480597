#include "framework/controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/decimal.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/rights.h"
#include "framework/stdforms.h"
#include "shell/format_helpers.h"

namespace kv::framework {

namespace {

QString fromStored(std::string_view bytes) { return QString::fromStdString(big5::toUtf8(bytes)); }
std::string toStored(const QString& s) { return big5::fromUtf8(s.toStdString()); }

// Runs the text edit action on the focused widget.
void editAction(const char* slot) {
  QWidget* w = QApplication::focusWidget();
  if (!w) return;
  QMetaObject::invokeMethod(w, slot);
}

}  // namespace

void showEditMenu(const QPoint& globalPos, EditMenuSpelling spelling) {
  QMenu menu;
  menu.addAction(QStringLiteral("剪  下"), [] { editAction("cut"); });
  menu.addAction(spelling == EditMenuSpelling::kListBox ? QStringLiteral("覆  製") : QStringLiteral("複  製"),
                 [] { editAction("copy"); });
  menu.addAction(QStringLiteral("貼 上"), [] { editAction("paste"); });
  menu.addAction(QStringLiteral("全 選"), [] { editAction("selectAll"); });
  menu.exec(globalPos);
}

std::string appendPhrase(const std::string& current, const std::string& picked, bool trimPhrase) {
  if (picked == "NOSHOW") return current;
  return text::trim(current) + (trimPhrase ? text::trim(picked) : picked);
}

QValidator::State Big5WidthValidator::validate(QString& input, int&) const {
  return static_cast<int>(toStored(input).size()) <= bytes_ ? Acceptable : Invalid;
}

// ---- BoundControl ---------------------------------------------------------------

kv::Cursor* BoundControl::boundCursor(const QWidget* self) const {
  stdforms* f = formOf(self);
  if (!f || !f->workspace() || field_.empty()) return nullptr;
  return alias_.empty() ? f->workspace()->selected() : f->workspace()->cursor(alias_);
}

const kv::CursorField* BoundControl::fieldInfo(const QWidget* self) const {
  kv::Cursor* c = boundCursor(self);
  if (!c) return nullptr;
  int i = c->fieldIndex(field_);
  return i < 0 ? nullptr : &c->fields()[static_cast<size_t>(i)];
}

std::optional<kv::Value> BoundControl::readField(const QWidget* self) const {
  kv::Cursor* c = boundCursor(self);
  if (!c) return std::nullopt;
  auto v = c->get(field_);
  if (!v.ok()) return std::nullopt;
  return v.value();
}

void BoundControl::writeField(const QWidget* self, const kv::Value& v) const {
  kv::Cursor* c = boundCursor(self);
  if (!c) return;
  Status st = c->set(field_, v);
  if (!st.ok())
    if (stdforms* f = formOf(self)) f->ctx().msgbox("W" + st.message());
}

QString BoundControl::shownText(const QWidget* self, const kv::Value& v) const {
  switch (v.kind()) {
    case kv::Value::Kind::kText: {
      const kv::CursorField* f = fieldInfo(self);
      const bool memo = f && f->type == 'M';
      return fromStored(memo ? v.asText() : text::rtrim(v.asText()));
    }
    case kv::Value::Kind::kDate: {
      stdforms* form = formOf(self);
      auto order = shell::dateOrderOf(form ? form->ctx().getmark(31, 1) : "0");
      return QString::fromStdString(shell::dateText(v.asDate(), order));
    }
    case kv::Value::Kind::kNull: return {};
    default: return QString::fromStdString(v.toString());
  }
}

kv::Value BoundControl::valueOfText(const QWidget* self, const QString& s) const {
  const kv::CursorField* f = fieldInfo(self);
  const char type = f ? f->type : 'C';
  switch (type) {
    case 'N': case 'F': case 'I': case 'Y': case 'B': {
      auto d = Decimal::parse(s.trimmed().toStdString());
      return kv::Value::decimal(d ? *d : Decimal::fromInt(0));
    }
    case 'D': {
      stdforms* form = formOf(self);
      auto order = shell::dateOrderOf(form ? form->ctx().getmark(31, 1) : "0");
      return kv::Value::date(shell::parseDateText(s.toStdString(), order));
    }
    case 'L': return kv::Value::boolean(s.trimmed() == QLatin1String("T") || s.trimmed() == QLatin1String(".T."));
    default: return kv::Value::text(toStored(s));
  }
}

bool BoundControl::inputAllowed(const QWidget* self) {
  stdforms* f = formOf(self);
  return !f || takesInput(f->pcondflag());
}

void BoundControl::applyEntryRule(QWidget* self, bool allowed) {
  self->setFocusPolicy(allowed ? Qt::StrongFocus : Qt::NoFocus);
  if (!allowed && self->hasFocus()) self->clearFocus();
}

// ---- Buttons and labels ------------------------------------------------------------

// A button starts without a caption: every button of the system gets its
// caption or its picture from the form that places it.
scmdbtn::scmdbtn(QWidget* parent, const QString& name) : QPushButton(parent) {
  if (!name.isEmpty()) setObjectName(name);
}

void scmdbtn::setCaption(const QString& text, QChar accessKey) {
  setText(accessKey.isNull() ? text : text + QLatin1Char('&') + accessKey);
}

gatedbtn::gatedbtn(QWidget* parent, const QString& name, int right) : scmdbtn(parent, name), right_(right) {}

bool gatedbtn::checkRights() {
  stdforms* f = formOf(this);
  if (!denied_ && f && rightDenied(f->ctx(), f->state().puserright, right_)) denied_ = true;
  if (denied_) {
    setEnabled(false);
    setVisible(false);
  }
  return !denied_;
}

void gatedbtn::setAllowedEnabled(bool on) { setEnabled(on && !denied_); }

void gatedbtn::focusInEvent(QFocusEvent* e) {
  if (!checkRights()) return;
  scmdbtn::focusInEvent(e);
}

slabel::slabel(QWidget* parent, const QString& name) : QLabel(QStringLiteral("欄位說明"), parent) {
  if (!name.isEmpty()) setObjectName(name);
}

// ---- Entry controls -----------------------------------------------------------------

spin::spin(QWidget* parent, const QString& name) : EntryWidget<QDoubleSpinBox>(parent) {
  if (!name.isEmpty()) setObjectName(name);
  setRange(-1e12, 1e12);
  setDecimals(0);
  connect(this, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    if (updating_) return;
    const kv::CursorField* f = fieldInfo(this);
    writeField(this, kv::Value::decimal(Decimal::fromDouble(v, f ? f->decimals : 0)));
  });
}

void spin::refreshControl() {
  updating_ = true;
  if (const kv::CursorField* f = fieldInfo(this)) setDecimals(f->decimals);
  if (auto v = readField(this); v && v->kind() == kv::Value::Kind::kDecimal) setValue(v->asDecimal().toDouble());
  else if (v && v->kind() == kv::Value::Kind::kInt) setValue(v->asInt());
  applyEntryRule(this, inputAllowed(this));
  setReadOnly(!inputAllowed(this));
  updating_ = false;
}

combo::combo(QWidget* parent, const QString& name) : EntryWidget<QComboBox>(parent) {
  if (!name.isEmpty()) setObjectName(name);
  connect(this, &QComboBox::activated, this, [this](int i) {
    if (updating_ || i < 0) return;
    writeField(this, kv::Value::text(itemData(i).toByteArray().toStdString()));
  });
}

void combo::addEntry(const QString& shown, const std::string& value) {
  addItem(shown, QByteArray::fromStdString(value));
}

void combo::refreshControl() {
  updating_ = true;
  if (auto v = readField(this); v && v->kind() == kv::Value::Kind::kText) {
    int found = -1;
    for (int i = 0; i < count(); ++i)
      if (text::equal(itemData(i).toByteArray().toStdString(), v->asText())) found = i;
    setCurrentIndex(found);
  }
  applyEntryRule(this, inputAllowed(this));
  updating_ = false;
}

chkbox::chkbox(QWidget* parent, const QString& name) : EntryWidget<QCheckBox>(QStringLiteral("說明"), parent) {
  if (!name.isEmpty()) setObjectName(name);
  setChecked(false);
  connect(this, &QCheckBox::toggled, this, [this](bool on) {
    if (updating_) return;
    const kv::CursorField* f = fieldInfo(this);
    if (f && f->type == 'L')
      writeField(this, kv::Value::boolean(on));
    else if (f)
      writeField(this, kv::Value::decimal(Decimal::fromInt(on ? 1 : 0)));
  });
}

void chkbox::refreshControl() {
  updating_ = true;
  if (auto v = readField(this)) {
    if (v->kind() == kv::Value::Kind::kBool) setChecked(v->asBool());
    else if (v->kind() == kv::Value::Kind::kDecimal) setChecked(v->asDecimal().toInt64() != 0);
  }
  applyEntryRule(this, inputAllowed(this));
  updating_ = false;
}

opkey::opkey(QWidget* parent, const QString& name, int buttons) : QGroupBox(parent), group_(new QButtonGroup(this)) {
  if (!name.isEmpty()) setObjectName(name);
  new QVBoxLayout(this);
  setButtonCount(buttons);
  setValue(1);
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (updating_) return;
    if (!inputAllowed(this)) {
      refreshControl();
      return;
    }
    if (fieldInfo(this)) writeField(this, kv::Value::decimal(Decimal::fromInt(id)));
  });
}

QRadioButton* opkey::option(int n) const {
  return n >= 1 && static_cast<size_t>(n) <= buttons_.size() ? buttons_[static_cast<size_t>(n - 1)] : nullptr;
}

int opkey::buttonCount() const { return static_cast<int>(buttons_.size()); }

void opkey::setButtonCount(int n) {
  while (static_cast<int>(buttons_.size()) < n) {
    const int id = static_cast<int>(buttons_.size()) + 1;
    auto* b = new QRadioButton(QStringLiteral("Option%1").arg(id), this);
    b->setObjectName(QStringLiteral("Option%1").arg(id));
    // Transparent backgrounds: the group's colour shows through.
    b->setAttribute(Qt::WA_NoSystemBackground);
    b->setAutoFillBackground(false);
    group_->addButton(b, id);
    layout()->addWidget(b);
    buttons_.push_back(b);
  }
  while (static_cast<int>(buttons_.size()) > n) {
    delete buttons_.back();
    buttons_.pop_back();
  }
}

int opkey::value() const { return group_->checkedId() < 0 ? 0 : group_->checkedId(); }

void opkey::setValue(int n) {
  if (QRadioButton* b = option(n)) b->setChecked(true);
}

void opkey::refreshControl() {
  updating_ = true;
  if (auto v = readField(this); v && v->kind() == kv::Value::Kind::kDecimal)
    setValue(static_cast<int>(v->asDecimal().toInt64()));
  const bool allowed = inputAllowed(this);
  for (QRadioButton* b : buttons_) {
    applyEntryRule(b, allowed);
    b->setAttribute(Qt::WA_TransparentForMouseEvents, !allowed);
  }
  updating_ = false;
}

stdpage::stdpage(QWidget* parent, const QString& name) : QTabWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
  for (int i = 1; i <= 2; ++i) {
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("Page%1").arg(i));
    addTab(p, QStringLiteral("Page%1").arg(i));
  }
  if (stdforms* f = formOf(parent)) {
    for (int i = 0; i < 2; ++i) {
      QWidget* p = widget(i);
      QPalette pal = p->palette();
      pal.setColor(QPalette::Window, formColor(f->ctx()));
      p->setPalette(pal);
      p->setAutoFillBackground(true);
    }
  }
  QWidget* first = widget(0);
  QWidget* second = widget(1);
  connect(this, &QTabWidget::currentChanged, this, [this, first, second](int i) {
    QWidget* p = widget(i);
    if (p != first && p != second) return;  // pages a form adds have no refresh
    for (QWidget* w : p->findChildren<QWidget*>())
      if (auto* c = dynamic_cast<BoundControl*>(w)) c->refreshControl();
  });
}

QWidget* stdpage::page(int n) const { return widget(n - 1); }

// ---- Text controls ----------------------------------------------------------------

stextbox::stextbox(QWidget* parent, const QString& name) : EntryWidget<QLineEdit>(parent) {
  if (!name.isEmpty()) setObjectName(name);
  width_ = new Big5WidthValidator(254, this);
  connect(this, &QLineEdit::textEdited, this, [this](const QString& s) { writeField(this, valueOfText(this, s)); });
}

void stextbox::refreshControl() {
  updating_ = true;
  const kv::CursorField* f = fieldInfo(this);
  setValidator(f && f->type == 'C' ? width_ : nullptr);
  if (f && f->type == 'C') width_->setBytes(f->cutWidth > 0 ? f->cutWidth : f->width);
  if (auto v = readField(this)) setText(shownText(this, *v));
  const bool allowed = inputAllowed(this);
  applyEntryRule(this, allowed);
  setReadOnly(!allowed);
  updating_ = false;
}

void stextbox::setUserText(const QString& s) {
  setText(s);
  writeField(this, valueOfText(this, s));
}

std::optional<std::string> pickPhrase(QWidget* self, bool enabled, const std::string& current, int row, int col,
                                      bool trimPhrase) {
  stdforms* f = formOf(self);
  if (!enabled || !takesInput(f ? f->pcondflag() : kEditing) || !f || !f->phrasePicker) return std::nullopt;
  const std::string picked = f->phrasePicker(text::trim(current), row, col);
  self->setFocus(Qt::OtherFocusReason);
  if (picked == "NOSHOW") return std::nullopt;
  return appendPhrase(current, picked, trimPhrase);
}

void stextbox::mouseDoubleClickEvent(QMouseEvent* e) {
  QLineEdit::mouseDoubleClickEvent(e);
  if (auto next = pickPhrase(this, penablephrase, toStored(text()), pshowrow, pshowcol, trimPhrase_))
    setUserText(fromStored(*next));
}

void stextbox::contextMenuEvent(QContextMenuEvent* e) {
  showEditMenu(e->globalPos(), EditMenuSpelling::kForm);
  e->accept();
}

getkey::getkey(QWidget* parent, const QString& name) : QWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  label_ = new slabel(this, QStringLiteral("Label1"));
  text_ = new stextbox(this, QStringLiteral("Text1"));
  text_->trimPhrase_ = true;
  row->addWidget(label_);
  row->addWidget(text_, 1);
  setFocusProxy(text_);
}

textget::textget(QWidget* parent, const QString& name) : EntryWidget<QPlainTextEdit>(parent) {
  if (!name.isEmpty()) setObjectName(name);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!updating_) writeField(this, valueOfText(this, toPlainText()));
  });
}

void textget::refreshControl() {
  updating_ = true;
  if (auto v = readField(this)) {
    const QString s = shownText(this, *v);
    if (s != toPlainText()) setPlainText(s);
  }
  const bool allowed = inputAllowed(this);
  applyEntryRule(this, allowed);
  setReadOnly(!allowed);
  updating_ = false;
}

void textget::mouseDoubleClickEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseDoubleClickEvent(e);
  if (auto next = pickPhrase(this, penablephrase, toStored(toPlainText()), pshowrow, pshowcol, false))
    setPlainText(fromStored(*next));  // written through textChanged
}

void textget::contextMenuEvent(QContextMenuEvent* e) {
  showEditMenu(e->globalPos(), EditMenuSpelling::kForm);
  e->accept();
}

getimage::getimage(QWidget* parent, const QString& name) : QWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
  auto* col = new QVBoxLayout(this);
  image_ = new QLabel(this);
  image_->setObjectName(QStringLiteral("Image1"));
  image_->setScaledContents(true);
  image_->setMinimumSize(80, 80);
  pick_ = new scmdbtn(this, QStringLiteral("Scmdbtn1"));
  pick_->setText(QStringLiteral("選擇圖檔"));
  path_ = new getkey(this, QStringLiteral("Getkey1"));
  path_->setCaption(QStringLiteral("照片檔名"));
  path_->text()->setText(QString(40, QLatin1Char(' ')));
  col->addWidget(image_, 1);
  col->addWidget(pick_);
  col->addWidget(path_);
  chooseFile = [this] {
    QFileDialog dlg(this, QStringLiteral("請選一張圖形檔:"), QString(), QStringLiteral("JPEG (*.jpg *.jpeg)"));
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("選擇"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
  };
  connect(pick_, &QPushButton::clicked, this, [this] {
    if (!inputAllowed(this)) return;
    const QString chosen = chooseFile ? chooseFile() : QString();
    if (!chosen.isEmpty()) takePath(chosen);
  });
  showPicture();
}

void getimage::takePath(const QString& path) {
  path_->text()->setUserText(path);
  showPicture();
  if (stdforms* f = formOf(this)) f->refreshForm();
}

void getimage::showPicture() {
  const QString p = path_->text()->text().trimmed();
  QPixmap pix;
  if (!p.isEmpty() && pix.load(p))
    image_->setPixmap(pix);
  else
    image_->clear();
}

void getimage::refreshControl() {
  path_->refreshControl();
  const bool allowed = inputAllowed(this);
  applyEntryRule(pick_, allowed);
  pick_->setEnabled(allowed);
  showPicture();
}

lbox::lbox(QWidget* parent, const QString& name) : QListWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
}

void lbox::contextMenuEvent(QContextMenuEvent* e) {
  showEditMenu(e->globalPos(), EditMenuSpelling::kListBox);
  e->accept();
}

}  // namespace kv::framework

namespace kv::framework {

// ---- snumbox ---------------------------------------------------------------------------

NumberMaskValidator::NumberMaskValidator(std::string_view mask, QObject* parent)
    : QValidator(parent), mask_(parseNumberMask(mask)) {}

QValidator::State NumberMaskValidator::validate(QString& input, int&) const {
  return fitsNumberMask(input.trimmed().toStdString(), mask_) ? Acceptable : Invalid;
}

snumbox::snumbox(QWidget* parent, const QString& name, std::string mask, bool fixedReadOnly)
    : stextbox(parent, name), mask_(std::move(mask)), fixedReadOnly_(fixedReadOnly),
      validator_(new NumberMaskValidator(mask_, this)) {
  if (!mask_.empty()) setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void snumbox::refreshControl() {
  stextbox::refreshControl();
  if (!mask_.empty()) {
    setValidator(validator_);
    if (auto v = readField(this); v && v->kind() == kv::Value::Kind::kDecimal)
      setText(QString::fromStdString(maskedNumberText(v->asDecimal(), parseNumberMask(mask_))));
  }
  if (fixedReadOnly_) {
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
  }
}

}  // namespace kv::framework
