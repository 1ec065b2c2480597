/*
 * Edits a report layout in a dialog with a band tree, a canvas, a property panel and a preview. A
 * LayoutDocument holds the data; canvas drags, arrow keys and property boxes write to it and then
 * call changed(), which redraws the views from it. The selection is kept as current_ (an element)
 * and band_, and select() and selectBand() keep both in step. filling_ is set while code fills the
 * widgets, so that their signals are not taken for user input. save() writes to savePath_, which
 * can differ from the path that was read.
 */
#include "framework/report_designer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "engine/text.h"
#include "reportkit/painter.h"
#include "reportkit/report.h"
#include "shell/msgbox.h"
#include "shell/report_output.h"
#include "shell/runtime_context.h"

namespace kv::framework {

using Ref = report::LayoutDocument::ElementRef;

namespace {

constexpr double kBandTitle = 16;  // pixels above each band's strip
constexpr double kStep = 0.5;      // mm moved by an arrow key, and the grid a drag snaps to

// Rounds to the nearest multiple of kStep: 1.2 mm becomes 1.0 and 1.3 mm becomes 1.5. Anything
// below 0.25 mm becomes 0.
double snap(double mm) { return std::round(mm / kStep) * kStep; }

// What the designer calls a band, an element kind and a font of the layout
// (the layout file keeps its own words: pageheader, field, default ...).
QString bandLabel(const QString& title) {
  static const std::pair<const char*, const char*> names[] = {
      {"title", "報表抬頭"},      {"pageheader", "頁首"},     {"groupheader", "群組首"}, {"detail", "明細"},
      {"groupfooter", "群組尾"}, {"pagefooter", "頁尾"}, {"summary", "報表總計"},  {"label", "標籤"}};
  // Only the first word of the title is translated and the rest is kept, so "groupheader x" is
  // shown as "群組首 x". A title whose first word is not in the table is shown unchanged.
  const QString word = title.section(QLatin1Char(' '), 0, 0);
  const QString rest = title.section(QLatin1Char(' '), 1);
  for (const auto& [w, name] : names)
    if (word == QLatin1String(w)) return QString::fromUtf8(name) + (rest.isEmpty() ? QString() : QStringLiteral(" ") + rest);
  return title;
}

QString kindLabel(const QString& kind) {
  static const std::pair<const char*, const char*> names[] = {
      {"field", "欄位"}, {"text", "文字"}, {"line", "線條"}, {"box", "方框"}, {"picture", "圖片"}};
  for (const auto& [k, name] : names)
    if (kind == QLatin1String(k)) return QString::fromUtf8(name);
  return kind;
}

QString fontLabel(const QString& font) {
  if (font == QLatin1String("default")) return QStringLiteral("預設字型");
  if (font == QLatin1String("head")) return QStringLiteral("標題字型 head");
  if (font == QLatin1String("cap")) return QStringLiteral("欄名字型 cap");
  return QStringLiteral("字型 ") + font;
}

// Lines and boxes carry no content and show just their kind. A caption is put in quotes, which
// tells fixed text from an expression in the tree.
QString elementLabel(const report::LayoutDocument& d, Ref e) {
  const QString k = d.kind(e);
  if (k == "line" || k == "box") return kindLabel(k);
  if (d.isCaption(e)) return kindLabel(k) + " \"" + d.caption(e) + "\"";
  return kindLabel(k) + " " + d.expression(e);
}

}  // namespace

// ---- Canvas ----------------------------------------------------------------------

LayoutCanvas::LayoutCanvas(reportdesigner* designer) : QWidget(designer), d_(designer) {
  setObjectName(QStringLiteral("Canvas"));
  // The arrow keys move the selected element, so the canvas must be able to take the keyboard
  // focus by click and by Tab.
  setFocusPolicy(Qt::StrongFocus);
  // Move events are needed only while a button is held down, during a drag.
  setMouseTracking(false);
}

// Pixel position where the band's own area starts, just below its title. At 3 pixels per mm and a
// first band of 20 mm, band 0 starts at 16 and band 1 at 16 + 60 + 16 = 92. Passing the number of
// bands is allowed and gives the end of the last band plus one title height.
double LayoutCanvas::bandTop(int band) const {
  const report::LayoutDocument& doc = d_->document();
  double top = 0;
  for (int b = 0; b < band; ++b) top += kBandTitle + doc.bandHeight(b) * scale_;
  return top + kBandTitle;
}

QRectF LayoutCanvas::elementRect(Ref e) const {
  const report::LayoutDocument& doc = d_->document();
  const double top = bandTop(e.band);
  const double x = doc.number(e, "x") * scale_, y = top + doc.number(e, "y") * scale_;
  // A line is stored as two points that may run in either direction, so the corners are sorted.
  // The 2 pixels on each side give a horizontal or vertical line an area that a click can hit.
  if (doc.kind(e) == "line") {
    const double x2 = doc.number(e, "x2") * scale_, y2 = top + doc.number(e, "y2") * scale_;
    return QRectF(QPointF(std::min(x, x2), std::min(y, y2)), QPointF(std::max(x, x2), std::max(y, y2))).adjusted(-2, -2, 2, 2);
  }
  // The minimum of 2 pixels keeps an element with no width or height visible and clickable.
  return QRectF(x, y, std::max(2.0, doc.number(e, "w") * scale_), std::max(2.0, doc.number(e, "h") * scale_));
}

Ref LayoutCanvas::elementAt(const QPointF& p) const {
  const report::LayoutDocument& doc = d_->document();
  // The last drawn is on top.
  for (int b = static_cast<int>(doc.bands().size()) - 1; b >= 0; --b)
    for (int i = doc.elementCount(b) - 1; i >= 0; --i)
      if (elementRect({b, i}).contains(p)) return {b, i};
  return {};
}

QSize LayoutCanvas::sizeHint() const {
  const report::LayoutDocument& doc = d_->document();
  const int bands = static_cast<int>(doc.bands().size());
  double width = 200;
  // The width is the page less its left and right margins, so a 210 mm page with margins of 10 mm
  // gives 190 mm. While the layout has an error its page size is not available, and 200 mm is
  // used.
  if (auto l = doc.layout(); l.ok()) width = l.value().pageWidth - l.value().left - l.value().right;
  return QSize(static_cast<int>(width * scale_) + 2, static_cast<int>(bandTop(bands)) + 2);
}

void LayoutCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const report::LayoutDocument& doc = d_->document();
  // Takes off the 2 pixels that sizeHint adds as a border, so the right edge of the bands stays
  // inside the widget.
  const double width = sizeHint().width() - 2;
  for (int b = 0; b < static_cast<int>(doc.bands().size()); ++b) {
    const double top = bandTop(b);
    const QRectF title(0, top - kBandTitle, width, kBandTitle);
    p.fillRect(title, b == d_->currentBand() ? QColor(200, 215, 240) : QColor(230, 230, 230));
    p.setPen(Qt::black);
    p.drawText(title.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, bandLabel(doc.bands()[static_cast<size_t>(b)].title));
    p.setPen(QPen(QColor(190, 190, 190), 1, Qt::DotLine));
    p.drawRect(QRectF(0, top, width, doc.bandHeight(b) * scale_));
    for (int i = 0; i < doc.elementCount(b); ++i) {
      const Ref e{b, i};
      QRectF r = elementRect(e);
      // During a drag only the drawing is shifted; the document keeps the old position until the
      // button is released.
      if (e == d_->current()) r.translate(dragOffset_);
      const QString k = doc.kind(e);
      p.setPen(QPen(e == d_->current() ? QColor(0, 90, 220) : QColor(60, 60, 60), e == d_->current() ? 2 : 1));
      if (k == "line") {
        QPointF a(doc.number(e, "x") * scale_, top + doc.number(e, "y") * scale_);
        // Lines are drawn between their own end points, not from the rectangle r, because r is
        // sorted and widened and has lost the line's direction.
        QPointF z(doc.number(e, "x2") * scale_, top + doc.number(e, "y2") * scale_);
        if (e == d_->current()) a += dragOffset_, z += dragOffset_;
        p.drawLine(a, z);
        continue;
      }
      p.drawRect(r);
      if (k == "field" || k == "text" || k == "picture") {
        const QString shown = doc.isCaption(e) ? doc.caption(e) : doc.expression(e);
        const QString a = doc.attr(e, "align").toLower();
        // Both spellings of centre are accepted, and any other value, an empty one included, means
        // left.
        const Qt::Alignment al = a == "right" ? Qt::AlignRight : a == "center" || a == "centre" ? Qt::AlignHCenter : Qt::AlignLeft;
        p.setPen(k == "field" ? QColor(120, 0, 0) : Qt::black);
        p.drawText(r.adjusted(2, 0, -2, 0), al | Qt::AlignVCenter, (k == "picture" ? QStringLiteral("[圖] ") : QString()) + shown);
      }
    }
  }
}

