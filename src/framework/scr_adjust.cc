/*
 * Shows a small modal window in which the user picks what to adjust and, where a member has
 * several layouts, which one. registerAdjustWindows() enters one opener per member plus a general
 * one without a member; each opener runs runAdjustWindow(), which builds the window and waits for
 * it to close. pressOk() hands the chosen numbers to logic_, which also holds the services that
 * open the script editor or the report designer.
 */
#include "framework/scr_adjust.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>

#include "framework/controls.h"
#include "framework/report_designer.h"
#include "framework/script_editor.h"
#include "shell/window_registry.h"

namespace kv::framework {

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// A null member, as in the general window, gets the data caption.
QString windowCaption(const AdjustMember* m) {
  return u8(m && m->kind == AdjustKind::kReport ? kReportCaption : kDataCaption);
}

}  // namespace

scr_adjust::scr_adjust(shell::RuntimeContext& ctx, const AdjustServices& services, const AdjustMember* member,
                       const std::string& formSet, const std::string& cAdjPrgname, QWidget* parent)
    : stdforms(ctx, QString::fromStdString(member ? std::string(member->window) : std::string("scr_stdadj")), parent),
      logic_(ctx, services, member, formSet, cAdjPrgname) {
  setModal(true);
  setWindowTitle(windowCaption(member));
  // CustomizeWindowHint turns off the default title bar buttons so that the set given here counts.
  // Changing flags hides a visible window, so this belongs before it is shown.
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                 ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
  state().psetbackcolor = 0;
  state().pcondflag = kEditing;  // the state in which the option groups take a choice
}

// Lays out a grid: the image in column 0 over three rows, the choices in row 1, the buttons in row
// 2. The member may be null here, so each use of m is guarded.
void scr_adjust::createControls() {
  const AdjustMember* m = logic_.member();
  auto* grid = new QGridLayout(this);
  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("Image1"));
  image->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(48, 48));
  grid->addWidget(image, 0, 0, 3, 1, Qt::AlignTop);

  auto* heading = new slabel(this, QStringLiteral("Slabel1"));
  heading->setText(u8(kChoiceHeading));
  grid->addWidget(heading, 0, 1);
  const std::vector<const char*> choices = adjustChoices(logic_.kind());
  opkey1_ = new opkey(this, QStringLiteral("Opkey1"), static_cast<int>(choices.size()));
  // Options count from 1 while the vector counts from 0; pressOk() passes on the 1-based value.
  for (size_t i = 0; i < choices.size(); ++i) opkey1_->option(static_cast<int>(i) + 1)->setText(u8(choices[i]));
  opkey1_->setValue(1);
  grid->addWidget(opkey1_, 1, 1);

  // With a single layout there is nothing to choose: no second group is built, and pressOk() then
  // reports layout 1.
  if (m && m->layouts.size() > 1) {
    opkey2_ = new opkey(this, QStringLiteral("Opkey2"), static_cast<int>(m->layouts.size()));
    for (size_t i = 0; i < m->layouts.size(); ++i) {
      QRadioButton* b = opkey2_->option(static_cast<int>(i) + 1);
      b->setText(u8(m->layouts[i].caption));
      // There may be fewer notes than layouts; the options past the last note get no tooltip.
      if (i < m->notes.size()) b->setToolTip(u8(m->notes[i]));
    }
    opkey2_->setValue(1);
    grid->addWidget(opkey2_, 1, 2);
    // The notes on the label papers stand beside the paper choice.
    if (!m->notes.empty()) {
      auto* noteColumn = new QWidget(this);
      auto* col = new QVBoxLayout(noteColumn);
      for (size_t i = 0; i < m->notes.size(); ++i) {
        // The heading already has the name Slabel1, so the notes start at Slabel2: i = 0 gives 2.
        auto* note = new slabel(noteColumn, QStringLiteral("Slabel%1").arg(i + 2));
        note->setText(u8(m->notes[i]));
        col->addWidget(note);
      }
      grid->addWidget(noteColumn, 1, 3);
    }
  }

  auto* buttons = new QHBoxLayout;
  ok_ = pictureButton(this, QStringLiteral("Scmdbtn1"), QStyle::SP_DialogOkButton, QStringLiteral("確定"));
  ok_->setProperty("picture", QStringLiteral("kvsure.bmp"));
  close_ = pictureButton(this, QStringLiteral("Scmdbtn2"), QStyle::SP_DialogCloseButton, QStringLiteral("離開"));
  close_->setProperty("picture", u8(m ? m->closePicture : "kvclose2.bmp"));
  for (scmdbtn* b : {ok_, close_}) {
    b->setMinimumSize(56, 40);
    buttons->addWidget(b);
  }
  // Spans columns 1 to 3, so the buttons stay at the right edge under the layout choice and notes
  // when those exist.
  grid->addLayout(buttons, 2, 1, 1, 3, Qt::AlignRight);
  connect(ok_, &QPushButton::clicked, this, &scr_adjust::pressOk);
  connect(close_, &QPushButton::clicked, this, &stdforms::release);
}

void scr_adjust::pressOk() { logic_.ok(opkey1_->value(), opkey2_ ? opkey2_->value() : 1); }

AdjustServices programAdjustServices() {
  AdjustServices s;
  s.editScript = [](shell::RuntimeContext& ctx, const std::string& path) { runScriptEditor(ctx, path); };
  s.designLayout = [](shell::RuntimeContext& ctx, const std::string& layout) { runReportDesigner(ctx, layout); };
  return s;
}

namespace {

// The window lives on the stack and is gone on return. The result is 0 whatever the user chose.
int runAdjustWindow(shell::RuntimeContext& ctx, const AdjustServices& services, const AdjustMember* member,
                    const std::string& formSet, const std::string& cAdjPrgname) {
  scr_adjust w(ctx, services, member, formSet, cAdjPrgname);
  w.create();
  // Shown centred on the screen, modal: the calling form waits.
  w.exec();
  return 0;
}

}  // namespace

void registerAdjustWindows(shell::WindowRegistry& windows, AdjustServices services) {
  for (const AdjustMember& m : adjustMembers()) {
    // The opener keeps a reference to m, so the member list must outlive the registry; services is
    // copied into each opener. The first argument is the form set here, but the program name in
    // the general window below; a missing one becomes an empty string.
    windows.add(m.window, [&m, services](shell::RuntimeContext& ctx, const std::vector<std::string>& args) {
      return runAdjustWindow(ctx, services, &m, args.empty() ? std::string() : args[0], {});
    });
  }
  windows.add("scr_stdadj", [services](shell::RuntimeContext& ctx, const std::vector<std::string>& args) {
    return runAdjustWindow(ctx, services, nullptr, {}, args.empty() ? std::string() : args[0]);
  });
}

}  // namespace kv::framework
