// Journal format and recovery: before-images and sizes come back exactly,
// a torn tail is harmless, super-journals decide multi-folder commits, and a
// journal whose owner still holds the commit lock is never touched.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/dbc.h"
#include "engine/journal.h"
#include "memory_limits.h"

namespace fs = std::filesystem;
using namespace kv;

namespace {

std::string scratch(const std::string& name) {
  const char* root = std::getenv("KV_TEST_TMP");
  fs::path p = fs::path(root ? root : "/tmp") / ("journal_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Overwrites [off, off+data) through a raw descriptor, the way a table does.
void pwriteAt(const std::string& path, uint64_t off, const std::string& data) {
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(off)), static_cast<ssize_t>(data.size()));
  ::close(fd);
}

void truncateTo(const std::string& path, uint64_t size) { ASSERT_EQ(::truncate(path.c_str(), size), 0); }

}  // namespace

TEST(JournalRecovery, RandomWritesAppendsAndTruncatesComeBackExactly) {
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    std::string dir = scratch("random");
    std::vector<std::string> names = {dir + "/A.DBF", dir + "/A.CDX", dir + "/A.FPT"};
    std::vector<std::string> before;
    for (auto& n : names) {
      std::string d(rng() % 3000, '\0');
      for (auto& c : d) c = static_cast<char>(rng());
      spit(n, d);
      before.push_back(d);
    }
    {
      auto lock = CommitLock::acquire({dir}, 1000);
      ASSERT_TRUE(lock.ok());
      auto j = Journal::create(dir, "", Durability::kProcess);
      ASSERT_TRUE(j.ok()) << j.status().message();
      for (int w = 0; w < 25; ++w) {
        const std::string& n = names[rng() % names.size()];
        uint64_t size = fs::file_size(n);
        if (rng() % 6 == 0) {
          uint64_t ns = size ? rng() % (size + 1) : 0;
          ASSERT_TRUE(j.value()->beforeTruncate(n, ns).ok());
          truncateTo(n, ns);
        } else {
          uint64_t off = rng() % (size + 600);
          std::string data(1 + rng() % 700, 'x');
          for (auto& c : data) c = static_cast<char>(rng());
          ASSERT_TRUE(j.value()->beforeWrite(n, off, data.size()).ok());
          pwriteAt(n, off, data);
        }
      }
      // The process "dies": the journal object goes away without finish().
      j.value().release();
    }
    bool rolled = false;
    ASSERT_TRUE(recoverFolder(dir, 1000, &rolled).ok());
    EXPECT_TRUE(rolled);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(slurp(names[i]), before[i]) << "round " << round << " " << i;
    EXPECT_FALSE(Journal::isHot(dir));
  }
}

// A file cut to a few bytes and then rewritten: its image is several
// megabytes (saved in pieces, written out before the sync), and it comes
// back whole, whether the process died before or after the journal's sync.
TEST(JournalRecovery, LargeCutComesBackWhole) {
  for (bool synced : {false, true}) {
    std::string dir = scratch(synced ? "largecut_synced" : "largecut");
    const std::string name = dir + "/A.DBF";
    std::string before(9 * 1024 * 1024 + 333, '\0');
    std::mt19937 rng(11);
    for (auto& c : before) c = static_cast<char>(rng());
    spit(name, before);
    {
      auto lock = CommitLock::acquire({dir}, 1000);
      ASSERT_TRUE(lock.ok());
      auto j = Journal::create(dir, "", Durability::kProcess);
      ASSERT_TRUE(j.ok()) << j.status().message();
      ASSERT_TRUE(j.value()->declare(name).ok());
      ASSERT_TRUE(j.value()->beforeTruncate(name, 100).ok());
      if (synced) {
        ASSERT_TRUE(j.value()->sync().ok());
      }
      truncateTo(name, 100);
      ASSERT_TRUE(j.value()->beforeWrite(name, 50, 200).ok());
      pwriteAt(name, 50, std::string(200, 'z'));
      j.value().release();
    }
    ASSERT_TRUE(recoverFolder(dir, 1000).ok());
    EXPECT_TRUE(slurp(name) == before) << "synced " << synced;
    EXPECT_FALSE(Journal::isHot(dir));
  }
}