void LayoutCanvas::mousePressEvent(QMouseEvent* e) {
  // Takes the focus, so that the arrow keys work on the element right after a click.
  setFocus(Qt::MouseFocusReason);
  const Ref hit = elementAt(e->position());
  if (hit.valid()) {
    d_->select(hit);
    // Every press on an element starts a possible drag. A press without a noticeable move ends in
    // mouseReleaseEvent with a distance of zero and changes nothing.
    dragging_ = true;
    dragFrom_ = e->position();
    dragOffset_ = {};
  } else {
    // A click on a band's strip chooses the band.
    const report::LayoutDocument& doc = d_->document();
    // A band reaches from the top of its title to the top of the next title. For the last band
    // bandTop(b + 1) still works and marks its end; a click below that leaves the selection alone.
    for (int b = 0; b < static_cast<int>(doc.bands().size()); ++b)
      if (e->position().y() >= bandTop(b) - kBandTitle && e->position().y() < bandTop(b + 1) - kBandTitle) d_->selectBand(b);
  }
}

void LayoutCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  // The offset is kept in pixels and is not snapped, so the element follows the pointer smoothly
  // until the release.
  dragOffset_ = e->position() - dragFrom_;
  update();
}

void LayoutCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_) return;
  dragging_ = false;
  const QPointF moved = e->position() - dragFrom_;
  dragOffset_ = {};
  // The distance moved is snapped, not the final position, so an element that is off the grid
  // stays off it. At 3 pixels per mm a drag of 4 pixels is 1.33 mm and moves the element by 1.5
  // mm.
  const double dx = snap(moved.x() / scale_), dy = snap(moved.y() / scale_);
  // A plain click must not touch the document, otherwise selecting an element would count as a
  // modification and leave() would ask about saving.
  if (dx != 0 || dy != 0) {
    d_->document().moveBy(d_->current(), dx, dy);
    d_->changed();
  }
  update();
}

