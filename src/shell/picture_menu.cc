/*
 * Draws the menu picture and lays transparent buttons over it. One table of grid positions serves
 * both the drawn tiles and the buttons, which keeps them aligned. The PictureMenu constructor
 * loads the picture or draws a substitute, creates the buttons at their design rectangles, lets an
 * adjustment script move them and reads the result back into designGeometry. From then on
 * placeAreas() derives the real positions from designGeometry at each resize. A click goes to
 * clickArea(), or to mmenu_exit() for the exit area.
 */
#include "shell/picture_menu.h"

#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include "engine/os_file.h"
#include "shell/main_window.h"

namespace kv::shell {

namespace {

// Our picture's layout at kDesignSize: four groups side by side, each a
// caption over a column of tiles, the exit tile below the last group.
constexpr int kColumnLeft = 40;
// Column c starts at 40 + 240 * c, so the last one spans 760 to 960 of the 1000 pixels and leaves
// the same margin of 40 on the right.
constexpr int kColumnStep = 240;
constexpr int kTileWidth = 200;
constexpr int kTileHeight = 64;
// The step is the tile height plus a gap of 20. Row 3, the lowest in use, covers 432 to 496 and so
// ends above the exit tile at 552; a fifth row would overlap it.
constexpr int kTileStep = 84;
constexpr int kGroupTop = 130;
constexpr int kTilesTop = 180;

struct Placed {
  std::string_view name;
  int column;
  int row;
};
// Names must match those of pictureAreas() exactly: designRect() gives an empty rectangle for a
// name not listed here. Container11 at column 3, row 3 lies at x = 40 + 720 = 760, y = 180 + 252 =
// 432.
constexpr Placed kPlaced[] = {
    {"Container6", 0, 0},  {"Container7", 0, 1},                        // 客服管理
    {"Container4", 1, 0},  {"Container5", 1, 1}, {"Container3", 1, 2},  // 基本資料
    {"Container31", 2, 0}, {"Container1", 2, 1}, {"Container2", 2, 2},  // 客戶參考檔
    {"Container8", 3, 0},  {"Container9", 3, 1}, {"Container10", 3, 2},
    {"Container11", 3, 3},  // 報表統計
};
// Indexed by the column number of kPlaced; ownPicture() reads exactly four entries.
constexpr const char* kGroupCaptions[] = {"客服管理", "基本資料", "客戶參考檔", "報表統計"};
constexpr QRect kExitRect{kColumnLeft + 3 * kColumnStep, 552, kTileWidth, 56};

// The lowest byte is red, then green, then blue: 255 is pure red and 16711680 pure blue. Zero and
// negative values select the default colour, so black cannot be asked for with 0.
QColor colorOf(int64_t rgb) {
  if (rgb <= 0) rgb = kDefaultFormrgb;
  return QColor(static_cast<int>(rgb & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                static_cast<int>((rgb >> 16) & 0xff));
}

QFont pictureFont(int pixelSize, bool bold) {
  QFont f;
  f.setFamilies({QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Microsoft JhengHei"),
                 QStringLiteral("AR PL UMing TW"), QStringLiteral("PMingLiU")});
  // A size in pixels, not points, keeps the text in proportion to the tiles whatever the screen
  // resolution.
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

// Draws `text` centred in `box` with the largest size up to `pixelSize`
// whose width fits the box less a margin.
void drawFitted(QPainter& p, const QRect& box, const QString& text, int pixelSize, bool bold) {
  QFont f = pictureFont(pixelSize, bold);
  // Only the width is tested, with 8 pixels kept free on each side, so a 200 pixel tile offers
  // 184. The shrinking stops at 8 pixels even if the text is still too wide.
  while (pixelSize > 8 && QFontMetrics(f).horizontalAdvance(text) > box.width() - 16) {
    f.setPixelSize(--pixelSize);
  }
  p.setFont(f);
  p.drawText(box, Qt::AlignCenter, text);
}

void drawTile(QPainter& p, const QRect& r, const QString& caption, const QColor& top,
              const QColor& bottom) {
  QPainterPath path;
  // The half-pixel inset puts the centre of the outline on pixel centres, which keeps the
  // antialiased edge even.
  path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillPath(path, g);
  p.setPen(QPen(bottom.darker(140), 1.5));
  p.drawPath(path);
  // drawFitted() sets the font but not the pen, so the caption's colour must be set here, after
  // the outline is drawn.
  p.setPen(Qt::white);
  drawFitted(p, r, caption, 20, true);
}

// The hot spot of a .cur file: bytes 10..13 of the file (the first entry of
// its directory) hold x and y as little-endian 16-bit numbers.
QPoint curHotSpot(const QString& path) {
  // A result of (-1, -1) makes QCursor use the centre of the pixmap, so an unreadable or foreign
  // file still gives a usable cursor. Bytes 44 and 1 at offset 10 give x = 44 + 256 = 300.
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {-1, -1};
  QByteArray head = f.read(14);
  if (head.size() < 14 || head[2] != 2) return {-1, -1};  // type 2: cursor
  auto u16 = [&](int at) { return int(uint8_t(head[at])) | (int(uint8_t(head[at + 1])) << 8); };
  return {u16(10), u16(12)};
}

// Falls back to the pointing hand when no folder is set, the file is missing, or Qt cannot decode
// it.
QCursor areaCursor(const std::string& toolkitFolder) {
  if (!toolkitFolder.empty()) {
    std::string path =
        kv::resolveExisting(kv::joinPath(kv::joinPath(toolkitFolder, "jpg"), "harrow.cur"));
    if (!path.empty()) {
      const QString qpath = QString::fromStdString(path);
      QPixmap pm(qpath);
      if (!pm.isNull()) {
        QPoint hot = curHotSpot(qpath);
        return QCursor(pm, hot.x(), hot.y());
      }
    }
  }
  return QCursor(Qt::PointingHandCursor);
}

}  // namespace

QRect designRect(std::string_view areaName) {
  if (areaName == kExitAreaName) return kExitRect;
  for (const Placed& p : kPlaced)
    if (p.name == areaName)
      return QRect(kColumnLeft + p.column * kColumnStep, kTilesTop + p.row * kTileStep, kTileWidth,
                   kTileHeight);
  return {};
}

QImage ownPicture() {
  // A new QImage holds undefined pixels, so the fill must come before any drawing.
  QImage img(kDesignSize, QImage::Format_RGB32);
  img.fill(colorOf(kDefaultFormrgb));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  QRect band(0, 0, kDesignSize.width(), 104);
  QLinearGradient g(band.topLeft(), band.bottomLeft());
  g.setColorAt(0, QColor(31, 73, 125));
  g.setColorAt(1, QColor(58, 110, 165));
  p.fillRect(band, g);
  p.setPen(Qt::white);
  drawFitted(p, band, QStringLiteral("電話行銷管理系統"), 44, true);

  for (int c = 0; c < 4; ++c) {
    QRect caption(kColumnLeft + c * kColumnStep, kGroupTop, kTileWidth, 36);
    p.setPen(QColor(31, 73, 125));
    drawFitted(p, caption, QString::fromUtf8(kGroupCaptions[c]), 24, true);
    // QRect::bottom() is top + height - 1, here 165, so the rule covers rows 167 to 169, clear of
    // the tiles that start at 180.
    p.fillRect(QRect(caption.left(), caption.bottom() + 2, caption.width(), 3),
               QColor(31, 73, 125));
  }
  for (const PictureArea& a : pictureAreas())
    drawTile(p, designRect(a.name),
             QString::fromUtf8(a.item().caption.data(), qsizetype(a.item().caption.size())),
             QColor(79, 129, 189), QColor(44, 90, 145));
  drawTile(p, kExitRect, QString::fromUtf8(kExitCaption.data(), qsizetype(kExitCaption.size())),
           QColor(200, 80, 70), QColor(150, 45, 40));
  // Ends the painting before the image is handed back, so that no active painter still refers to
  // it.
  p.end();
  return img;
}

// An existing file is returned without checking that it can be decoded; the constructor of
// PictureMenu deals with an unreadable one.
std::string ensurePicture(const std::string& startFolder) {
  const std::string existing =
      kv::resolveExisting(kv::joinPath(kv::joinPath(startFolder, "jpg"), "qzcrm.jpg"));
  if (!existing.empty()) return existing;
  // Looks for the folder in any letter case first, so that an existing "JPG" is used instead of
  // creating a second folder beside it.
  std::string folder = kv::resolveExisting(kv::joinPath(startFolder, "jpg"));
  if (folder.empty()) {
    folder = kv::joinPath(startFolder, "jpg");
    if (!QDir().mkpath(QString::fromStdString(folder))) return {};
  }
  const std::string path = kv::joinPath(folder, "qzcrm.jpg");
  QSaveFile out(QString::fromStdString(path));
  if (!out.open(QIODevice::WriteOnly)) return {};
  // commit() runs only after the whole image was encoded. On a failure QSaveFile discards its
  // temporary file and the target name stays untouched.
  if (!ownPicture().save(&out, "JPG", 92) || !out.commit()) return {};
  return path;
}

PictureAreaButton::PictureAreaButton(const QString& name, QWidget* parent)
    : QAbstractButton(parent) {
  // The object name is the key by which PictureMenu::area() finds the button.
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_NoSystemBackground);
}

PictureMenu::PictureMenu(RuntimeContext& ctx, FormRegistry& forms, const MenuOptions& opts,
                         QWidget* parent)
    : QWidget(parent), ctx_(ctx), forms_(forms), opts_(opts) {
  setObjectName(QStringLiteral("Form1"));
  setProperty("formSetName", QString::fromLatin1(kFormSetName));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, colorOf(ctx._xFormrgb));
  setPalette(pal);
  // Fills the form with the Window colour before paintEvent(), which draws the picture alone; the
  // margins depend on this.
  setAutoFillBackground(true);

