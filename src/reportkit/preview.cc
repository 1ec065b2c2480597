/*
 * Shows one page at a time as an image in a scroll area, with buttons, keys, a page box and a zoom
 * list to steer it. Page changes go through setPage(), which clamps the number, and zoom changes
 * set zoom_ or fit_; both end in refresh(). That method recomputes a fitted zoom, updates the
 * controls, fetches the page if it is not the one held, and redraws it. The page source is held by
 * reference and must outlive the dialog.
 */
#include "reportkit/preview.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "reportkit/painter.h"

namespace kv::report {

namespace {
const double kZoomSteps[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
}

// pages_ refers to the object owned_ holds, so owned_ has to be declared first in the class:
// members are initialised in declaration order.
PreviewDialog::PreviewDialog(const Document& doc, QWidget* parent, const QString& title)
    : QDialog(parent), owned_(std::make_unique<DocumentPages>(doc)), pages_(*owned_) {
  build(title);
}

PreviewDialog::PreviewDialog(PageSource& pages, QWidget* parent, const QString& title)
    : QDialog(parent), pages_(pages) {
  build(title);
}

PreviewDialog::~PreviewDialog() = default;

void PreviewDialog::build(const QString& title) {
  setWindowTitle(title.isEmpty() ? QStringLiteral("報表預覽") : title);
  setModal(true);
  auto* top = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto button = [&](const QString& text, const QString& name) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(name);
    bar->addWidget(b);
    return b;
  };
  first_ = button(QStringLiteral("第一頁"), QStringLiteral("firstPage"));
  prev_ = button(QStringLiteral("上一頁"), QStringLiteral("prevPage"));
  pageBox_ = new QSpinBox(this);
  pageBox_->setObjectName(QStringLiteral("pageBox"));
  bar->addWidget(pageBox_);
  pageTotal_ = new QLabel(this);
  bar->addWidget(pageTotal_);
  next_ = button(QStringLiteral("下一頁"), QStringLiteral("nextPage"));
  last_ = button(QStringLiteral("最後頁"), QStringLiteral("lastPage"));
  bar->addSpacing(16);
  zoomBox_ = new QComboBox(this);
  zoomBox_->setObjectName(QStringLiteral("zoomBox"));
  for (double z : kZoomSteps) zoomBox_->addItem(QStringLiteral("%1%").arg(int(z * 100)), z);
  // Negative item data marks the fitting modes, which zoomChosen() tells apart from real factors
  // by sign.
  zoomBox_->addItem(QStringLiteral("頁寬"), -1.0);
  zoomBox_->addItem(QStringLiteral("整頁"), -2.0);
  bar->addWidget(zoomBox_);
  bar->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("關閉"), this);
  close->setObjectName(QStringLiteral("closeButton"));
  bar->addWidget(close);
  top->addLayout(bar);

  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  // Created without a parent because setWidget() below takes ownership of it.
  view_ = new QLabel;
  view_->setObjectName(QStringLiteral("pageView"));
  scroll_->setWidget(view_);
  top->addWidget(scroll_, 1);

  // The starting values are set before the signals are connected; otherwise setting the range or
  // the zoom index could call refresh() while the dialog is half built.
  current_ = pages_.firstPage();
  pageBox_->setRange(pages_.firstPage(), pages_.lastPage());
  pageTotal_->setText(QStringLiteral("/ %1").arg(pages_.frame().pageCount));
  zoomBox_->setCurrentIndex(2);