void LayoutCanvas::keyPressEvent(QKeyEvent* e) {
  const Ref cur = d_->current();
  double dx = 0, dy = 0;
  switch (e->key()) {
    case Qt::Key_Left: dx = -kStep; break;
    case Qt::Key_Right: dx = kStep; break;
    case Qt::Key_Up: dy = -kStep; break;
    case Qt::Key_Down: dy = kStep; break;
    // Other keys go to the base class, which passes on what it does not use, so that Escape can
    // reach the dialog.
    default: QWidget::keyPressEvent(e); return;
  }
  if (!cur.valid()) return;
  d_->document().moveBy(cur, dx, dy);
  d_->changed();
}

// ---- Designer --------------------------------------------------------------------

reportdesigner::reportdesigner(shell::RuntimeContext& ctx, const QString& path, QWidget* parent)
    : QDialog(parent), ctx_(ctx), path_(path), savePath_(designerSavePath(ctx, path)) {
  // The file is read first, then the widgets are built, and the selection and first refresh come
  // last because they use the tree, the canvas, the panel and the preview. The widgets are built
  // even when usable_ is false; runReportDesigner then does not show the dialog.
  setObjectName(QStringLiteral("reportdesigner"));
  setWindowTitle(QStringLiteral("報表設計 - ") + QFileInfo(path).fileName());
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  resize(1200, 760);

  QFile f(path);
  // A missing file is no error: doc_ stays as it was constructed and the file is created at the
  // first save.
  if (f.exists()) {
    if (!f.open(QIODevice::ReadOnly)) {
      ctx_.msgbox("W無法讀取報表配置檔 " + path.toStdString() + ":" + f.errorString().toStdString());
      usable_ = false;
    } else {
      kv::Result<report::LayoutDocument> d = report::LayoutDocument::fromText(QString::fromUtf8(f.readAll()), QFileInfo(path).fileName());
      if (d.ok()) {
        doc_ = std::move(d).value();
      } else {
        // The file is replaced only by a new layout the user saves.
        usable_ = ctx_.msgbox("Y" + d.status().message() + "\n是否開新的報表配置?(存檔時取代原檔)") == shell::kYes;
      }
    }
  }

  auto* column = new QVBoxLayout(this);
  auto* split = new QSplitter(this);
  column->addWidget(split, 1);

  tree_ = new QTreeWidget(split);
  tree_->setObjectName(QStringLiteral("Bands"));
  tree_->setHeaderLabel(QStringLiteral("區段與元件"));
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // fillTree changes the current item as well; without this test its signals would call select()
    // and fill the tree again.
    if (filling_ || !item) return;
    const int band = item->data(0, Qt::UserRole).toInt();
    // An element number of -1 marks the item of the band itself, as set in fillTree.
    const int element = item->data(0, Qt::UserRole + 1).toInt();
    if (element < 0) selectBand(band);
    else select({band, element});
  });

  auto* middle = new QWidget(split);
  auto* mid = new QVBoxLayout(middle);
  auto* scroll = new QScrollArea(middle);
  canvas_ = new LayoutCanvas(this);
  scroll->setWidget(canvas_);
  // The canvas keeps the size that changed() gives it, so the scroll area shows scroll bars
  // instead of squeezing or stretching it.
  scroll->setWidgetResizable(false);
  mid->addWidget(scroll, 3);
  auto* previewScroll = new QScrollArea(middle);
  preview_ = new QLabel(previewScroll);
  preview_->setObjectName(QStringLiteral("Preview"));
  previewScroll->setWidget(preview_);
  previewScroll->setWidgetResizable(true);
  mid->addWidget(previewScroll, 4);
  problem_ = new QLabel(middle);
  problem_->setObjectName(QStringLiteral("Problem"));
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #b00000"));
  mid->addWidget(problem_);

  auto* panel = new QWidget(split);
  buildProperties(panel);
  split->setStretchFactor(1, 1);

  auto* buttons = new QHBoxLayout;
  saveButton_ = new QPushButton(QStringLiteral("存檔(&S)"), this);
  saveButton_->setObjectName(QStringLiteral("Savebtn"));
  auto* close = new QPushButton(QStringLiteral("離開(&Q)"), this);
  close->setObjectName(QStringLiteral("Closebtn"));
  buttons->addStretch(1);
  buttons->addWidget(saveButton_);
  buttons->addWidget(close);
  column->addLayout(buttons);
  // In a QDialog an auto-default button is pressed by Enter, so finishing a property with Enter
  // would otherwise save or close the dialog.
  for (QPushButton* b : {saveButton_, close}) b->setAutoDefault(false);
  connect(saveButton_, &QPushButton::clicked, this, [this] { (void)save(); });
  connect(close, &QPushButton::clicked, this, &reportdesigner::leave);

  // A document without bands gets -1, which the rest of the class reads as no band chosen.
  selectBand(doc_.bands().empty() ? -1 : 0);
  changed();
}

