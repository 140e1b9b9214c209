// A host program of the event log for the API tests. It loads the library
// that lies beside it, as the suite's programs do; the tests copy it under the
// names that decide the writing mode (kelmscan.exe writes asynchronously).
//   kelm_event_host mode              exit 10 synchronous, 11 asynchronous
//   kelm_event_host write COUNT TAG   COUNT events of message 901 with the
//                                     parameters TAG and the event's number
//   kelm_event_host rounds COUNT      COUNT rounds of EvtDB_WriteEventW and
//                                     EvtDB_CloseW; fails when a thread stays
// Other exits: 1 usage, 2 library or open failed, 3 a write failed, 4 a
// thread stayed behind, 5 an asynchronous host saw no writer thread.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/export_table.h"
#include "kelmevtlog.h"
#include "platform/modules.h"
#include "support/context_inspection.h"
#include "support/host_process.h"

namespace {

using Exports = kelm::ExportTable;

// The library beside the program, through the hosts' binder; it stays loaded
// until the process ends.
bool Bind(Exports &e) {
  std::u16string drive, dir;
  kelm::platform::SplitDriveDir(kelm::platform::ModuleFilePath(nullptr).c_str(), drive, dir);
  const std::u16string path = drive + dir + kelm::platform::SharedLibraryFileName(u"kelmevtlog");
  kelm::platform::ModuleHandle lib = kelm::platform::OpenLibrary(path.c_str());
  return lib && kelm::BindExports(lib, e) == nullptr;
}

int32_t Write(const Exports &e, EvtLogContext *c, int32_t fennId, int32_t messageId, ...) {
  va_list args;
  va_start(args, messageId);
  const int32_t r = e.writeEvent2(c, fennId, 1, 1, messageId, args);
  va_end(args);
  return r;
}

int32_t LegacyWrite(const Exports &e, int32_t sourceCode, int32_t messageId, ...) {
  va_list args;
  va_start(args, messageId);
  const int32_t r = e.dbWrite(0, 0, sourceCode, 1, 1, messageId, 0, args);
  va_end(args);
  return r;
}

int Mode(const Exports &e) {
  EvtLogContext *c = nullptr;
  if (e.open2(&c, 100) != EDBERR_OK) return 2;
  const bool async = kelm::test::WriterOf(c) != nullptr;
  e.close(&c);
  return async ? 11 : 10;
}

int WriteEvents(const Exports &e, int count, const char *tag) {
  EvtLogContext *c = nullptr;
  if (e.open2(&c, 100) != EDBERR_OK) return 2;
  const std::u16string tag16 = kelm::Utf8ToUtf16(tag);
  int result = 0;
  for (int i = 0; i < count && result == 0; ++i) {
    const std::u16string number = kelm::Utf8ToUtf16(std::to_string(i));
    const int32_t r = Write(e, c, i, 901, tag16.c_str(), number.c_str());
    if (r != EDBERR_OK) {
      std::printf("write %d gave %d\n", i, r);
      result = 3;
    }
  }
  if (e.close(&c) != EDBERR_OK) result = 2;
  return result;
}

int Rounds(const Exports &e, int count) {
  const bool async = [&] {
    EvtLogContext *c = nullptr;
    if (e.open2(&c, 100) != EDBERR_OK) return false;
    const bool a = kelm::test::WriterOf(c) != nullptr;
    e.close(&c);
    return a;
  }();
  // One round first, so that whatever the system starts once is running.
  if (LegacyWrite(e, 245, 1, u"warm-up") != EDBERR_OK) return 3;
  e.dbClose();
  const size_t before = kelm::test::ThreadCount();
  size_t during = 0;
  for (int i = 0; i < count; ++i) {
    const std::u16string round = kelm::Utf8ToUtf16("round " + std::to_string(i));
    if (LegacyWrite(e, 245, 1, round.c_str()) != EDBERR_OK) return 3;
    if (i == 0) during = kelm::test::ThreadCount();
    if (e.dbClose() != EDBERR_OK) return 3;
  }
  const size_t after = kelm::test::ThreadCount();
  std::printf("threads before %zu, during the first round %zu, after %zu\n", before, during, after);
  if (async && during < before + 1) return 5;
  return after > before ? 4 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 1;
  Exports e{};
  if (!Bind(e)) return 2;
  const std::string command = argv[1];
  if (command == "mode") return Mode(e);
  if (command == "write" && argc == 4) return WriteEvents(e, std::atoi(argv[2]), argv[3]);
  if (command == "rounds" && argc == 3) return Rounds(e, std::atoi(argv[2]));
  return 1;
}
