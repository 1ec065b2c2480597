// The settings file: round trip of every saved variable (Chinese texts
// included), the outcomes of a missing, foreign, damaged or newer file, the
// layout read by a decoder written from its documentation, saves that keep
// another workstation's changes, and saves that fail or die half-way.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "engine/big5.h"
#include "engine/os_file.h"
#include "scratch_util.h"
#include "shell/settings_file.h"

namespace fs = std::filesystem;
using namespace kv::shell;
using kv::shell::testing::readAll;
using kv::shell::testing::scratchFolder;
using kv::shell::testing::writeAll;

namespace {

// Sample values that differ from the starting ones, so that a variable lost on the way shows when
// two SavedSettings are compared, and so that tests can see restore replace what was there.
SavedSettings filled() {
  SavedSettings s;
  // Brings the strings to 500 characters first; the loop below writes _xSysmark0 by index up to
  // 255 and needs those characters to exist.
  s.normaliseMarks();
  s.setmark(31, "2");
  s.setmark(40, "1");
  s.setmark(247, kv::big5::lit("進銷存\\erp"));
  s.set2mark(1, "1");
  s.setNmark("9", 1, "!");
  // Every byte value, in string 0.
  for (int i = 0; i < 256; ++i) s._xSysmark0[static_cast<size_t>(i)] = static_cast<char>(i);
  s._xTitle = kv::big5::lit("凱文資訊 股份有限公司");
  // In Big5 the second byte of 許, 功 and 蓋 is 5C, the backslash, so byte-wise handling of
  // backslashes would spoil this text.
  s._xAddress = kv::big5::lit("台北市中山區許功蓋路100號");
  s._xTel = "02-2345-6789";
  s._xFax = "02-2345-6780";
  s._xMail = "service@example.com";
  s._xIp = "www.example.com";
  s._xEtitle = "Kevin Information Co., Ltd.";
  s._xEaddress1 = "100 Some Road";
  s._xEaddress2 = "Taipei";
  s._xTemppath = "c:\\temp\\";
  s._xFormrgb = 16777215;
  s._xSyspath = "data;jpg;prg;rpt";
  s._xPassmode = "1";
  s._xPasshash = "pbkdf2-sha256$1$c2FsdA==$a2V5";
  return s;
}

// The documented layout, written independently of the encoder.
std::string le32(uint32_t v) {
  std::string s;
  // Low byte first: 500 is 0x1F4 and comes out as F4 01 00 00.
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
// type is 'C' for text or 'N' for a number, whose value is written as decimal text, such as "255".
struct Var { std::string name; char type; std::string value; };
// Builds a whole file: 8 bytes of signature, 2 of version, 2 zero bytes, the variable count and
// the body size in 4 bytes each, then the 4-byte checksum, which makes a header of 24 bytes. Each
// variable is one byte of name length, the name, the type, a 4-byte value length and the value. So
// {"_xTitle", 'C', "x"} takes 1 + 7 + 1 + 4 + 1 = 14 bytes and its file 38.
std::string layout(const std::vector<Var>& vars, uint16_t version = 1) {
  std::string body;
  for (const Var& v : vars) body += std::string(1, static_cast<char>(v.name.size())) + v.name + v.type + le32(static_cast<uint32_t>(v.value.size())) + v.value;
  std::string head = std::string("KVSYSINI") + static_cast<char>(version & 0xFF) + static_cast<char>(version >> 8) +
                     std::string(2, '\0') + le32(static_cast<uint32_t>(vars.size())) + le32(static_cast<uint32_t>(body.size()));
  // The checksum covers the first 20 header bytes and the body, but not itself.
  return head + le32(crc32(head + body)) + body;
}

// A scratch folder holding a settings file of starting values and `title`.
std::string savedFile(const std::string& name, const std::string& title) {
  std::string path = scratchFolder(name) + "/sysinit.ovl";
  SettingsFile f(path);
  // Restoring the missing file fills s with normalised starting values, so the save writes
  // full-length strings.
  SavedSettings s;
  (void)f.restore(s);
  s._xTitle = title;
  EXPECT_TRUE(f.save(s).ok());
  return path;
}

// layout() stamps its files with the same crc32, so the known check value here is what ties both
// sides to the standard checksum.
TEST(SettingsFile, Crc32IsTheIeeeChecksum) { EXPECT_EQ(crc32("123456789"), 0xCBF43926u); }

TEST(SettingsFile, RoundTripKeepsEveryVariableByteForByte) {
  std::string dir = scratchFolder("roundtrip");
  SettingsFile file(dir + "/sysinit.ovl");
  SavedSettings none;
  ASSERT_EQ(file.restore(none).outcome, SettingsOutcome::kMissing);
  SavedSettings s = filled();
  ASSERT_TRUE(file.save(s).ok());

  // A new object reads the file, so nothing the first one remembers can stand in for the bytes on
  // disk.
  SettingsFile again(dir + "/sysinit.ovl");
  SavedSettings back;
  RestoreResult r = again.restore(back);
  EXPECT_EQ(r.outcome, SettingsOutcome::kRestored);
  EXPECT_TRUE(r.message.empty());
  EXPECT_EQ(back, s);
  EXPECT_EQ(kv::big5::toUtf8(back._xTitle), "凱文資訊 股份有限公司");
  EXPECT_EQ(back.getNmark("9", 1, 1), "!");
  // Only the file itself is left in the folder (no temporary file).
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The .lck file stays after a save; a temporary file left behind would be a third name.
  EXPECT_EQ(names, (std::vector<std::string>{"sysinit.ovl", "sysinit.ovl.lck"}));
}

TEST(SettingsFile, ReadsTheDocumentedLayout) {
  std::string dir = scratchFolder("layout");
  std::string path = dir + "/sysinit.ovl";
  std::string title = kv::big5::lit("客服中心");
  writeAll(path, layout({
                     {"_XSYSMARK", 'C', std::string(300, '1')},  // any letter case; 300 long
                     {"_xSysmark2", 'C', std::string(10, ' ')},
                     {"_xTitle", 'C', title},
                     {"_xSomethingElse", 'C', "ignored"},      // unknown: ignored
                     {"_xTemppath", 'N', "5"},                 // wrong type: starting value
                     {"_xFormrgb", 'N', "not a number"},       // not a number: starting value
                     {"_xSyspath", 'C', std::string(600, 'p')},  // not a settings string: kept whole
                 }));
  SettingsFile file(path);
  SavedSettings s;
  ASSERT_EQ(file.restore(s).outcome, SettingsOutcome::kRestored);
  // The file held 300 characters: position 300 is the last "1", position 301 is padding.
  EXPECT_EQ(s.getmark(300, 2), "1 ");
  EXPECT_EQ(s._xSysmark.size(), 500u);
  EXPECT_EQ(s.get2mark(1, 1), "0");
  // Ten blanks count as an empty string 2, so it became 400 "0" and 100 blanks; 401 is the first
  // blank.
  EXPECT_EQ(s.get2mark(401, 1), " ");
  EXPECT_EQ(s._xTitle, title);
  EXPECT_EQ(s._xTemppath, "");
  EXPECT_EQ(s._xFormrgb, 0);
  EXPECT_EQ(s._xSyspath.size(), 600u);

  // A settings string longer than 500 is cut without a message.
  writeAll(path, layout({{"_xSysmark3", 'C', std::string(700, '3')}, {"_xFormrgb", 'N', "255"}}));
  RestoreResult r = file.restore(s);
  EXPECT_EQ(r.outcome, SettingsOutcome::kRestored);
  EXPECT_TRUE(r.message.empty());
  EXPECT_EQ(s._xSysmark3, std::string(500, '3'));
  EXPECT_EQ(s._xFormrgb, 255);
  // And the encoder writes the same layout.
  EXPECT_EQ(encodeSettings(s).substr(0, 10), layout({}).substr(0, 10));
}

TEST(SettingsFile, MissingFileGivesNormalisedStartingValues) {
  std::string dir = scratchFolder("missing");
  SettingsFile file(dir + "/sysinit.ovl");
  SavedSettings s = filled();  // whatever was there is replaced
  RestoreResult r = file.restore(s);
  EXPECT_EQ(r.outcome, SettingsOutcome::kMissing);
  EXPECT_TRUE(r.canStart());
  EXPECT_TRUE(r.message.empty());
  EXPECT_EQ(s._xSysmark, std::string(500, ' '));
  EXPECT_EQ(s._xSysmark9, std::string(400, '0') + std::string(100, ' '));
  EXPECT_EQ(s._xTitle, "");
  EXPECT_EQ(s._xFormrgb, 0);
  EXPECT_FALSE(fs::exists(dir + "/sysinit.ovl"));
}

TEST(SettingsFile, ForeignLayoutIsKeptAsideOnceAndTheRunStartsOnDefaults) {
  std::string dir = scratchFolder("foreign");
  std::string path = dir + "/sysinit.ovl";
  // The length 13, 4 bytes and the 9 of the name, is given because a plain C string would end at
  // the first zero byte.
  std::string legacy = std::string("\x03\x00\x00\x00_XSYSMARK", 13) + std::string(500, '1');
  writeAll(path, legacy);
  // With .old taken, the foreign file has to go to .old2 and the earlier copy must survive.
  writeAll(path + ".old", "an earlier one");

  SettingsFile file(path);
  SavedSettings s;
  RestoreResult r = file.restore(s);
  EXPECT_EQ(r.outcome, SettingsOutcome::kForeign);
  EXPECT_TRUE(r.canStart());
  EXPECT_EQ(r.keptAs, path + ".old2");
  EXPECT_EQ(r.message.substr(0, 1), "S");
  EXPECT_NE(r.message.find("sysinit.ovl.old2"), std::string::npos);
  EXPECT_NE(r.message.find("請重新設定系統參數"), std::string::npos);
  EXPECT_EQ(readAll(path + ".old2"), legacy);
  EXPECT_EQ(readAll(path + ".old"), "an earlier one");
  EXPECT_EQ(s._xSysmark, std::string(500, ' '));

  // The next start finds no file and says nothing.
  SavedSettings again;
  EXPECT_EQ(file.restore(again).outcome, SettingsOutcome::kMissing);
}

TEST(SettingsFile, DamagedFileStopsStartUpAndIsLeftAsItIs) {
  std::string dir = scratchFolder("damaged");
  std::string path = dir + "/sysinit.ovl";
  std::string good = encodeSettings(filled());
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x20;
  std::string newer = layout({{"_xTitle", 'C', "x"}}, 2);
  // A file that begins with the signature counts as damaged, even with 5 of its 8 bytes, so it is
  // not moved aside as a foreign one is. The later layout has a correct checksum, so only its
  // version sets it apart. In the last case offset 12 is the low byte of the count: the header
  // then claims 5 variables and the body holds one.
  struct Case { const char* what; std::string bytes; SettingsOutcome want; } cases[] = {
      {"a changed byte", flipped, SettingsOutcome::kDamaged},
      {"cut short", good.substr(0, good.size() - 7), SettingsOutcome::kDamaged},
      {"cut in the header", good.substr(0, 12), SettingsOutcome::kDamaged},
      {"the signature alone", good.substr(0, 5), SettingsOutcome::kDamaged},
      {"bytes added", good + "xx", SettingsOutcome::kDamaged},
      {"far too long to be read", good + std::string(5 << 20, 'x'), SettingsOutcome::kDamaged},
      {"a later layout", newer, SettingsOutcome::kNewerVersion},
      {"a count beyond the variables", layout({{"_xTitle", 'C', "x"}}).replace(12, 1, "\x05"), SettingsOutcome::kDamaged},
  };
  for (const Case& c : cases) {
    writeAll(path, c.bytes);
    SettingsFile file(path);
    // Starts filled, so the empty title checked below shows that restore replaces the old values
    // even when it refuses the file.
    SavedSettings s = filled();
    RestoreResult r = file.restore(s);
    EXPECT_EQ(r.outcome, c.want) << c.what;
    EXPECT_FALSE(r.canStart()) << c.what;
    EXPECT_EQ(r.message.substr(0, 1), "W") << c.what;
    EXPECT_NE(r.message.find("sysinit.ovl"), std::string::npos) << c.what;
    EXPECT_EQ(readAll(path), c.bytes) << c.what;     // never replaced or moved
    EXPECT_FALSE(fs::exists(path + ".old")) << c.what;
    EXPECT_EQ(s._xTitle, "") << c.what;               // nothing half-restored
  }
}

TEST(SettingsFile, SavesOfTwoWorkstationsKeepEachOthersChanges) {
  std::string path = savedFile("twowriters", "Old title");
  SettingsFile a(path), b(path);
  SavedSettings sa, sb;
  ASSERT_EQ(a.restore(sa).outcome, SettingsOutcome::kRestored);
  ASSERT_EQ(b.restore(sb).outcome, SettingsOutcome::kRestored);

  sa.setmark(40, "1");
  sa._xTitle = kv::big5::lit("新公司");
  sa.setmark(31, "1");
  ASSERT_TRUE(a.save(sa).ok());

  sb.setmark(104, "1");
  sb._xTemppath = "tmp\\";
  sb.setmark(31, "3");  // the same position: the later save wins
  ASSERT_TRUE(b.save(sb).ok());

  // A's next save, after changing something else, does not undo B's.
  sa._xFormrgb = 255;
  // sa still has "1" at 31 and a blank at 104. B's values survive only because save writes what
  // changed since a's own last save, here _xFormrgb, and keeps the rest as the file has it.
  ASSERT_TRUE(a.save(sa).ok());

  SettingsFile c(path);
  SavedSettings sc;
  ASSERT_EQ(c.restore(sc).outcome, SettingsOutcome::kRestored);
  EXPECT_EQ(sc.getmark(40, 1), "1");
  EXPECT_EQ(sc.getmark(104, 1), "1");
  EXPECT_EQ(sc.getmark(31, 1), "3");
  EXPECT_EQ(sc._xTitle, kv::big5::lit("新公司"));
  EXPECT_EQ(sc._xTemppath, "tmp\\");
  EXPECT_EQ(sc._xFormrgb, 255);
  // The saving workstation's memory is left as it was.
  EXPECT_EQ(sa.getmark(104, 1), " ");
}

TEST(SettingsFile, ConcurrentSavesFromSeveralProcessesAllSurvive) {
  std::string path = savedFile("concurrent", "");
  constexpr int kWriters = 6;
  ASSERT_TRUE(kv::shell::testing::inChildProcesses(kWriters, [&](int i) {
    SettingsFile f(path, 20000);
    SavedSettings s;
    // A failed expectation in a child would not reach the parent's test result, so the body
    // reports by exit code; any non-zero one fails the assertion.
    if (f.restore(s).outcome != SettingsOutcome::kRestored) return 2;
    for (int round = 0; round < 5; ++round) {
      // Each writer has its own positions, 100 to 104 for the first and 150 to 154 for the last,
      // so a missing "X" means one save overwrote another.
      s.setmark(100 + i * 10 + round, "X");
      if (!f.save(s).ok()) return 3;
    }
    return 0;
  }));
  SettingsFile f(path);
  SavedSettings s;
  ASSERT_EQ(f.restore(s).outcome, SettingsOutcome::kRestored);
  for (int i = 0; i < kWriters; ++i)
    for (int round = 0; round < 5; ++round) EXPECT_EQ(s.getmark(100 + i * 10 + round, 1), "X") << i << "/" << round;
}

TEST(SettingsFile, AFailedOrInterruptedSaveLeavesTheOldFile) {
  std::string dir = scratchFolder("failedsave");
  std::string path = dir + "/sysinit.ovl";
  SettingsFile f(path);
  SavedSettings s;
  (void)f.restore(s);
  s._xTitle = "before";
  ASSERT_TRUE(f.save(s).ok());
  std::string before = readAll(path);

  // The disk refuses the write of the new file.
  kv::setFaultHook([](const std::string& p, std::string_view op, uint64_t, size_t) {
    if (p.find(".tmp") != std::string::npos && op == "write") return kv::Status(kv::Code::kIoError, "disk full");
    return kv::Status::Ok();
  });
  s._xTitle = "after";
  kv::Status st = f.save(s);
  // The hook stays set until it is replaced; left in place it would also fail the saves further
  // down.
  kv::setFaultHook({});
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(readAll(path), before);

  // The process dies between writing the new file and renaming it.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    kv::setFaultHook([](const std::string& p, std::string_view op, uint64_t, size_t) {
      // sync comes after the write and before the rename. Exit code 9 tells that this point was
      // reached; 0 would mean the save returned.
      if (op == "sync") ::_exit(9);
      return kv::Status::Ok();
    });
    (void)f.save(s);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  EXPECT_EQ(readAll(path), before);
  SavedSettings back;
  SettingsFile g(path);
  EXPECT_EQ(g.restore(back).outcome, SettingsOutcome::kRestored);
  EXPECT_EQ(back._xTitle, "before");

  // After the failure the next save still writes the change.
  ASSERT_TRUE(f.save(s).ok());
  // The failed save must not have counted "after" as saved, or f would see no change to write.
  ASSERT_EQ(g.restore(back).outcome, SettingsOutcome::kRestored);
  EXPECT_EQ(back._xTitle, "after");
}

}  // namespace