// Creates the boxes first and connects them at the end. Setting ranges and adding items emits
// change signals, which would otherwise reach applyProperty before the panel is complete.
void reportdesigner::buildProperties(QWidget* panel) {
  auto* column = new QVBoxLayout(panel);
  auto* form = new QFormLayout;
  column->addLayout(form);
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  kind_ = new QLabel(panel);
  form->addRow(QStringLiteral("元件"), named(kind_, "Kind"));
  caption_ = new QLineEdit(panel);
  form->addRow(QStringLiteral("文字"), named(caption_, "Caption"));
  expr_ = new QLineEdit(panel);
  form->addRow(QStringLiteral("運算式"), named(expr_, "Expression"));
  // Makes a millimetre box, adds it to the form under its label and returns it, so that the caller
  // can narrow the range as pen_ does.
  auto spin = [&](const char* name, const QString& label, double min) {
    auto* s = new QDoubleSpinBox(panel);
    s->setRange(min, 2000);
    s->setDecimals(1);
    s->setSingleStep(kStep);
    s->setSuffix(QStringLiteral(" mm"));
    form->addRow(label, named(s, name));
    return s;
  };
  x_ = spin("X", QStringLiteral("左 X"), 0);
  y_ = spin("Y", QStringLiteral("上 Y"), 0);
  w_ = spin("W", QStringLiteral("寬"), 0);
  h_ = spin("H", QStringLiteral("高"), 0);
  x2_ = spin("X2", QStringLiteral("終點 X"), 0);
  y2_ = spin("Y2", QStringLiteral("終點 Y"), 0);
  font_ = new QComboBox(panel);
  form->addRow(QStringLiteral("字型"), named(font_, "Font"));
  fontFamily_ = new QLineEdit(panel);
  form->addRow(QStringLiteral("字型名稱"), named(fontFamily_, "FontFamily"));
  fontSize_ = new QDoubleSpinBox(panel);
  fontSize_->setRange(1, 200);
  fontSize_->setDecimals(1);
  form->addRow(QStringLiteral("字型大小"), named(fontSize_, "FontSize"));
  bold_ = new QCheckBox(QStringLiteral("粗體"), panel);
  italic_ = new QCheckBox(QStringLiteral("斜體"), panel);
  auto* styles = new QHBoxLayout;
  styles->addWidget(named(bold_, "FontBold"));
  styles->addWidget(named(italic_, "FontItalic"));
  form->addRow(QString(), styles);
  align_ = new QComboBox(panel);
  // The shown text is translated, while the item data holds the word that is written to the
  // layout.
  align_->addItem(QStringLiteral("靠左"), QStringLiteral("left"));
  align_->addItem(QStringLiteral("置中"), QStringLiteral("center"));
  align_->addItem(QStringLiteral("靠右"), QStringLiteral("right"));
  form->addRow(QStringLiteral("對齊"), named(align_, "Align"));
  format_ = new QLineEdit(panel);
  form->addRow(QStringLiteral("格式"), named(format_, "Format"));
  stretch_ = new QCheckBox(QStringLiteral("伸展"), panel);
  form->addRow(QString(), named(stretch_, "Stretch"));
  when_ = new QLineEdit(panel);
  form->addRow(QStringLiteral("列印條件"), named(when_, "When"));
  pen_ = spin("Pen", QStringLiteral("線寬"), 0);
  pen_->setRange(0, 20);
  fill_ = new QLineEdit(panel);
  fill_->setPlaceholderText(QStringLiteral("#RRGGBB"));
  form->addRow(QStringLiteral("填色"), named(fill_, "Fill"));
  keep_ = new QCheckBox(QStringLiteral("保持比例"), panel);
  form->addRow(QString(), named(keep_, "Keep"));
  bandHeight_ = spin("BandHeight", QStringLiteral("區段高度"), 0);

  auto* adds = new QGridLayout;
  const std::pair<const char*, const char*> kinds[] = {
      {"field", "加欄位"}, {"text", "加文字"}, {"line", "加線條"}, {"box", "加方框"}, {"picture", "加圖片"}};
  int n = 0;
  for (const auto& [kind, caption] : kinds) {
    auto* b = new QPushButton(QString::fromUtf8(caption), panel);
    b->setObjectName(QStringLiteral("Add_") + QString::fromLatin1(kind));
    b->setAutoDefault(false);
    adds->addWidget(b, n / 3, n % 3);
    ++n;
    connect(b, &QPushButton::clicked, this, [this, k = QString::fromLatin1(kind)] {
      // A new element goes into the band of the selected element, or else into the chosen band;
      // without either, nothing is added.
      const int band = current_.valid() ? current_.band : band_;
      if (band < 0) return;
      const Ref e = doc_.addElement(band, k);
      changed();
      select(e);
    });
  }
  auto* remove = new QPushButton(QStringLiteral("刪除元件"), panel);
  remove->setObjectName(QStringLiteral("Removebtn"));
  remove->setAutoDefault(false);
  // n is 5 after the loop, so the remove button takes row 1, column 2, the free place after the
  // five add buttons.
  adds->addWidget(remove, n / 3, n % 3);
  connect(remove, &QPushButton::clicked, this, [this] {
    if (!current_.valid()) return;
    const int band = current_.band;
    doc_.removeElement(current_);
    // Elements are named by their index, so after the removal the old reference would point at the
    // next element of the band. It must be cleared before changed() shows the properties again.
    current_ = {};
    band_ = band;
    changed();
  });
  column->addLayout(adds);
  column->addStretch(1);

  // Each box writes its property when the user is done with it.
  const std::pair<QLineEdit*, const char*> edits[] = {{caption_, "caption"}, {expr_, "expr"}, {format_, "format"},
                                                      {when_, "when"},       {fill_, "fill"},  {fontFamily_, "fontfamily"}};
  // The keys are the words applyProperty tests for. A key it does not know would change no
  // property but would still refresh everything.
  for (const auto& [edit, key] : edits)
    connect(edit, &QLineEdit::editingFinished, this, [this, k = QString::fromLatin1(key)] { applyProperty(k); });
  const std::pair<QDoubleSpinBox*, const char*> spins[] = {{x_, "x"},   {y_, "y"},     {w_, "w"},
                                                           {h_, "h"},   {x2_, "x2"},   {y2_, "y2"},
                                                           {pen_, "pen"}, {bandHeight_, "height"}, {fontSize_, "fontsize"}};
  for (const auto& [s, key] : spins)
    connect(s, &QDoubleSpinBox::valueChanged, this, [this, k = QString::fromLatin1(key)] { applyProperty(k); });
  const std::pair<QCheckBox*, const char*> checks[] = {
      {stretch_, "stretch"}, {keep_, "keep"}, {bold_, "fontbold"}, {italic_, "fontitalic"}};
  for (const auto& [c, key] : checks)
    connect(c, &QCheckBox::toggled, this, [this, k = QString::fromLatin1(key)] { applyProperty(k); });
  connect(font_, &QComboBox::currentIndexChanged, this, [this] { applyProperty(QStringLiteral("font")); });
  connect(align_, &QComboBox::currentIndexChanged, this, [this] { applyProperty(QStringLiteral("align")); });
}

