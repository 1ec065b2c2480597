// The customer import window `ctmin` (form set `goodsin`), opened modally
// from the maintenance menu (8, 11): file type, file name with its "瀏覽"
// picker, update mode, the 20-row field map and "匯入".  A thin window over
// customer_import.h; it opens the customer table in a private workspace and
// stays in the editing state.  A run that lasts shows a progress bar with a
// cancel button (Escape too); a cancelled run stores nothing.
#pragma once

#include <QString>
#include <array>
#include <functional>

#include "customers/customer_import.h"
#include "framework/stdforms.h"

namespace kv {
class Cursor;
class Environment;
}  // namespace kv

namespace kv::framework {
class opkey;
class scmdbtn;
class stextbox;
}  // namespace kv::framework

namespace kv::customers {

class CustomerImportForm : public framework::stdforms {
  Q_OBJECT
 public:
  // `env`: the run's environment (null: the window opens QZ itself).
  CustomerImportForm(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent = nullptr);

  // The file picker of "瀏覽": the chosen path, or empty when cancelled.
  // Default: the system's file dialog.
  std::function<QString()> pickFile;
  // The store of a run (default: the workspace's commit).
  std::function<kv::Status(kv::Workspace&)> commit;
  // How long a run goes before its progress bar shows (tests shorten it).
  int progressDelayMs = 1000;

  framework::opkey* fileType() const { return fileType_; }
  framework::stextbox* fileName() const { return fileName_; }
  framework::opkey* updateMode() const { return updateMode_; }
  // Map row `row` (1..20): its name box and its type, length and decimals.
  framework::stextbox* nameBox(int row) const { return names_[static_cast<size_t>(row - 1)]; }
  framework::stextbox* typeBox(int row) const { return types_[static_cast<size_t>(row - 1)]; }
  framework::stextbox* widthBox(int row) const { return widths_[static_cast<size_t>(row - 1)]; }
  framework::stextbox* decimalsBox(int row) const { return decimals_[static_cast<size_t>(row - 1)]; }
  framework::scmdbtn* importButton() const { return import_; }
  const ImportOutcome& lastOutcome() const { return last_; }

  // "匯入" and "瀏覽" as their buttons run them.
  void runImport();
  void browse();

 protected:
  void createControls() override;
  // Neither the background colour nor an adjustment script: the window's
  // own opening step fixes row 1 of the map.
  void initForm1() override;

 private:
  void leaveName(int row);
  void showRow(int row);
  ImportRequest request() const;

  kv::Environment* env_;
  kv::Cursor* customers_ = nullptr;
  StructureList structure_;
  FieldMap map_ = initialMap();
  framework::opkey* fileType_ = nullptr;
  framework::stextbox* fileName_ = nullptr;
  framework::opkey* updateMode_ = nullptr;
  std::array<framework::stextbox*, kMapRows> names_{}, types_{}, widths_{}, decimals_{};
  framework::scmdbtn* import_ = nullptr;
  ImportOutcome last_;
};

}  // namespace kv::customers
