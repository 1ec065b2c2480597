/*
 * Copies files from the program's built-in resources to disk. layShippedFiles walks two resource
 * folders and fills in what the installation lacks, while extractShipped writes one named file;
 * both go through copyResource.
 */
#include "app/shipped_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "engine/os_file.h"

namespace kv::app {

namespace {

// The closing slash matters: cutting this prefix from ":/shipped/rpt/x" leaves "rpt/x", a path
// relative to the start folder.
const QString kRoot = QStringLiteral(":/shipped/");

kv::Status copyResource(const QString& resource, const QString& target) {
  QFile in(resource);
  if (!in.open(QIODevice::ReadOnly)) {
    return {kv::Code::kIoError, "cannot read shipped file " + resource.toStdString()};
  }
  QSaveFile out(target);  // written whole or not at all
  // Commit is reached only after a good open and write; without it QSaveFile leaves an existing
  // target untouched.
  if (!out.open(QIODevice::WriteOnly) || out.write(in.readAll()) < 0 || !out.commit()) {
    return {kv::Code::kIoError, "cannot write " + target.toStdString() + ": " + out.errorString().toStdString()};
  }
  return {};
}

}  // namespace

kv::Status layShippedFiles(const std::string& startFolder) {
  for (const QString folder : {QStringLiteral("rpt"), QStringLiteral("prg")}) {
    QDirIterator it(kRoot + folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString resource = it.next();
      const QString relative = resource.mid(kRoot.size());
      const std::string target = kv::joinPath(startFolder, relative.toStdString());
      if (!kv::resolveExisting(target).empty()) continue;
      // QSaveFile does not create folders, so subfolders must exist before the copy.
      QDir().mkpath(QFileInfo(QString::fromStdString(target)).absolutePath());
      KV_RETURN_IF_ERROR(copyResource(resource, QString::fromStdString(target)));
    }
  }
  return {};
}

// Unlike layShippedFiles, this replaces an existing file and creates no folder, so the folder of
// `path` must be there already.
kv::Status extractShipped(const std::string& name, const std::string& path) {
  return copyResource(kRoot + QString::fromStdString(name), QString::fromStdString(path));
}

}  // namespace kv::app