void reportdesigner::select(Ref e) {
  current_ = e;
  // band_ follows the element, so the height box works on the band that contains it. An invalid
  // reference leaves band_ as it was.
  if (e.valid()) band_ = e.band;
  showProperties();
  fillTree();
  canvas_->update();
}

void reportdesigner::selectBand(int band) {
  // The element selection is cleared first because fillTree highlights a band only while no
  // element is selected.
  current_ = {};
  band_ = band;
  showProperties();
  fillTree();
  canvas_->update();
}

void reportdesigner::fillTree() {
  // clear() and setCurrentItem() both emit currentItemChanged, which must not be taken for a
  // choice by the user.
  filling_ = true;
  // The tree is rebuilt from the document each time, since adding or removing an element shifts
  // the indexes stored in the items.
  tree_->clear();
  for (int b = 0; b < static_cast<int>(doc_.bands().size()); ++b) {
    auto* band = new QTreeWidgetItem(tree_, {bandLabel(doc_.bands()[static_cast<size_t>(b)].title)});
    band->setData(0, Qt::UserRole, b);
    band->setData(0, Qt::UserRole + 1, -1);
    if (b == band_ && !current_.valid()) tree_->setCurrentItem(band);
    for (int i = 0; i < doc_.elementCount(b); ++i) {
      auto* item = new QTreeWidgetItem(band, {elementLabel(doc_, {b, i})});
      item->setData(0, Qt::UserRole, b);
      item->setData(0, Qt::UserRole + 1, i);
      if (current_ == Ref{b, i}) tree_->setCurrentItem(item);
    }
  }
  tree_->expandAll();
  filling_ = false;
}