  connect(first_, &QToolButton::clicked, this, [this] { setPage(pages_.firstPage()); });
  connect(last_, &QToolButton::clicked, this, [this] { setPage(pages_.lastPage()); });
  connect(prev_, &QToolButton::clicked, this, [this] { step(-1); });
  connect(next_, &QToolButton::clicked, this, [this] { step(1); });
  connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { setPage(v); });
  connect(zoomBox_, &QComboBox::currentIndexChanged, this, [this](int i) { zoomChosen(i); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  // Most of the screen, and never above 1280x800.
  if (QScreen* s = QGuiApplication::primaryScreen()) resize((s->availableSize() * 0.8).boundedTo(QSize(1280, 800)));
  refresh();
}

void PreviewDialog::setPage(int number) {
  if (pages_.firstPage() == 0) return;
  // The page there is nearest to `number`, so a range that starts late still works.
  const int best = std::clamp(number, pages_.firstPage(), pages_.lastPage());
  // The same page is redrawn only when no pixmap is showing, that is, when an error text stands
  // there, so asking again retries a failed page. Setting the box puts back a number that was
  // clamped.
  if (best == current_ && view_->pixmap().isNull() == false) {
    pageBox_->setValue(best);
    return;
  }
  current_ = best;
  refresh();
}

void PreviewDialog::step(int delta) {
  if (current_ == 0) return;
  setPage(current_ + delta);
}

void PreviewDialog::setZoom(double factor) {
  // Leaving the fitting mode keeps resizeEvent() from overwriting the chosen factor.
  fit_ = Fit::kNone;
  zoom_ = std::clamp(factor, 0.1, 8.0);
  refresh();
}

void PreviewDialog::zoomChosen(int index) {
  const double v = zoomBox_->itemData(index).toDouble();
  if (v > 0) {
    setZoom(v);
    return;
  }
  fit_ = v == -1.0 ? Fit::kWidth : Fit::kPage;
  refresh();
}

void PreviewDialog::refresh() {
  const double screenDpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  const Document& doc = pages_.frame();
  if (fit_ != Fit::kNone && doc.pageWidth > 0) {
    // Eight pixels are held back in both directions. With a viewport 808 wide, A4 at 96 dpi (793.7
    // pixels) fits its width at a zoom of about 1.01.
    const QSize room = scroll_->viewport()->size() - QSize(8, 8);
    const double dotsPerMmAt1 = screenDpi / 25.4;
    const double zw = room.width() / (doc.pageWidth * dotsPerMmAt1);
    const double zh = room.height() / (doc.pageHeight * dotsPerMmAt1);
    zoom_ = std::clamp(fit_ == Fit::kWidth ? zw : std::min(zw, zh), 0.1, 8.0);
  }
  const bool any = current_ > 0;
  first_->setEnabled(any && current_ > pages_.firstPage());
  prev_->setEnabled(any && current_ > pages_.firstPage());
  next_->setEnabled(any && current_ < pages_.lastPage());
  last_->setEnabled(any && current_ < pages_.lastPage());
  {
    // Without the blocker a changed value would call setPage() and so enter refresh() again before
    // this pass has drawn anything.
    const QSignalBlocker block(pageBox_);
    pageBox_->setValue(current_);
  }
  if (!any) {
    view_->setText(QStringLiteral("沒有頁面"));
    view_->adjustSize();
    return;
  }
  // Zooming and resizing reuse the page held, so the source need not lay it out again. A failed
  // fetch leaves shown_ null, and the next refresh asks once more.
  if (!shown_ || shown_->number != current_) shown_ = pages_.page(current_);
  if (!shown_) {
    // Setting text drops the label's pixmap, which is how setPage() recognises a page that failed.
    view_->setText(pages_.error().isEmpty() ? QStringLiteral("沒有頁面") : pages_.error());
    view_->adjustSize();
    return;
  }
  // Zoom raises the rendering resolution instead of stretching a finished image, so text stays
  // sharp: 150% at 96 dpi draws at 144 dpi.
  const QImage img = renderPageImage(doc, *shown_, screenDpi * zoom_);
  view_->setPixmap(QPixmap::fromImage(img));
  view_->adjustSize();
}

void PreviewDialog::keyPressEvent(QKeyEvent* event) {
  // Keys the focused child handles itself, such as those the page box uses, do not arrive here.
  switch (event->key()) {
    case Qt::Key_PageDown: step(1); return;
    case Qt::Key_PageUp: step(-1); return;
    case Qt::Key_Home: setPage(pages_.firstPage()); return;
    case Qt::Key_End: setPage(pages_.lastPage()); return;
    default: QDialog::keyPressEvent(event);
  }
}

void PreviewDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // A fixed zoom does not depend on the window size, so only the fitting modes redraw.
  if (fit_ != Fit::kNone) refresh();
}

void showPreview(const Document& doc, QWidget* parent, const QString& title) {
  // exec() returns only when the dialog closes, so the document has to live just for the length of
  // this call.
  PreviewDialog dlg(doc, parent, title);
  dlg.exec();
}

void showPreview(PageSource& pages, QWidget* parent, const QString& title) {
  PreviewDialog dlg(pages, parent, title);
  dlg.exec();
}

}  // namespace kv::report
