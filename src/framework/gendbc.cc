/*
 * Lays out the maintenance console and passes its clicks on to handlers supplied by the form. The
 * console starts no work itself: a handler does the run and calls showProgress() to report how far
 * it is. The last reported counts are kept, so the bar can be drawn again at the right length
 * whenever the console changes size.
 */
#include "framework/gendbc.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "framework/controls.h"
#include "framework/stdforms.h"

namespace kv::framework {

gendbc::gendbc(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
  auto* grid = new QGridLayout(this);
  picture_ = new slabel(this, QStringLiteral("Image1"));
  picture_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
  // A label has no clicked signal, so the picture's mouse events are caught in eventFilter().
  picture_->installEventFilter(this);
  auto* picture2 = new slabel(this, QStringLiteral("Image2"));
  picture2->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(48, 48));
  grid->addWidget(picture_, 0, 0, 4, 1);
  const char* notices[] = {"注   意", "執行本功能,系統必需於專用狀況下,", "請確認無使用者,進入本系統,否則會",
                           "造成資料遺失,產生系統程式錯誤."};
  for (int i = 0; i < 4; ++i) {
    auto* l = new slabel(this, QStringLiteral("Slabel%1").arg(i + 1));
    l->setText(QString::fromUtf8(notices[i]));
    grid->addWidget(l, i, 1);
  }
  grid->addWidget(picture2, 0, 2, 4, 1);

  box_ = new getkey(this, QStringLiteral("Getkey1"));
  box_->setCaption(QStringLiteral("暫存目錄"));
  box_->text()->setFieldWidth(64);
  // The four characters of the preset folder and 60 blanks fill the field width of 64 exactly.
  box_->text()->setStoredText("BAK\\" + std::string(60, ' '));
  grid->addWidget(box_, 4, 0, 1, 3);

  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("Shape1"));
  frame->setFrameShape(QFrame::Box);
  auto* frameBox = new QVBoxLayout(frame);
  frameBox->setContentsMargins(1, 1, 1, 1);
  percent_ = new stextbox(frame, QStringLiteral("Stextbox1"));
  percent_->setEnabled(false);
  percent_->setAlignment(Qt::AlignRight);
  frameBox->addWidget(percent_);
  // The bar is a child of the percentage box and sits in no layout, so it lies over the text and
  // its size must be set by hand.
  bar_ = new QFrame(percent_);
  bar_->setObjectName(QStringLiteral("Shape2"));
  bar_->setAutoFillBackground(true);
  QPalette p = bar_->palette();
  p.setColor(QPalette::Window, palette().color(QPalette::WindowText));  // inverted colours
  bar_->setPalette(p);
  bar_->resize(0, 0);
  grid->addWidget(frame, 5, 0, 1, 3);

  auto* run = new scmdbtn(this, QStringLiteral("Scmdbtn1"));
  run->setText(QStringLiteral("執行維護"));
  auto* update = new scmdbtn(this, QStringLiteral("Scmdbtn3"));
  update->setText(QStringLiteral("結構更新"));
  auto* leave = new scmdbtn(this, QStringLiteral("Scmdbtn4"));
  leave->setText(QStringLiteral("離     開"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(run);
  buttons->addWidget(update);
  buttons->addWidget(leave);
  grid->addLayout(buttons, 6, 0, 1, 3);
  connect(run, &QPushButton::clicked, this, [this] {
    // The handler is looked up at the click, so the form may set it after building the console;
    // calling an empty std::function would throw.
    if (onRun) onRun();
  });
  connect(update, &QPushButton::clicked, this, [this] {
    if (onUpdate) onUpdate();
  });
  // The exit button is what the form's close box and Escape press.
  if (stdforms* f = formOf(parent)) f->setCloseButton(leave);
  // The form is looked up again at the click instead of being captured here, and without one the
  // button does nothing.
  connect(leave, &QPushButton::clicked, this, [this] {
    if (stdforms* f = formOf(this)) f->release();
  });
}

std::string gendbc::boxText() const { return box_->text()->storedText(); }

void gendbc::showProgress(int done, int total) {
  done_ = std::max(0, done);
  // A total of at least 1 keeps the divisions here and in barWidth() from dividing by zero when
  // there are no tables.
  total_ = std::max(1, total);
  // Multiplying before dividing keeps the fraction in whole numbers: 1 of 3 gives 100 / 3 = 33,
  // where 1 / 3 first would give 0.
  const int pct = done_ * 100 / total_;
  percent_->setText(QStringLiteral("%1%").arg(pct, 4));
  bar_->resize(barWidth(), percent_->height());
}

QString gendbc::percentText() const { return percent_->text(); }

// The count is capped at the total, so the bar never grows wider than its box. With a box 200
// wide, 1 of 3 gives 66.
int gendbc::barWidth() const { return percent_->width() * std::min(done_, total_) / total_; }

bool gendbc::eventFilter(QObject* watched, QEvent* event) {
  // The release is consumed only when a handler is set; otherwise the event takes its normal
  // course.
  if (watched == picture_ && event->type() == QEvent::MouseButtonRelease && onPicture) {
    onPicture();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void gendbc::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // No layout resizes the bar, so its length is worked out again from the stored counts.
  bar_->resize(barWidth(), percent_->height());
}

}  // namespace kv::framework
