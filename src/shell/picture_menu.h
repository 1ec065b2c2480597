// The picture menu `fmenu`: a frameless form that fills the main window
// behind every other form, shows the picture jpg/qzcrm.jpg and lays the
// thirteen clickable areas over it, twelve opening a function with its menu
// position (menus.h) and the exit area Shape2.
//
// The areas have no border; over each the pointer becomes the shipped
// cursor jpg/harrow.cur of the toolkit folder.  The picture is drawn at the
// largest size that fits the form, centred, the margins in the form's back
// colour _xFormrgb; each area keeps its place on the picture at any size:
// its rectangle is given on the picture stretched to kDesignSize.  An
// adjustment script (MenuOptions::adjust, "Scr_funiomeb") runs while the
// form has exactly kDesignSize, so a script that moves or resizes an area
// (Left, Top, Width, Height) places it in those coordinates, over the
// matching drawing of a company's own picture.
//
// An installation without jpg/qzcrm.jpg gets our own picture, drawn by
// ownPicture() with the twelve functions and the exit where the areas lie,
// written there at the first run (ensurePicture), so the menu is usable
// before a company puts its own picture in its place.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <string>

#include "shell/form_registry.h"
#include "shell/menus.h"
#include "shell/runtime_context.h"

namespace kv::shell {

// The size of the picture on which the areas' rectangles are given.
inline constexpr QSize kDesignSize{1000, 640};

// The rectangle of an area (object name, "Container6" or "Shape2") on the
// picture at kDesignSize; an empty rectangle for any other name.
QRect designRect(std::string_view areaName);

// Our own picture at kDesignSize: the caption, the four groups and a tile
// with each function's menu caption under its area, and the exit tile
// "結束系統作業" under Shape2.
QImage ownPicture();

// Makes sure the start folder holds jpg/qzcrm.jpg (in any letter case):
// when it is missing, writes ownPicture() there (the folder jpg is created
// when missing).  Returns the picture's path, or empty when it is missing
// and could not be written.  Two workstations writing at once both write
// the same picture; the file is replaced whole, never half-written.
std::string ensurePicture(const std::string& startFolder);

// One clickable area: transparent and borderless, with no focus of its own.
class PictureAreaButton : public QAbstractButton {
  Q_OBJECT

 public:
  PictureAreaButton(const QString& name, QWidget* parent);
  QRect designGeometry;  // its rectangle on the picture at kDesignSize

 protected:
  void paintEvent(QPaintEvent*) override {}
};

class PictureMenu : public QWidget {
  Q_OBJECT

 public:
  // Builds the form and its areas over `parent` (the main window's central
  // area).  ctx, forms and opts.endLoop must outlive the form.
  PictureMenu(RuntimeContext& ctx, FormRegistry& forms, const MenuOptions& opts, QWidget* parent);

  static constexpr const char* kFormSetName = "funiomeb";

  // The picture shown: the start folder's jpg/qzcrm.jpg, or ownPicture()
  // when that file is missing or cannot be read.
  const QImage& picture() const { return picture_; }
  // Where the picture lies on the form at its present size.
  QRect pictureRect() const;
  PictureAreaButton* area(std::string_view name) const;

  // Enables each form area whose form is registered (an area of a form not
  // built yet stays disabled, like its menu item); the exit area is always
  // enabled.
  void refreshAreas();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void placeAreas();
  void clicked(const PictureArea& area);

  RuntimeContext& ctx_;
  FormRegistry& forms_;
  MenuOptions opts_;
  QImage picture_;
};

}  // namespace kv::shell