TEST(JournalRecovery, FinishedCommitKeepsItsWritesAndRollbackUndoesThem) {
  std::string dir = scratch("finish");
  std::string f = dir + "/T.DBF";
  spit(f, "0123456789");
  {
    auto lock = CommitLock::acquire({dir}, 1000);
    auto j = Journal::create(dir, "", Durability::kFull);
    ASSERT_TRUE(j.value()->beforeWrite(f, 2, 3).ok());
    pwriteAt(f, 2, "abc");
    ASSERT_TRUE(j.value()->beforeWrite(f, 10, 4).ok());
    pwriteAt(f, 10, "tail");
    ASSERT_TRUE(j.value()->finish().ok());
  }
  EXPECT_FALSE(Journal::isHot(dir));
  ASSERT_TRUE(recoverFolder(dir, 1000).ok());
  EXPECT_EQ(slurp(f), "01abc56789tail");
  {
    auto lock = CommitLock::acquire({dir}, 1000);
    auto j = Journal::create(dir, "", Durability::kFull);
    ASSERT_TRUE(j.value()->beforeWrite(f, 0, 14).ok());
    pwriteAt(f, 0, "ZZZZZZZZZZZZZZZZ");
    ASSERT_TRUE(j.value()->rollback().ok());
  }
  EXPECT_EQ(slurp(f), "01abc56789tail");
  EXPECT_FALSE(Journal::isHot(dir));
}

TEST(JournalRecovery, TornTailAndTornHeaderAreHarmless) {
  std::string dir = scratch("torn");
  std::string f = dir + "/T.DBF";
  spit(f, "abcdefghij");
  auto lock = CommitLock::acquire({dir}, 1000);
  {
    auto j = Journal::create(dir, "", Durability::kProcess);
    ASSERT_TRUE(j.value()->beforeWrite(f, 0, 4).ok());
    pwriteAt(f, 0, "WXYZ");
    // The record for the next range was being appended when the process
    // died; its write had not started.
    ASSERT_TRUE(j.value()->save(f, 6, 4).ok());
    ASSERT_TRUE(j.value()->sync().ok());
    j.value().release();
  }
  std::string jp = Journal::journalPath(dir);
  truncateTo(jp, fs::file_size(jp) - 3);
  lock = Result<std::unique_ptr<CommitLock>>(Status(Code::kInvalid, "released"));
  ASSERT_TRUE(recoverFolder(dir, 1000).ok());
  EXPECT_EQ(slurp(f), "abcdefghij");

  // A journal with nothing but part of its header protects nothing.
  spit(jp, "KVJRN");
  ASSERT_TRUE(recoverFolder(dir, 1000).ok());
  EXPECT_FALSE(Journal::isHot(dir));
  EXPECT_EQ(slurp(f), "abcdefghij");
}

TEST(JournalRecovery, SuperJournalDecidesAMultiFolderCommit) {
  struct Case {
    const char* name;
    bool removeSuper;  // the commit reached its commit point
    bool expectBefore;
  };
  for (Case c : {Case{"beforepoint", false, true}, Case{"afterpoint", true, false}}) {
    std::string a = scratch(std::string("superA_") + c.name);
    std::string b = scratch(std::string("superB_") + c.name);
    spit(a + "/X.DBF", "aaaa");
    spit(b + "/Y.DBF", "bbbb");
    std::string super;
    {
      auto lock = CommitLock::acquire({a, b}, 1000);
      auto sp = createSuperJournal({a, b}, Durability::kProcess);
      ASSERT_TRUE(sp.ok());
      super = sp.value();
      auto ja = Journal::create(a, super, Durability::kProcess);
      auto jb = Journal::create(b, super, Durability::kProcess);
      ASSERT_TRUE(ja.value()->beforeWrite(a + "/X.DBF", 0, 4).ok());
      pwriteAt(a + "/X.DBF", 0, "AAAA");
      ASSERT_TRUE(jb.value()->beforeWrite(b + "/Y.DBF", 0, 4).ok());
      pwriteAt(b + "/Y.DBF", 0, "BBBB");
      if (c.removeSuper) {
        ASSERT_TRUE(removeSuperJournal(super, Durability::kProcess).ok());
      }
      ja.value().release();
      jb.value().release();
    }
    // Folder B is opened first; A later.  Each decides on its own.
    ASSERT_TRUE(recoverFolder(b, 1000).ok());
    EXPECT_EQ(fs::exists(super), !c.removeSuper) << "A's journal still needs the super-journal";
    ASSERT_TRUE(recoverFolder(a, 1000).ok());
    EXPECT_EQ(slurp(a + "/X.DBF"), c.expectBefore ? "aaaa" : "AAAA") << c.name;
    EXPECT_EQ(slurp(b + "/Y.DBF"), c.expectBefore ? "bbbb" : "BBBB") << c.name;
    EXPECT_FALSE(fs::exists(super));
    EXPECT_FALSE(Journal::isHot(a));
    EXPECT_FALSE(Journal::isHot(b));
  }
}