void reportdesigner::showProperties() {
  // The setters below emit the same signals as typing does. With filling_ set applyProperty
  // ignores them, so showing an element does not write its values back.
  filling_ = true;
  const Ref e = current_;
  const QString k = doc_.kind(e);
  const bool field = k == "field" || k == "text";
  kind_->setText(e.valid()     ? kindLabel(k)
                 : band_ >= 0 ? QStringLiteral("區段 ") + bandLabel(doc_.bands()[static_cast<size_t>(band_)].title)
                              : QString());
  // Boxes that do not apply are disabled rather than hidden, so the panel keeps its shape from one
  // element to the next.
  auto show = [](QWidget* w, bool on) {
    w->setEnabled(on);
  };
  show(caption_, e.valid() && doc_.isCaption(e) && k != "picture");
  caption_->setText(doc_.caption(e));
  show(expr_, field || k == "picture");
  expr_->setText(doc_.expression(e));
  for (QDoubleSpinBox* s : {x_, y_}) show(s, e.valid());
  for (QDoubleSpinBox* s : {w_, h_}) show(s, e.valid() && k != "line");
  for (QDoubleSpinBox* s : {x2_, y2_}) show(s, k == "line");
  x_->setValue(doc_.number(e, "x"));
  y_->setValue(doc_.number(e, "y"));
  w_->setValue(doc_.number(e, "w"));
  h_->setValue(doc_.number(e, "h"));
  x2_->setValue(doc_.number(e, "x2"));
  y2_->setValue(doc_.number(e, "y2"));
  font_->clear();
  for (const QString& name : doc_.fontNames()) font_->addItem(fontLabel(name), name);
  // An element without a font attribute uses the font named "default"; a name is put in lower case
  // before it is looked up.
  const QString fontName = doc_.attr(e, "font").isEmpty() ? QStringLiteral("default") : doc_.attr(e, "font").toLower();
  // indexOf gives -1 for a name that is not in the list, and max() then chooses the first entry.
  font_->setCurrentIndex(std::max(0, static_cast<int>(doc_.fontNames().indexOf(fontName))));
  const report::FontSpec f = doc_.font(fontName);
  // The list type is written out because the boxes are of different classes and the compiler could
  // not deduce a common one.
  for (QWidget* w : std::initializer_list<QWidget*>{font_, fontFamily_, fontSize_, bold_, italic_, align_, format_, stretch_})
    show(w, field);
  // Name, size, bold and italic come from the named font, not from the element, so editing them
  // changes that font in the document.
  fontFamily_->setText(f.family);
  fontSize_->setValue(f.size);
  bold_->setChecked(f.bold);
  italic_->setChecked(f.italic);
  const QString a = doc_.attr(e, "align").toLower();
  align_->setCurrentIndex(a == "right" ? 2 : a == "center" || a == "centre" ? 1 : 0);
  format_->setText(doc_.attr(e, "format"));
  stretch_->setChecked(doc_.flag(e, "stretch"));
  // Lines and boxes can stretch too. This must follow the loop above, which has just disabled the
  // box for them.
  if (k == "line" || k == "box") show(stretch_, true);
  show(when_, e.valid());
  when_->setText(doc_.attr(e, "when"));
  show(pen_, k == "line" || k == "box");
  // An element without a pen attribute shows 0.2 mm; reading the missing number would not give
  // that width.
  pen_->setValue(doc_.attr(e, "pen").isEmpty() ? 0.2 : doc_.number(e, "pen"));
  show(fill_, k == "box");
  fill_->setText(doc_.attr(e, "fill"));
  show(keep_, k == "picture");
  keep_->setChecked(doc_.flag(e, "keep"));
  // The height box is active for a selected element as well, since band_ then holds the element's
  // band.
  show(bandHeight_, band_ >= 0);
  bandHeight_->setValue(band_ >= 0 ? doc_.bandHeight(band_) : 0);
  filling_ = false;
}

