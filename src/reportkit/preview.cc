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

PreviewDialog::PreviewDialog(const Document& doc, QWidget* parent, const QString& title)
    : QDialog(parent), doc_(doc) {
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
  view_ = new QLabel;
  view_->setObjectName(QStringLiteral("pageView"));
  scroll_->setWidget(view_);
  top->addWidget(scroll_, 1);

  if (!doc_.pages.empty()) current_ = doc_.pages.front().number;
  pageBox_->setRange(doc_.pages.empty() ? 0 : doc_.pages.front().number,
                     doc_.pages.empty() ? 0 : doc_.pages.back().number);
  pageTotal_->setText(QStringLiteral("/ %1").arg(doc_.pageCount));
  zoomBox_->setCurrentIndex(2);

  connect(first_, &QToolButton::clicked, this, [this] { if (!doc_.pages.empty()) setPage(doc_.pages.front().number); });
  connect(last_, &QToolButton::clicked, this, [this] { if (!doc_.pages.empty()) setPage(doc_.pages.back().number); });
  connect(prev_, &QToolButton::clicked, this, [this] { step(-1); });
  connect(next_, &QToolButton::clicked, this, [this] { step(1); });
  connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { setPage(v); });
  connect(zoomBox_, &QComboBox::currentIndexChanged, this, [this](int i) { zoomChosen(i); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  if (QScreen* s = QGuiApplication::primaryScreen()) resize(s->availableSize() * 0.8);
  refresh();
}

int PreviewDialog::indexOf(int number) const {
  for (size_t i = 0; i < doc_.pages.size(); ++i)
    if (doc_.pages[i].number == number) return int(i);
  return -1;
}

void PreviewDialog::setPage(int number) {
  if (doc_.pages.empty()) return;
  // The kept page nearest to `number`, so a range that starts late still works.
  int best = doc_.pages.front().number;
  for (const Page& p : doc_.pages)
    if (p.number <= number) best = p.number;
  if (best == current_ && view_->pixmap().isNull() == false) {
    pageBox_->setValue(best);
    return;
  }
  current_ = best;
  refresh();
}

void PreviewDialog::step(int delta) {
  const int i = indexOf(current_);
  if (i < 0) return;
  const int j = std::clamp(i + delta, 0, int(doc_.pages.size()) - 1);
  setPage(doc_.pages[size_t(j)].number);
}

void PreviewDialog::setZoom(double factor) {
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
  if (fit_ != Fit::kNone && doc_.pageWidth > 0) {
    const QSize room = scroll_->viewport()->size() - QSize(8, 8);
    const double dotsPerMmAt1 = screenDpi / 25.4;
    const double zw = room.width() / (doc_.pageWidth * dotsPerMmAt1);
    const double zh = room.height() / (doc_.pageHeight * dotsPerMmAt1);
    zoom_ = std::clamp(fit_ == Fit::kWidth ? zw : std::min(zw, zh), 0.1, 8.0);
  }
  const int i = indexOf(current_);
  const bool any = i >= 0;
  first_->setEnabled(any && i > 0);
  prev_->setEnabled(any && i > 0);
  next_->setEnabled(any && i + 1 < int(doc_.pages.size()));
  last_->setEnabled(any && i + 1 < int(doc_.pages.size()));
  {
    const QSignalBlocker block(pageBox_);
    pageBox_->setValue(current_);
  }
  if (!any) {
    view_->setText(QStringLiteral("沒有頁面"));
    view_->adjustSize();
    return;
  }
  const QImage img = renderPageImage(doc_, current_, screenDpi * zoom_);
  view_->setPixmap(QPixmap::fromImage(img));
  view_->adjustSize();
}

void PreviewDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageDown: step(1); return;
    case Qt::Key_PageUp: step(-1); return;
    case Qt::Key_Home: if (!doc_.pages.empty()) setPage(doc_.pages.front().number); return;
    case Qt::Key_End: if (!doc_.pages.empty()) setPage(doc_.pages.back().number); return;
    default: QDialog::keyPressEvent(event);
  }
}

void PreviewDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (fit_ != Fit::kNone) refresh();
}

void showPreview(const Document& doc, QWidget* parent, const QString& title) {
  PreviewDialog dlg(doc, parent, title);
  dlg.exec();
}

}  // namespace kv::report