  std::string path =
      kv::resolveExisting(kv::joinPath(kv::joinPath(ctx.startFolder, "jpg"), "qzcrm.jpg"));
  if (!path.empty()) picture_.load(QString::fromStdString(path));
  // A file that is missing or fails to load leaves picture_ null; the substitute is then used in
  // memory only and nothing is written.
  if (picture_.isNull()) picture_ = ownPicture();

  const QCursor cursor = areaCursor(opts_.toolkitFolder);
  auto make = [&](std::string_view name) {
    auto* b = new PictureAreaButton(QString::fromUtf8(name.data(), qsizetype(name.size())), this);
    b->designGeometry = designRect(name);
    b->setGeometry(b->designGeometry);
    b->setCursor(cursor);
    return b;
  };
  for (const PictureArea& a : pictureAreas()) {
    PictureAreaButton* b = make(a.name);
    // The handler keeps a reference to the element, so the container behind pictureAreas() must
    // live as long as the connection.
    connect(b, &QAbstractButton::clicked, this, [this, &a] { clicked(a); });
  }
  PictureAreaButton* exit = make(kExitAreaName);
  connect(exit, &QAbstractButton::clicked, this, [this] {
    mmenu_exit(ctx_, opts_.endLoop ? opts_.endLoop : std::function<void()>(leave), opts_.logParams);
  });

