// Temporary names, their folder, erasing them, and stored path texts.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "engine/os_file.h"
#include "scratch_util.h"
#include "shell/environment.h"
#include "shell/temp_files.h"

namespace fs = std::filesystem;
using namespace kv::shell;
using kv::shell::testing::readAll;
using kv::shell::testing::scratchFolder;
using kv::shell::testing::writeAll;

namespace {

// Checks temporary names, their erasure, stored path conversion, folder creation and the rules
// Init derives from settings, using real files in scratch folders. Tests that need a context build
// their own RuntimeContext and set its folders first, because names and relative paths are
// resolved against them. Tempfile leaves the latest bare name in the context, and the erase tests
// feed that back to erasetemp. isTempName gives the expected shape: an underscore, then nine
// digits or capitals.
bool isTempName(const std::string& n) {
  if (n.size() != 10 || n[0] != '_') return false;
  // The cast matters because std::isdigit and std::isupper are undefined for negative char values.
  for (size_t i = 1; i < n.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(n[i])) && !std::isupper(static_cast<unsigned char>(n[i]))) return false;
  return true;
}

TEST(Tempfile, KindsAndAlias) {
  RuntimeContext ctx;
  ctx.tempFolder = scratchFolder("tempfile");
  std::string c1 = tempfile(ctx, "C");
  std::string c2 = tempfile(ctx, "C");
  EXPECT_TRUE(isTempName(c1)) << c1;
  EXPECT_NE(c1, c2);
  // Each call overwrites _xAlias, so it matches the second name, not the first.
  EXPECT_EQ(ctx._xAlias, c2);

  std::string f = tempfile(ctx, "F");
  // Kind "F" returns the full path without an extension, while the alias stays the bare name.
  EXPECT_EQ(f, ctx.tempFolder + "/" + ctx._xAlias);
  EXPECT_TRUE(isTempName(ctx._xAlias));
  // Any other kind is a bare name.
  EXPECT_TRUE(isTempName(tempfile(ctx, "X")));
}

TEST(Tempfile, NamesAreUniqueAcrossProcessesSharingTheFolder) {
  std::string dir = scratchFolder("tempshared");
  constexpr int kKids = 4, kEach = 300;
  ASSERT_TRUE(kv::shell::testing::inChildProcesses(kKids, [&](int k) {
    // Every child has a context of its own, so uniqueness cannot come from state held in one
    // context.
    RuntimeContext ctx;
    ctx.tempFolder = dir;
    std::ofstream out(dir + "/names" + std::to_string(k) + ".txt");
    for (int i = 0; i < kEach; ++i) out << kv::baseName(tempfile(ctx, "F")) << "\n";
    // Closing flushes the stream first, so a failed write still shows in the exit code below.
    out.close();
    return out ? 0 : 1;
  }));
  std::set<std::string> all;
  for (int k = 0; k < kKids; ++k) {
    std::ifstream in(dir + "/names" + std::to_string(k) + ".txt");
    for (std::string n; std::getline(in, n);) all.insert(n);
  }
  // The set drops repeats, so 4 x 300 names must leave 1200 entries; one duplicate would leave
  // 1199.
  EXPECT_EQ(all.size(), static_cast<size_t>(kKids * kEach));
}

TEST(Erasetemp, RemovesEveryFileOfTheNameAndOnlyThose) {
  RuntimeContext ctx;
  ctx.startFolder = scratchFolder("erase");
  ctx.tempFolder = ctx.startFolder + "/tmp";
  ASSERT_TRUE(ensureFolder(ctx.tempFolder).ok());
  std::string path = tempfile(ctx, "F");
  std::string alias = ctx._xAlias;
  for (const char* ext : {".DBF", ".fpt", ".CDX", ".txt"}) writeAll(path + ext, "x");
  // This file shares the whole temporary name as a prefix, so erasing by prefix instead of by
  // exact stem would remove it.
  writeAll(path + "X.DBF", "a longer name of the same start");
  std::string closed;
  // The callback gets the bare alias, not the path that was passed in.
  ASSERT_TRUE(erasetemp(ctx, path, [&](const std::string& a) { closed = a; }).ok());
  EXPECT_EQ(closed, alias);
  for (const char* ext : {".DBF", ".fpt", ".CDX", ".txt", ".TMP"}) EXPECT_FALSE(fs::exists(path + ext)) << ext;
  EXPECT_TRUE(fs::exists(path + "X.DBF"));

  // A bare name is taken in the temporary folder; a name with an extension
  // names the same files; a stored path with "\" is converted.
  std::string p2 = tempfile(ctx, "F");
  writeAll(p2 + ".DBF", "x");
  ASSERT_TRUE(erasetemp(ctx, ctx._xAlias).ok());
  EXPECT_FALSE(fs::exists(p2 + ".DBF"));
  std::string p3 = tempfile(ctx, "F");
  writeAll(p3 + ".DBF", "x");
  writeAll(p3 + ".FPT", "x");
  // The relative "tmp\" is resolved against startFolder, which leads to tempFolder here. The
  // lower-case ".dbf" is not a filter: the .FPT file goes as well.
  ASSERT_TRUE(erasetemp(ctx, "tmp\\" + ctx._xAlias + ".dbf").ok());
  EXPECT_FALSE(fs::exists(p3 + ".DBF"));
  EXPECT_FALSE(fs::exists(p3 + ".FPT"));
  // Nothing to erase is no failure.
  EXPECT_TRUE(erasetemp(ctx, "_NOTHERE00").ok());
}

