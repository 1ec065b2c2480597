// Classes of the control library that no window of the system uses, kept at
// the small size they need: dbgetkey and db3getkey (two and three bare boxes
// with captions), getslider (a slider that fills a box while entering),
// pchoice_p (an older output chooser) and msmail (a button that opens a new
// mail message).
#pragma once

#include <QButtonGroup>
#include <QSlider>
#include <QWidget>
#include <string>
#include <vector>

#include "framework/controls.h"

namespace kv::framework {

// Two (dbgetkey) or three (db3getkey) stextbox boxes, each with an slabel
// captioned "說明": boxes `Stextbox1`.., labels `Slabel1`...
class dbgetkey : public QWidget {
  Q_OBJECT
 public:
  explicit dbgetkey(QWidget* parent, const QString& name = {}, int boxes = 2);
  stextbox* box(int n) const;  // 1-based
  slabel* label(int n) const;

 private:
  std::vector<stextbox*> boxes_;
  std::vector<slabel*> labels_;
};

class db3getkey : public dbgetkey {
  Q_OBJECT
 public:
  explicit db3getkey(QWidget* parent, const QString& name = {}) : dbgetkey(parent, name, 3) {}
};

// A slider with a getkey captioned "目前刻度"; while the window is adding or
// editing, moving the slider copies its value into the box.
class getslider : public QWidget {
  Q_OBJECT
 public:
  explicit getslider(QWidget* parent, const QString& name = {});
  QSlider* slider() const { return slider_; }
  getkey* box() const { return box_; }

 private:
  QSlider* slider_;
  getkey* box_;
};

// The older output chooser: "輸出方式" with "印表機", "螢光幕" (chosen) and
// "檔  案"; "確 定" without an action, "設 定" the page setup, "結 束" closes
// the window.
class pchoice_p : public QWidget {
  Q_OBJECT
 public:
  explicit pchoice_p(QWidget* parent, const QString& name = {});
  opkey* choice() const { return choice_; }

 private:
  opkey* choice_;
};

// A button "傳郵件" that opens a new message to pmailaddr with subject
// pmaisub and text pmailtext, with the attachment pmailattach when it is not
// blank, in the user's mail client, and then says "傳送完成!".
class msmail : public QWidget {
  Q_OBJECT
 public:
  explicit msmail(QWidget* parent, const QString& name = {});
  std::string pmailaddr, pmaisub, pmailtext, pmailattach;  // UTF-8
  scmdbtn* button() const { return button_; }

 private:
  scmdbtn* button_;
};

}  // namespace kv::framework
