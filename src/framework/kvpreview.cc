/*
 * Shows a report as pages in a modal window and turns each button, key or spin-box action into a
 * change of current_, zoom_ or hit_, after which refresh() redraws the page from those three.
 * PreviewController holds the report and does the searching, exporting, mailing and printing; the
 * window hands it callbacks for the questions that need a dialog. A report enters through the
 * constructor or openSaved(), and both go on to showFirstPage(), which resets the page range and
 * the search hit. Page number 0 means that there is no page to show.
 */
#include "framework/kvpreview.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "framework/frmoptions.h"
#include "framework/getppage.h"
#include "reportkit/painter.h"
#include "shell/runtime_context.h"

namespace kv::framework {

namespace {
constexpr double kScreenDpi = 96.0;
const double kZooms[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
}  // namespace

// The previewer asks for its page range through the one page-range chooser
// of the print bars, so both paths read the answer alike (its close box
// cancels).
QString askPageScope(QWidget* parent) { return runGetppage(parent); }

// The order of the steps matters: the callbacks are set before open() runs, and the widgets exist
// before showFirstPage(), because refresh() writes to the page box and the view.
KvPreview::KvPreview(kv::shell::RuntimeContext& ctx, PreviewSource source, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      controller_(std::make_unique<PreviewController>(ctx, std::move(source))) {
  setObjectName(QStringLiteral("kvpreview"));
  setWindowTitle(QStringLiteral("澄峰報表預覽器V1.0"));
  setModal(true);
  PreviewController& c = *controller_;
  c.askPrintScope = [this] { return askPageScope(this); };
  c.askOptions = [this](CusOptions& rec, const QString& hint) { showFrmoptions(rec, hint, this); };
  // printerName is read when a print starts, so a printer chosen after this point is the one used.
  c.print = [&c](const Document& doc, PageRange range) { return kv::report::printToPrinter(c.printerName, doc, range); };
  // A cancelled dialog gives an empty path, which openSaved() takes as "nothing chosen".
  askOpenFile = [this] {
    QFileDialog dialog(this, QStringLiteral("選擇要開啟的報表檔"));
    dialog.setNameFilters({QStringLiteral("XFF File (*.XFF *.xff)"), QStringLiteral("XML File (*.XML *.xml)")});
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("報表檔:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("開啟"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("檔案類型:"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("搜尋位置:"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                  : QString();
  };

  bar_ = new QToolBar(this);
  bar_->setMovable(false);
  // The object name given here is the key that button() searches for. The tool bar is the parent
  // of each button and deletes it.
  auto add = [&](const QString& name, const QString& text, const QString& tip, auto&& slot) {
    auto* b = new QToolButton(bar_);
    b->setObjectName(name);
    b->setText(text);
    if (!tip.isEmpty()) b->setToolTip(tip);
    connect(b, &QToolButton::clicked, this, slot);
    bar_->addWidget(b);
    return b;
  };
  // INT_MIN and INT_MAX rely on the clamp in setPage(): they become the first and last page
  // without reading the range here.
  add(QStringLiteral("firstbtn"), QStringLiteral("|<"), QStringLiteral("第一頁"), [this] { setPage(INT_MIN); });
  add(QStringLiteral("prevbtn"), QStringLiteral("<"), QStringLiteral("上一頁"), [this] { step(-1); });
  pageBox_ = new QSpinBox(bar_);
  pageBox_->setObjectName(QStringLiteral("pageBox"));
  bar_->addWidget(pageBox_);
  pageTotal_ = new QLabel(bar_);
  bar_->addWidget(pageTotal_);
  add(QStringLiteral("nextbtn"), QStringLiteral(">"), QStringLiteral("下一頁"), [this] { step(1); });
  add(QStringLiteral("lastbtn"), QStringLiteral(">|"), QStringLiteral("最後頁"), [this] { setPage(INT_MAX); });
  zoomBox_ = new QComboBox(bar_);
  zoomBox_->setObjectName(QStringLiteral("zoomBox"));
  // Each entry carries its factor as item data, so the zoom handler never parses the label: 0.75
  // is shown as "75%" and handed on as 0.75.
  for (double z : kZooms) zoomBox_->addItem(QStringLiteral("%1%").arg(int(z * 100)), z);
  // Entry 2 is 1.0, the value zoom_ starts with. It is selected before the signal is connected
  // below, since setZoom() would call refresh() while view_ is still null.
  zoomBox_->setCurrentIndex(2);
  bar_->addWidget(zoomBox_);
  search_ = new QLineEdit(bar_);
  search_->setObjectName(QStringLiteral("searchBox"));
  search_->setMaximumWidth(160);
  bar_->addWidget(search_);
  add(QStringLiteral("findbtn"), QStringLiteral("找詢"), QStringLiteral("找詢文字資料"), [this] { findNext(); });
  add(QStringLiteral("printbtn"), QStringLiteral("列印"), QStringLiteral("列印文件"), [this] { controller_->printAgain(); });
  add(QStringLiteral("quitbtn"), QStringLiteral("結束"), QStringLiteral("結束"), [this] { accept(); });
  bar_->addSeparator();
  add(QStringLiteral("openbtn"), QStringLiteral("開啟"), QString(), [this] { openSaved(); });
  bar_->addSeparator();
  for (const ExportButton& e : exportButtons()) {
    // The format is copied for the lambda, which runs long after the loop variable e has gone.
    const ExportFormat f = e.format;
    add(e.objectName, kv::report::formatCode(f), e.tooltip, [this, f] {
      if (f == ExportFormat::kJpg) controller_->exportJpeg();
      else controller_->exportTo(f);
    });
  }
  bar_->addSeparator();
  add(QStringLiteral("kvmailbtn"), QStringLiteral("E-MAIL"), QStringLiteral("E-MAIL電子郵件"),
      [this] { controller_->sendMail(); });

  // The comparison skips a second redraw when the box merely reports the page already shown.
  connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) {
    if (v != current_) setPage(v);
  });
  connect(zoomBox_, &QComboBox::currentIndexChanged, this,
          [this](int i) { setZoom(zoomBox_->itemData(i).toDouble()); });
  connect(search_, &QLineEdit::returnPressed, this, [this] { findNext(); });

  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  view_ = new QLabel(scroll_);
  view_->setObjectName(QStringLiteral("pageView"));
  // The scroll area does not resize its widget by default, so refresh() calls adjustSize() after
  // each change of the picture to make the scroll bars follow it.
  scroll_->setWidget(view_);
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(bar_);
  top->addWidget(scroll_, 1);

  (void)c.open();  // a failed run leaves the preview empty
  showFirstPage();
  setWindowState(windowState() | Qt::WindowMaximized);
}

KvPreview::~KvPreview() = default;

// Gives nullptr for a name that no button has.
QToolButton* KvPreview::button(const QString& objectName) const { return bar_->findChild<QToolButton*>(objectName); }

// Starts the view afresh on a newly opened report. The old hit is dropped because its page and
// item numbers belong to the previous report. Pages 3 to 7 give the box the range 3..7 and the
// label "/ 5"; without pages the label is "/ 0".
void KvPreview::showFirstPage() {
  hit_.reset();
  kv::report::PageSource& pages = controller_->pages();
  const int first = pages.firstPage(), last = pages.lastPage();
  current_ = first;
  // setRange() can move the box's value, which would call setPage() in the middle of this update;
  // the block lasts until the function returns.
  const QSignalBlocker block(pageBox_);
  pageBox_->setRange(first, last);
  pageTotal_->setText(QStringLiteral("/ %1").arg(first == 0 ? 0 : last - first + 1));
  refresh();
}

// Leaves hit_ alone, so a found text is framed again when the user comes back to its page.
void KvPreview::setPage(int number) {
  kv::report::PageSource& pages = controller_->pages();
  if (pages.firstPage() == 0) return;
  current_ = std::clamp(number, pages.firstPage(), pages.lastPage());
  refresh();
}

void KvPreview::step(int delta) {
  if (current_ == 0) return;
  // Widened so that a step from the last page cannot overflow.
  setPage(int(std::clamp<int64_t>(int64_t(current_) + delta, INT_MIN, INT_MAX)));
}

// The limits keep the rendering between 9.6 dpi (96 x 0.1) and 768 dpi (96 x 8), which bounds the
// size of the image.
void KvPreview::setZoom(double factor) {
  zoom_ = std::clamp(factor, 0.1, 8.0);
  refresh();
}

// Passes the last hit to the controller as the starting point, or a default TextHit when there is
// none. A miss clears hit_, so the next call starts from the default again, while the page shown
// stays the same.
bool KvPreview::findNext() {
  auto found = controller_->find(search_->text(), hit_.value_or(TextHit{}));
  hit_ = found;
  if (!found) return false;
  current_ = found->page;
  refresh();
  return true;
}

void KvPreview::refresh() {
  {
    const QSignalBlocker block(pageBox_);
    pageBox_->setValue(current_);
  }
  if (current_ == 0) {
    view_->setPixmap(QPixmap());
    view_->setText(QString());
    view_->adjustSize();
    return;
  }
  // The shared pointer keeps the page alive while it is rendered and while its items are read for
  // the frame.
  const std::shared_ptr<const kv::report::Page> page = controller_->page(current_);
  if (!page) {  // the page cannot be laid out: shown empty, as a failed run
    view_->setPixmap(QPixmap());
    view_->adjustSize();
    return;
  }
  QImage img = kv::report::renderPageImage(controller_->pages().frame(), *page, kScreenDpi * zoom_);
  // The hit is framed only on its own page, and its index is checked before use; an item that is
  // not text gets no frame.
  if (hit_ && hit_->page == current_ && hit_->item < int(page->items.size())) {
    const auto* t = std::get_if<kv::report::TextItem>(&page->items[hit_->item]);
    if (t) {
      // Pixels per millimetre, as an inch is 25.4 mm: at zoom 1 this is about 3.78, so a text 10
      // mm from the left edge is framed at pixel 37.8.
      const double s = kScreenDpi * zoom_ / 25.4;
      // The painter ends with this block, before the image is turned into a pixmap.
      QPainter p(&img);
      p.setPen(QPen(Qt::red, 2));
      p.drawRect(QRectF(t->rect.x() * s, t->rect.y() * s, t->rect.width() * s, t->rect.height() * s));
    }
  }
  view_->setPixmap(QPixmap::fromImage(img));
  view_->adjustSize();
}

// When the controller cannot open the file, the page, range and hit of this window stay as they
// are.
void KvPreview::openSaved() {
  const QString path = askOpenFile ? askOpenFile() : QString();
  if (path.isEmpty()) return;
  if (controller_->openSaved(path)) showFirstPage();
}

// Sees only the keys that the focused widget did not use itself, so Home in the search box still
// moves the text cursor. Other keys go to QDialog, where Escape closes the window.
void KvPreview::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageDown: step(1); return;
    case Qt::Key_PageUp: step(-1); return;
    case Qt::Key_Home: setPage(INT_MIN); return;
    case Qt::Key_End: setPage(INT_MAX); return;
    default: QDialog::keyPressEvent(event);
  }
}

void runKvpreview(kv::shell::RuntimeContext& ctx, PreviewSource source, QWidget* parent) {
  KvPreview window(ctx, std::move(source), parent);
  window.exec();
}

}  // namespace kv::framework