TEST(NativePath, StoredTextsBecomePlatformPaths) {
  // Relative texts are joined to "/inst", and a drive letter is dropped. Trailing separators go,
  // except that the root stays "/". A ".." is folded, so "/inst" with "..\other" gives "/other".
  // Empty text stays empty instead of becoming "/inst".
  struct Case { const char* stored; std::string want; } cases[] = {
      {"upd\\kvlog20240305_09.csv", "/inst/upd/kvlog20240305_09.csv"},
      {"prg\\Scr_qzcrm", "/inst/prg/Scr_qzcrm"},
      {"c:\\temp\\", "/temp"},
      {"\\\\", "/"},
      {"/srv/erp/", "/srv/erp"},
      {"  data  ", "/inst/data"},
      {"..\\other", "/other"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(nativePath("/inst", c.stored), c.want) << c.stored;
}

TEST(TempFolder, BlankOrRootMeansAPrivateFolderOfTheUser) {
  std::string priv = resolveTempFolder("/inst", "");
  // The user id in the name keeps the private folders of different users apart.
  EXPECT_NE(priv.find("qzcrm-" + std::to_string(::getuid())), std::string::npos);
  EXPECT_EQ(resolveTempFolder("/inst", "\\"), priv);
  EXPECT_EQ(resolveTempFolder("/inst", "   "), priv);
  EXPECT_EQ(resolveTempFolder("/inst", "tmp\\"), "/inst/tmp");
  EXPECT_EQ(resolveTempFolder("/inst", "c:\\temp\\"), "/temp");
}

TEST(TempFolder, PrivateFolderIsCreatedForTheUserOnly) {
  std::string dir = scratchFolder("private") + "/mine";
  ASSERT_TRUE(ensureFolder(dir, true).ok());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask removes the file type bits from st_mode, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // One that others can enter is refused rather than used.
  ::chmod(dir.c_str(), 0777);
  kv::Status s = ensureFolder(dir, true);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find(dir), std::string::npos);
  // A plain folder is created with its parents.
  EXPECT_TRUE(ensureFolder(dir + "/a/b").ok());
  EXPECT_TRUE(fs::is_directory(dir + "/a/b"));
}

TEST(Init, StartUpAndWorkspaceRulesFollowTheSettings) {
  RuntimeContext ctx;
  ctx.startFolder = scratchFolder("init");
  ctx.normaliseMarks();
  // Mark 31 selects the date order: "3" gives kDmy, and the blank set further down gives kYmdDot.
  // Mark 38 switches the status bar, "1" for on and "0" for off.
  ctx.setmark(31, "3");
  ctx.setmark(38, "1");
  ctx.setmark(62, "0");
  EnvironmentRules start = Init(ctx, kInitStartup);
  EXPECT_TRUE(start.deletedHidden);
  EXPECT_TRUE(start.sharedOpen);
  EXPECT_TRUE(start.exactCompare);
  EXPECT_TRUE(start.multiLocks);
  EXPECT_EQ(start.lockRetryMs, -1);
  EXPECT_FALSE(start.confirmOverwrite);
  EXPECT_EQ(start.decimals, 6);
  EXPECT_TRUE(start.century);
  EXPECT_EQ(start.dateOrder, DateOrder::kDmy);
  EXPECT_TRUE(start.statusBar);
  // Comparing with an optional tells a set true from an unset value, which is what the workspace
  // call returns.
  EXPECT_EQ(start.nullBlank, std::optional<bool>(true));
  // Empty because the scratch folder has no help table yet.
  EXPECT_EQ(start.helpTable, "");

  // A form's private workspace: the same rules, the null display left alone;
  // the help table once it exists (found in any letter case).
  writeAll(ctx.startFolder + "/HELPKV.DBF", "");
  EnvironmentRules ws = Init(ctx, kInitWorkspace);
  EXPECT_FALSE(ws.nullBlank.has_value());
  EXPECT_EQ(ws.helpTable, ctx.startFolder + "/HELPKV.DBF");
  // Levelling the two fields that may differ lets one comparison cover all the remaining rules.
  ws.nullBlank = start.nullBlank;
  ws.helpTable.clear();
  EXPECT_EQ(ws, start);

  // Init reads the marks anew on each call, so the same context can be changed and queried again.
  ctx.setmark(31, " ");
  ctx.setmark(38, "0");
  EXPECT_EQ(Init(ctx, kInitWorkspace).dateOrder, DateOrder::kYmdDot);
  EXPECT_FALSE(Init(ctx, kInitWorkspace).statusBar);
  // Shut-down: the engine's defaults.
  EXPECT_EQ(Init(ctx, kInitShutdown), EnvironmentRules{});
}

}  // namespace
