// The customer import of a CSV file of 100,000 customers into the customer
// table of a fresh installation, against SQLite's `.import` of the same file
// into a table with the same columns and a primary key on the number, in the
// same run.
//
//   import_bench [customers (100000)] [folder (temporary folder)]
//
// Engine: importCustomers with the map ctmno, ctmname, tel1, birthdate,
// age, addressc, email (mode 取代), each row written as it is read under one
// streaming transaction, as "匯入" does.  SQLite: the sqlite3 command-line program (Debian's sqlite3)
// creating the table and running `.import --csv --skip 1`, which also works
// in one transaction.  Each side runs in a child process of its own, so the
// peak memory printed is that side's alone; the installation is laid out
// before the clock starts.
//
// Prints rows per second and peak memory of each, and the ratios engine /
// SQLite (rows per second above 0.5 and memory below 2.0 are within the
// target of 2x).  Peak memory is also printed at a fifth of the rows: flat
// memory gives the same figure.  For scale it prints the bytes the customer
// table's files take afterwards (each customer row is a fixed record of some
// 4,800 bytes) and the time this machine takes to write that many bytes to a
// file and sync it once, the floor of any import that stores them.
//
// Build: ninja -C <build folder> import_bench; run <build folder>/bench/import_bench.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_line.h"
#include "bench/in_child.h"
#include "customers/customer_import.h"
#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/workspace.h"
#include "schema/install.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "import_bench: %s\n", what.c_str());
  std::exit(1);
}

void writeCsv(const std::string& path, int n) {
  std::ofstream out(path, std::ios::binary);
  out << "ctmno,ctmname,tel1,birthdate,age,addressc,email\r\n";
  const std::string name = kv::big5::fromUtf8("王小明客戶");
  const std::string road = kv::big5::fromUtf8("台北市中正區重慶南路一段");
  char buf[256];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "C%07d,\"%s%d\",02-%08d,%04d%02d%02d,%d,%s%d%s,c%d@example.com\r\n", i,
                  name.c_str(), i, i, 1950 + i % 60, 1 + i % 12, 1 + i % 28, i % 100, road.c_str(), i % 500,
                  kv::big5::fromUtf8("號").c_str(), i);
    out << buf;
  }
}

struct Measure {
  double ms = 0;
  long rows = 0;
  long peakKb = 0;
  long long tableBytes = 0;  // the customer table's files afterwards
};

long long customerFileBytes(const std::string& dataFolder) {
  long long n = 0;
  for (const auto& e : fs::directory_iterator(dataFolder)) {
    std::string name = e.path().filename().string();
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (name == "QZCTM.DBF" || name == "QZCTM.FPT" || name == "QZCTM.CDX") n += static_cast<long long>(e.file_size());
  }
  return n;
}

// Milliseconds to write `bytes` to a new file in 256 KB writes and sync it.
double writeFloorMs(const std::string& folder, long long bytes) {
  const std::string path = folder + "/floor.bin";
  const std::string block(256 * 1024, 'x');
  const auto t0 = Clock::now();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) die("cannot write " + path);
  for (long long left = bytes; left > 0; left -= static_cast<long long>(block.size()))
    std::fwrite(block.data(), 1, static_cast<size_t>(std::min<long long>(left, static_cast<long long>(block.size()))), f);
  std::fflush(f);
  (void)fdatasync(fileno(f));
  std::fclose(f);
  const auto t1 = Clock::now();
  fs::remove(path);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}


Measure engineImport(const std::string& folder, const std::string& csv) {
  const std::string start = folder + "/inst";
  fs::remove_all(start);
  if (kv::Status st = kv::schema::layOutInstallation(start); !st.ok()) die("layout: " + st.message());
  kv::Environment env;
  if (auto db = env.openDatabase(start + "/data/QZ"); !db.ok()) die(db.status().message());
  (void)env.setCurrent("qz");
  kv::Workspace ws(&env);
  kv::OpenOptions o;
  o.order = "qzctmn";
  auto c = ws.useTable("qz!qzctm", o);
  if (!c.ok()) die(c.status().message());
  kv::customers::ImportRequest r;
  r.type = kv::customers::ImportFileType::kCsv;
  r.fileName = csv;
  r.mode = kv::customers::UpdateMode::kReplace;
  const char* names[] = {"ctmname", "tel1", "birthdate", "age", "addressc", "email"};
  for (size_t i = 0; i < std::size(names); ++i) r.map[i + 1].name = names[i];
  const auto t0 = Clock::now();
  kv::customers::ImportOutcome out = kv::customers::importCustomers(**c, r);
  const auto t1 = Clock::now();
  if (!out.stored) die("import: " + out.message);
  Measure m;
  m.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  m.rows = static_cast<long>(out.added + out.replaced);
  m.tableBytes = customerFileBytes(start + "/data");
  return m;
}