TEST(JournalRecovery, LiveCommitterIsNotRolledBackUnderItsFeet) {
  std::string dir = scratch("live");
  std::string f = dir + "/T.DBF";
  spit(f, "old!");
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    auto lock = CommitLock::acquire({dir}, 1000);
    auto j = Journal::create(dir, "", Durability::kProcess);
    if (!j.ok() || !j.value()->beforeWrite(f, 0, 4).ok()) _exit(2);
    int fd = ::open(f.c_str(), O_RDWR);
    if (::pwrite(fd, "new!", 4, 0) != 4) _exit(3);
    char c = 'r';
    if (::write(toParent[1], &c, 1) != 1) _exit(4);
    if (::read(toChild[0], &c, 1) != 1) _exit(5);  // wait while "mid-commit"
    _exit(j.value()->finish().ok() ? 0 : 6);
  }
  char c;
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  // The committer holds the lock: recovery waits, and gives up untouched.
  Status st = recoverFolder(dir, 50);
  EXPECT_EQ(st.code(), Code::kLocked);
  EXPECT_EQ(slurp(f), "new!");
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  ASSERT_TRUE(recoverFolder(dir, 1000).ok());
  EXPECT_EQ(slurp(f), "new!");
}

TEST(JournalRecovery, KilledCommitterIsRolledBackByTheNextOpen) {
  std::string dir = scratch("killed");
  std::string f = dir + "/T.DBF";
  spit(f, std::string(4096, 'o'));
  for (long point = 1; point <= 9; ++point) {
    spit(f, std::string(4096, 'o'));
    pid_t pid = ::fork();
    if (pid == 0) {
      Journal::setCrashPoint(point);
      auto lock = CommitLock::acquire({dir}, 1000);
      auto j = Journal::create(dir, "", Durability::kProcess);
      for (int w = 0; w < 3; ++w) {
        if (!j.value()->beforeWrite(f, 1000 * w, 2000).ok()) _exit(2);
        int fd = ::open(f.c_str(), O_RDWR);
        std::string d(2000, static_cast<char>('a' + w));
        if (::pwrite(fd, d.data(), d.size(), 1000 * w) != 2000) _exit(3);
        ::close(fd);
      }
      _exit(j.value()->finish().ok() ? 0 : 4);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    bool crashed = WEXITSTATUS(wstatus) == 86;
    ASSERT_TRUE(recoverFolder(dir, 1000).ok());
    std::string after = slurp(f);
    std::string committed = std::string(4096, 'o');
    for (int w = 0; w < 3; ++w) committed.replace(1000 * w, 2000, std::string(2000, static_cast<char>('a' + w)));
    if (crashed && after != committed) {
      EXPECT_EQ(after, std::string(4096, 'o')) << "point " << point;
    } else {
      EXPECT_EQ(after, committed) << "point " << point;
    }
  }
}

namespace {

void putLe(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string record(char type, const std::string& body) {
  std::string r(1, type);
  putLe(r, body.size(), 4);
  r += body;
  putLe(r, journalCrc(r.data(), r.size()), 4);
  return r;
}

// A journal as a commit writes it, naming `file` (original size 4, its
// first four bytes saved as "orig"), with super-journal `super` and an
// index rebuild of `rebuild` when not empty.
std::string craftedJournal(const std::string& file, const std::string& super = "",
                           const std::string& rebuild = "") {
  std::string j("KVJRNL01", 8);
  putLe(j, super.size(), 4);
  j += super;
  putLe(j, journalCrc(j.data(), j.size()), 4);
  if (!rebuild.empty()) j += record('X', rebuild);
  std::string f;
  putLe(f, 1, 4);
  putLe(f, 4, 8);
  f += file;
  j += record('F', f);
  std::string img;
  putLe(img, 1, 4);
  putLe(img, 0, 8);
  img += "orig";
  j += record('I', img);
  return j;
}

}  // namespace

// A journal on the share is outside input: recovery restores only existing
// table files of its own folder, never creates one, and refuses anything
// else whole, leaving the journal in place.
TEST(JournalRecovery, CraftedJournalNamingAnythingElseIsRefusedAndKept) {
  std::string root = scratch("crafted");
  std::string dir = root + "/data";
  fs::create_directories(dir + "/sub");
  const std::string outside = root + "/victim.DBF";
  struct Case {
    const char* why;
    std::string file, super, rebuild;
    bool restored;
  };
  std::vector<Case> cases = {
      {"a table of the folder", "T.DBF", "", "", true},
      {"its memo", "T.FPT", "", "", true},
      {"a parent folder", "../victim.DBF", "", "", false},
      {"an absolute path", outside, "", "", false},
      {"a sub-folder", "sub/T.DBF", "", "", false},
      {"a file that does not exist", "NEW.DBF", "", "", false},
      {"a file that is no table", "notes.txt", "", "", false},
      {"an index with no table", "LONE.CDX", "", "", false},
      {"a link out of the folder", "LINK.DBF", "", "", false},
      {"a rebuild out of the folder", "T.DBF", "", "../victim.DBF", false},
      {"a super-journal that is no super-journal", "T.DBF", "../victim.DBF", "", false},
  };
  for (const Case& c : cases) {
    spit(dir + "/T.DBF", "newdata");
    spit(dir + "/T.FPT", "newmemo");
    spit(dir + "/notes.txt", "newnote");
    spit(dir + "/LONE.CDX", "newlone");
    spit(dir + "/sub/T.DBF", "newsub!");
    spit(outside, "victim!");
    fs::remove(dir + "/LINK.DBF");
    fs::create_symlink(outside, dir + "/LINK.DBF");
    fs::remove(dir + "/NEW.DBF");
    std::string journal = craftedJournal(c.file, c.super, c.rebuild);
    spit(Journal::journalPath(dir), journal);
    Status st = recoverFolder(dir, 1000);
    if (c.restored) {
      EXPECT_TRUE(st.ok()) << c.why << ": " << st.message();
      EXPECT_EQ(slurp(dir + "/" + c.file), "orig") << c.why;
      EXPECT_FALSE(Journal::isHot(dir)) << c.why;
      continue;
    }
    EXPECT_EQ(st.code(), Code::kCorrupt) << c.why;
    EXPECT_NE(st.message().find("交易日誌"), std::string::npos) << st.message();
    EXPECT_NE(st.message().find("KVTRANS.JNL"), std::string::npos) << st.message();
    EXPECT_EQ(slurp(Journal::journalPath(dir)), journal) << c.why << ": the journal stays for inspection";
    EXPECT_EQ(slurp(outside), "victim!") << c.why;
    EXPECT_EQ(slurp(dir + "/T.DBF"), "newdata") << c.why << ": nothing of a refused journal is applied";
    EXPECT_EQ(slurp(dir + "/sub/T.DBF"), "newsub!") << c.why;
    EXPECT_EQ(slurp(dir + "/notes.txt"), "newnote") << c.why;
    EXPECT_FALSE(fs::exists(dir + "/NEW.DBF")) << c.why;
    EXPECT_TRUE(fs::exists(outside)) << c.why;
  }
  // The members a database lists bound it further: a table file of the
  // folder that is no member of the database is refused.
  std::set<std::string> members = {"t"};
  spit(dir + "/OTHER.DBF", "other!!");
  spit(Journal::journalPath(dir), craftedJournal("OTHER.DBF"));
  EXPECT_EQ(recoverFolder(dir, 1000, nullptr, &members).code(), Code::kCorrupt);
  EXPECT_EQ(slurp(dir + "/OTHER.DBF"), "other!!");
  spit(Journal::journalPath(dir), craftedJournal("t.dbf"));
  spit(dir + "/t.dbf", "lower!!");
  EXPECT_TRUE(recoverFolder(dir, 1000, nullptr, &members).ok());
}

// A journal that claims more than a commit can have saved (a first size far
// beyond the file, an image past that size) restores only what a commit's
// journal could hold: no file grows past its present size or the images'
// end, and no byte past the claimed first size is written.
TEST(JournalRecovery, CraftedSizesAndImagesCannotGrowAFile) {
  std::string dir = scratch("craftedsize");
  struct Image {
    uint64_t offset;
    std::string bytes;
  };
  struct Case {
    const char* why;
    std::string before;
    uint64_t origSize;
    std::vector<Image> images;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a first size of a terabyte", "newdata", uint64_t{1} << 40, {{0, "orig"}}, "origata"},
      {"an image a terabyte out", "newdata", 4, {{uint64_t{1} << 40, "far!"}}, "newd"},
      {"an image longer than the first size", "newdata", 10, {{0, "0123456789ABC"}}, "0123456789"},
      {"a truncation undone by its image", "ab", 6, {{2, "cdef"}}, "abcdef"},
      {"an image beyond a gap, under a first size of a terabyte", "newdata", (uint64_t{1} << 40) + 40,
       {{uint64_t{1} << 40, "far!"}}, "newdata"},
      {"images joined in any order", "ab", 8, {{4, "ef"}, {2, "cd"}, {6, "gh"}}, "abcdefgh"},
  };
  for (const Case& c : cases) {
    spit(dir + "/T.DBF", c.before);
    std::string j("KVJRNL01", 8);
    putLe(j, 0, 4);
    putLe(j, journalCrc(j.data(), j.size()), 4);
    std::string f;
    putLe(f, 1, 4);
    putLe(f, c.origSize, 8);
    f += "T.DBF";
    j += record('F', f);
    for (const Image& i : c.images) {
      std::string img;
      putLe(img, 1, 4);
      putLe(img, i.offset, 8);
      img += i.bytes;
      j += record('I', img);
    }
    spit(Journal::journalPath(dir), j);
    Status st = recoverFolder(dir, 1000);
    EXPECT_TRUE(st.ok()) << c.why << ": " << st.message();
    EXPECT_EQ(slurp(dir + "/T.DBF"), c.after) << c.why;
    EXPECT_FALSE(Journal::isHot(dir)) << c.why;
  }
}

// Opening a database bounds its folder's journal by the tables that the
// containers kept there list (a commit may span both databases of a folder):
// a table of either is restored, another table file of the folder refuses
// the open and stays as it is.
TEST(JournalRecovery, OpeningADatabaseRestoresOnlyTheTablesOfTheFoldersContainers) {
  std::string dir = scratch("containers");
  ASSERT_TRUE(Container::create(dir, "QZ", {{"t1", {}, {}}}, {}).ok());
  ASSERT_TRUE(Container::create(dir, "YQ", {{"t2", {}, {}}}, {}).ok());
  spit(dir + "/T2.DBF", "newdata");
  spit(dir + "/LOOSE.DBF", "loose!!");
  {
    spit(Journal::journalPath(dir), craftedJournal("LOOSE.DBF"));
    Environment env;
    auto db = env.openDatabase(dir + "/QZ");
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.status().code(), Code::kCorrupt) << db.status().message();
    EXPECT_EQ(slurp(dir + "/LOOSE.DBF"), "loose!!");
    EXPECT_TRUE(Journal::isHot(dir));
  }
  spit(Journal::journalPath(dir), craftedJournal("T2.DBF"));
  Environment env;
  auto db = env.openDatabase(dir + "/QZ");
  ASSERT_TRUE(db.ok()) << db.status().message();
  EXPECT_EQ(slurp(dir + "/T2.DBF"), "orig");
  EXPECT_FALSE(Journal::isHot(dir));
}

namespace {

// A super-journal as a commit over `journals` (paths relative to the
// super-journal's folder) writes it.
std::string superJournal(const std::vector<std::string>& journals) {
  std::string s("KVSJRN01", 8);
  putLe(s, journals.size(), 4);
  for (const std::string& j : journals) {
    putLe(s, j.size(), 4);
    s += j;
  }
  return s;
}

}  // namespace

// The super-journal a journal names decides whether it is applied, and
// recovery removes it once it is an orphan.  So it must lie where a commit
// puts it: in the journal's own folder or in the folder of another database
// of the same commit (which holds a journal too), and when it exists it must
// list this journal.  Any other name refuses the journal, and the file it
// names is left alone.
TEST(JournalRecovery, ASuperJournalOutsideTheCommitsFoldersRefusesTheJournal) {
  const std::string root = scratch("superplace");
  const std::string dir = root + "/data", other = root + "/other", plain = root + "/plain";
  const std::string name = "KVTRANS-0000000100000001.SJN";
  struct Case {
    const char* why;
    std::string super;       // as the journal names it
    std::string plantedAt;   // a file of that name planted there ("" none)
    std::string plantedText; // its content
    bool refused;
    std::string after;       // T.DBF afterwards when not refused
  };
  const std::vector<Case> cases = {
      {"in its folder, listing it", name, dir + "/" + name, superJournal({"KVTRANS.JNL"}), false, "orig"},
      {"in another database folder of the commit, listing it", "../other/" + name, other + "/" + name,
       superJournal({"KVTRANS.JNL", "../data/KVTRANS.JNL"}), false, "orig"},
      {"in its folder and gone (the commit reached its point)", name, "", "", false, "newdata"},
      {"in the other database folder reached through a link", "../otherlink/" + name, other + "/" + name,
       superJournal({"KVTRANS.JNL", "../data/KVTRANS.JNL"}), false, "orig"},
      {"in a folder with no journal", "../plain/" + name, plain + "/" + name, superJournal({"../data/KVTRANS.JNL"}),
       true, ""},
      {"gone, in a folder with no journal", "../plain/" + name, "", "", true, ""},
      {"an absolute path out of the commit", plain + "/" + name, plain + "/" + name,
       superJournal({"../data/KVTRANS.JNL"}), true, ""},
      {"not listing this journal", "../other/" + name, other + "/" + name, superJournal({"KVTRANS.JNL"}), true, ""},
      {"not a super-journal", "../other/" + name, other + "/" + name, "a file of the user", true, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::remove_all(other);
    fs::remove_all(plain);
    for (const auto& d : {dir, other, plain}) fs::create_directories(d);
    fs::remove(root + "/otherlink");
    fs::create_directory_symlink(other, root + "/otherlink");
    spit(other + "/KVTRANS.JNL", "");  // the other database's journal, emptied
    spit(dir + "/T.DBF", "newdata");
    if (!c.plantedAt.empty()) spit(c.plantedAt, c.plantedText);
    const std::string journal = craftedJournal("T.DBF", c.super);
    spit(Journal::journalPath(dir), journal);
    EXPECT_EQ(inspectJournal(dir).ok(), !c.refused) << c.why;
    Status st = recoverFolder(dir, 1000);
    if (!c.refused) {
      EXPECT_TRUE(st.ok()) << c.why << ": " << st.message();
      EXPECT_EQ(slurp(dir + "/T.DBF"), c.after) << c.why;
      EXPECT_FALSE(Journal::isHot(dir)) << c.why;
      continue;
    }
    EXPECT_EQ(st.code(), Code::kCorrupt) << c.why;
    EXPECT_TRUE(isRefusedJournal(st)) << c.why << ": " << st.message();
    EXPECT_EQ(slurp(Journal::journalPath(dir)), journal) << c.why << ": the journal stays for inspection";
    EXPECT_EQ(slurp(dir + "/T.DBF"), "newdata") << c.why;
    if (!c.plantedAt.empty()) EXPECT_EQ(slurp(c.plantedAt), c.plantedText) << c.why << ": the named file was touched";
  }
}

// Recovery reads a journal in pieces: a journal of gigabytes costs no memory,
// and one larger than its own records claim (bytes after the last whole
// record that no torn record explains) is refused and kept.  Run in a child
// whose address space is limited, so reading the file whole fails the test.
TEST(JournalRecovery, AJournalLargerThanItsRecordsIsRefusedWithoutReadingItWhole) {
  const std::string dir = scratch("overlong");
  struct Case {
    const char* why;
    std::string tail;   // appended after the whole records
    uint64_t sparseTo;  // then the file is extended to this size (0: not)
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a torn record (it claims more than the file holds)", std::string("I\xff\xff\x00\x00", 5) + "abc", 0, false},
      {"a whole record with a wrong checksum", record('I', std::string(16, 'x')).substr(0, 21) + "BAD!", 0, true},
      {"a record of an unknown kind", record('Q', "whatever"), 0, true},
      {"three gigabytes of nothing", "", uint64_t{3} << 30, true},
  };
  for (const Case& c : cases) {
    spit(dir + "/T.DBF", "newdata");
    const std::string jp = Journal::journalPath(dir);
    spit(jp, craftedJournal("T.DBF") + c.tail);
    if (c.sparseTo) truncateTo(jp, c.sparseTo);
    pid_t pid = ::fork();
    if (pid == 0) {
      if (!testutil::limitAddressSpace(uint64_t{1} << 30)) _exit(2);
      Status st = recoverFolder(dir, 1000);
      if (st.ok()) _exit(0);
      _exit(isRefusedJournal(st) && st.message().find("比其記錄所述的長") != std::string::npos ? 10 : 3);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus)) << c.why << ": the child died";
    EXPECT_EQ(WEXITSTATUS(wstatus), c.refused ? 10 : 0) << c.why;
    if (c.refused) {
      EXPECT_TRUE(Journal::isHot(dir)) << c.why << ": the journal stays for inspection";
      EXPECT_EQ(slurp(dir + "/T.DBF"), "newdata") << c.why;
    } else {
      EXPECT_EQ(slurp(dir + "/T.DBF"), "orig") << c.why;
      EXPECT_FALSE(Journal::isHot(dir)) << c.why;
    }
    fs::remove(jp);
  }
}

// A refused journal can be set aside: it moves out of the folder whole, the
// folder opens again, and nothing of it was applied.
TEST(JournalRecovery, ARefusedJournalSetAsideLetsTheFolderOpenAgain) {
  const std::string root = scratch("aside");
  const std::string dir = root + "/data", bak = root + "/bak";
  fs::create_directories(dir);
  spit(dir + "/T.DBF", "newdata");
  const std::string journal = craftedJournal("../victim.DBF");
  spit(Journal::journalPath(dir), journal);
  Status refused = recoverFolder(dir, 1000);
  ASSERT_TRUE(isRefusedJournal(refused)) << refused.message();
  EXPECT_NE(refused.message().find("系統資料索引"), std::string::npos) << "the message says what to do";
  EXPECT_FALSE(isRefusedJournal(Status(Code::kCorrupt, "資料表損壞")));
  auto moved = setJournalAside(dir, bak, 1000);
  ASSERT_TRUE(moved.ok()) << moved.status().message();
  EXPECT_EQ(fs::path(moved.value()).parent_path(), fs::path(bak));
  EXPECT_EQ(fs::path(moved.value()).filename().string().rfind("KVTRANS_", 0), 0u) << moved.value();
  EXPECT_EQ(slurp(moved.value()), journal);
  EXPECT_FALSE(fs::exists(Journal::journalPath(dir)));
  EXPECT_TRUE(recoverFolder(dir, 1000).ok());
  EXPECT_TRUE(inspectJournal(dir).ok());
  EXPECT_EQ(slurp(dir + "/T.DBF"), "newdata");
  // A second one the same second does not overwrite the first.
  spit(Journal::journalPath(dir), journal);
  auto again = setJournalAside(dir, bak, 1000);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(again.value(), moved.value());
  EXPECT_EQ(slurp(moved.value()), journal);
  // Nothing to set aside: said so.
  EXPECT_EQ(setJournalAside(dir, bak, 1000).status().code(), Code::kNotFound);
  // A journal that is a link is refused as well, and set aside as the link.
  spit(root + "/elsewhere", journal);
  fs::create_symlink(root + "/elsewhere", Journal::journalPath(dir));
  EXPECT_TRUE(isRefusedJournal(recoverFolder(dir, 1000)));
  EXPECT_TRUE(isRefusedJournal(inspectJournal(dir)));
  ASSERT_TRUE(setJournalAside(dir, bak, 1000).ok());
  EXPECT_TRUE(recoverFolder(dir, 1000).ok());
  EXPECT_EQ(slurp(root + "/elsewhere"), journal);
  EXPECT_EQ(slurp(dir + "/T.DBF"), "newdata");
}