void reportdesigner::applyProperty(const QString& key) {
  if (filling_) return;
  const Ref e = current_;
  // The height belongs to the band, so it is handled before the test for a selected element and
  // works when just a band is chosen.
  if (key == "height") {
    if (band_ < 0) return;
    doc_.setBandHeight(band_, bandHeight_->value());
    changed();
    return;
  }
  if (!e.valid()) return;
  // The entry's data is the real font name, while its text is a translated label. An empty combo
  // box counts as "default".
  const QString fontName = font_->currentData().toString().isEmpty() ? QStringLiteral("default") : font_->currentData().toString();
  // Left alignment and the default font are written as an empty attribute, which showProperties
  // reads back as the same choice. The exact key "font" chooses another font for the element; the
  // longer keys, such as "fontsize", edit the chosen font and must be tested after it.
  if (key == "caption") doc_.setCaption(e, caption_->text());
  else if (key == "expr") doc_.setExpression(e, expr_->text());
  else if (key == "format") doc_.setAttr(e, "format", format_->text());
  else if (key == "when") doc_.setAttr(e, "when", when_->text().trimmed());
  else if (key == "fill") doc_.setAttr(e, "fill", fill_->text().trimmed());
  else if (key == "x") doc_.setNumber(e, "x", x_->value());
  else if (key == "y") doc_.setNumber(e, "y", y_->value());
  else if (key == "w") doc_.setNumber(e, "w", w_->value());
  else if (key == "h") doc_.setNumber(e, "h", h_->value());
  else if (key == "x2") doc_.setNumber(e, "x2", x2_->value());
  else if (key == "y2") doc_.setNumber(e, "y2", y2_->value());
  else if (key == "pen") doc_.setNumber(e, "pen", pen_->value());
  else if (key == "stretch") doc_.setFlag(e, "stretch", stretch_->isChecked());
  else if (key == "keep") doc_.setFlag(e, "keep", keep_->isChecked());
  else if (key == "align") doc_.setAttr(e, "align", align_->currentData().toString() == "left" ? QString() : align_->currentData().toString());
  else if (key == "font") doc_.setAttr(e, "font", fontName == "default" ? QString() : fontName);
  else if (key.startsWith(QLatin1String("font"))) {
    // Starts from the font as it stands in the document and replaces the four values the panel
    // shows. All four are written whichever box changed.
    report::FontSpec f = doc_.font(fontName);
    f.family = fontFamily_->text().trimmed();
    f.size = fontSize_->value();
    f.bold = bold_->isChecked();
    f.italic = italic_->isChecked();
    doc_.setFont(fontName, f);
  }
  changed();
}

// Must be called after each change to doc_, as the tree, canvas, properties and preview do not
// watch the document themselves.
void reportdesigner::changed() {
  fillTree();
  // A new band height or page width changes the canvas size, and the scroll area does not resize
  // the canvas by itself.
  canvas_->resize(canvas_->sizeHint());
  canvas_->update();
  if (!filling_) showProperties();
  refreshPreview();
}

QString reportdesigner::problem() const { return problem_->text(); }