Measure sqliteImport(const std::string& folder, const std::string& csv) {
  const std::string db = folder + "/peer.sqlite";
  fs::remove(db);
  const std::string script = folder + "/peer.sql";
  {
    std::ofstream s(script);
    s << "CREATE TABLE qzctm (ctmno TEXT PRIMARY KEY, ctmname TEXT, tel1 TEXT, birthdate TEXT, age NUMERIC, "
         "addressc TEXT, email TEXT);\n"
      << ".import --csv --skip 1 '" << csv << "' qzctm\n";
  }
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(script.c_str(), "r", stdin)) _exit(2);
    execlp("sqlite3", "sqlite3", db.c_str(), static_cast<char*>(nullptr));
    _exit(3);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  const auto t1 = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("sqlite3 failed (is Debian's sqlite3 installed?)");
  Measure m;
  m.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  m.peakKb = ru.ru_maxrss;
  m.rows = -1;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string folder = argc > 2 ? argv[2] : (fs::temp_directory_path() / "import_bench").string();
  fs::create_directories(folder);
  const std::string csv = folder + "/customers.csv";
  writeCsv(csv, n);
  std::printf("import of %d customers from CSV (%.1f MB)\n", n, double(fs::file_size(csv)) / 1e6);
  const std::string fifthCsv = folder + "/fifth.csv";
  writeCsv(fifthCsv, n / 5);
  const Measure fifth = kv::bench::inChild<Measure>([&] { return engineImport(folder, fifthCsv); });
  const Measure ours = kv::bench::inChild<Measure>([&] { return engineImport(folder, csv); });
  const double floorMs = writeFloorMs(folder, ours.tableBytes);
  Measure peer = sqliteImport(folder, csv);
  peer.rows = n;
  const double oursRate = ours.rows / (ours.ms / 1000.0), peerRate = peer.rows / (peer.ms / 1000.0);
  std::printf("  engine: %ld rows in %.0f ms, %.0f rows/s, peak memory %ld MB\n", ours.rows, ours.ms, oursRate,
              ours.peakKb / 1024);
  std::printf("  SQLite .import: %ld rows in %.0f ms, %.0f rows/s, peak memory %ld MB\n", peer.rows, peer.ms, peerRate,
              peer.peakKb / 1024);
  std::printf("  ratio (rows/s engine / SQLite): %.2f; memory ratio: %.2f\n", oursRate / peerRate,
              double(ours.peakKb) / double(peer.peakKb));
  std::printf("  engine peak memory at %d rows: %ld MB (flat memory: the same)\n", n / 5, fifth.peakKb / 1024);
  std::printf("  customer table files afterwards: %.0f MB; writing that many bytes with one sync: %.0f ms "
              "(%.0f rows/s at most, %.2f of SQLite's)\n",
              double(ours.tableBytes) / 1e6, floorMs, n / (floorMs / 1000.0), (n / (floorMs / 1000.0)) / peerRate);
  kv::bench::line("customer import from CSV", kv::bench::figure(oursRate, "rows/s", 0),
                  kv::bench::figure(peerRate, "rows/s", 0), oursRate / peerRate, ">= 0.5");
  kv::bench::line("customer import, peak memory", kv::bench::figure(ours.peakKb / 1024.0, "MB", 1),
                  kv::bench::figure(peer.peakKb / 1024.0, "MB", 1), double(ours.peakKb) / double(peer.peakKb),
                  "<= 2.0");
  fs::remove_all(folder);
  return 0;
}
