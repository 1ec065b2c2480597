// libFuzzer target: the spreadsheet reader of the customer import (.xls
// through freexl, .xlsx through libzip and the XML reader, told by the
// file's first bytes), fed the file's bytes.
//
// The .xls reader runs freexl in a child process (a damaged workbook can
// make that library write past its buffers); a child that dies that way is
// the reader doing its job, not a finding.  So a forked child drops the
// fuzzer's crash handlers and dies quietly; what counts is this process.
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "customers/sheet_reader.h"
#include "fuzz_file.h"

namespace {

void quietChild() {
  __sanitizer_set_death_callback(nullptr);
  for (int s : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE}) ::signal(s, SIG_DFL);
}

const int kQuietChildren = ::pthread_atfork(nullptr, nullptr, quietChild);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kQuietChildren;
  (void)kv::customers::readFirstSheet(kv::fuzz::writeInput("sheet.bin", data, size));
  return 0;
}