void reportdesigner::refreshPreview() {
  // Cleared first, so that after an error no text of an earlier preview is left.
  previewText_.clear();
  kv::Result<report::Layout> layout = doc_.layout();
  // An unfinished edit can make the layout invalid. The message is then shown under the preview,
  // the old picture is removed, and the user can go on editing.
  if (!layout.ok()) {
    problem_->setText(QString::fromStdString(layout.status().message()));
    preview_->clear();
    return;
  }
  // The preview is filled with sample rows derived from the layout, so it needs no report data.
  const report::MemoryRowSource rows = report::sampleRows(layout.value());
  report::RenderOptions options;
  // Page 1 is all the preview shows, so only that page is requested, and nTotpage is set to 1 to
  // match.
  options.range = {1, 1};
  report::Variables vars;
  vars.set(QStringLiteral("nTotpage"), 1);
  kv::Result<report::Document> doc = report::renderReport(layout.value(), rows, vars, options);
  if (!doc.ok()) {
    problem_->setText(QString::fromStdString(doc.status().message()));
    preview_->clear();
    return;
  }
  problem_->clear();
  if (const report::Page* first = doc.value().page(1)) previewText_ = doc.value().texts(*first).join('\n');
  preview_->setPixmap(QPixmap::fromImage(report::renderPageImage(doc.value(), 1, 72)));
}

kv::Status reportdesigner::save() {
  // A layout that does not parse is not written, so the existing file is not replaced by one that
  // reports could not load.
  kv::Result<report::Layout> layout = doc_.layout();
  if (!layout.ok()) {
    ctx_.msgbox("W報表配置有誤,未存檔:" + layout.status().message());
    return layout.status();
  }
  // The rpt folder under the start folder may not exist yet when a layout is saved there for the
  // first time.
  QDir().mkpath(QFileInfo(savePath_).absolutePath());
  // QSaveFile writes to a temporary file and puts it in place at commit(). If opening, writing or
  // committing fails, the old layout stays whole.
  QSaveFile f(savePath_);
  const QByteArray bytes = doc_.text().toUtf8();
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    kv::Status st(kv::Code::kIoError, "無法寫入 " + savePath_.toStdString() + ":" + f.errorString().toStdString());
    ctx_.msgbox("W" + st.message());
    return st;
  }
  // Cleared only after the commit has succeeded, so that after a failed save leave() still asks.
  doc_.setModified(false);
  return kv::Status::Ok();
}

// Cancel keeps the dialog open, and so does a Yes whose save fails, so the edits are not lost.
// Answering No closes without writing.
void reportdesigner::leave() {
  if (doc_.modified()) {
    const int answer = ctx_.msgbox("Z報表配置已修改,是否存檔?");
    if (answer == shell::kCancel) return;
    if (answer == shell::kYes && !save().ok()) return;
  }
  // done() closes the dialog directly. Going through reject() would come back here and ask again.
  done(QDialog::Accepted);
}

// Qt calls reject() for Escape and for the window's close button, so both ways out ask about
// unsaved changes like the close button of the dialog.
void reportdesigner::reject() { leave(); }

QString designerPathFor(const shell::RuntimeContext& ctx, const std::string& layout) {
  const QString name = QString::fromStdString(kv::text::trim(layout));
  // An existing layout is taken from the report's layout folders. If none has it, the path names a
  // new file, for example <start folder>/rpt/ord01.rpt for " ord01 ".
  const QString found = report::findLayout(name, shell::layoutFolders(ctx));
  if (!found.isEmpty()) return found;
  return QDir(QString::fromStdString(ctx.startFolder)).filePath(QStringLiteral("rpt/") + name + QStringLiteral(".rpt"));
}

// A layout inside the start folder is saved where it is; one from elsewhere is saved as a copy
// under rpt in the start folder, leaving the original as it was. With start folder /app,
// /app/custom/a.rpt keeps its path and /share/a.rpt becomes /app/rpt/a.rpt.
QString designerSavePath(const shell::RuntimeContext& ctx, const QString& path) {
  const QString start = QDir(QString::fromStdString(ctx.startFolder)).absolutePath();
  const QString file = QFileInfo(path).absoluteFilePath();
  // The slash matters: without it /app would also match a file in /application.
  if (start.isEmpty() || file.startsWith(start + QLatin1Char('/'))) return path;
  return QDir(start).filePath(QStringLiteral("rpt/") + QFileInfo(path).fileName());
}

void runReportDesigner(shell::RuntimeContext& ctx, const std::string& layout, QWidget* parent) {
  reportdesigner d(ctx, designerPathFor(ctx, layout), parent);
  // exec() blocks until leave() ends the dialog, so the dialog can live on the stack. It is
  // skipped when the file could not be read or the user declined to start a new layout.
  if (d.usable()) d.exec();
}

}  // namespace kv::framework