  // The script sees the form at the size the areas' rectangles are given in
  // and may move them; what it leaves is each area's place on the picture.
  if (opts_.adjust) {
    resize(kDesignSize);
    opts_.adjust(this, std::string("Scr_") + kFormSetName);
    // placeAreas() computes from designGeometry alone, so without this copy its next run would
    // undo whatever the script moved.
    for (auto* b : findChildren<PictureAreaButton*>(Qt::FindDirectChildrenOnly))
      b->designGeometry = b->geometry();
  }
  refreshAreas();
  placeAreas();
}

PictureAreaButton* PictureMenu::area(std::string_view name) const {
  return findChild<PictureAreaButton*>(QString::fromUtf8(name.data(), qsizetype(name.size())),
                                       Qt::FindDirectChildrenOnly);
}

// The exit area is not part of pictureAreas(), so its state is never touched here.
void PictureMenu::refreshAreas() {
  for (const PictureArea& a : pictureAreas()) {
    PictureAreaButton* b = area(a.name);
    if (!b) continue;
    const bool built = forms_.has(a.item().form);
    b->setEnabled(built);
    if (!built) b->unsetCursor();
  }
}

// Scales by the smaller of the two ratios and centres the rest. A 1000 x 640 picture on a 2000 x
// 960 form becomes 1500 x 960 at x = 250, y = 0.
QRect PictureMenu::pictureRect() const {
  if (picture_.isNull() || width() <= 0 || height() <= 0) return rect();
  QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

// The two axes scale separately because a company's picture may have other proportions than
// kDesignSize. With the picture at 1500 x 960 and x = 250, the design rectangle (280, 180, 200 x
// 64) becomes (670, 270, 300 x 96). Starting from designGeometry each time keeps rounding errors
// from adding up over many resizes.
void PictureMenu::placeAreas() {
  const QRect pic = pictureRect();
  const double sx = double(pic.width()) / kDesignSize.width();
  const double sy = double(pic.height()) / kDesignSize.height();
  for (auto* b : findChildren<PictureAreaButton*>(Qt::FindDirectChildrenOnly)) {
    const QRect& d = b->designGeometry;
    b->setGeometry(
        QRect(QPoint(pic.left() + qRound(d.left() * sx), pic.top() + qRound(d.top() * sy)),
              QSize(qMax(1, qRound(d.width() * sx)), qMax(1, qRound(d.height() * sy)))));
  }
}

void PictureMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(pictureRect(), picture_);
}

void PictureMenu::resizeEvent(QResizeEvent*) { placeAreas(); }

void PictureMenu::clicked(const PictureArea& area) { (void)clickArea(ctx_, forms_, area); }

}  // namespace kv::shell
