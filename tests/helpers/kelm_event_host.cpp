// A host program of the event log for the API tests. It loads the library
// that lies beside it, as the suite's programs do; the tests copy it under the
// names that decide the writing mode (kelmscan.exe writes asynchronously).
//   kelm_event_host mode              exit 10 synchronous, 11 asynchronous
//   kelm_event_host write COUNT TAG   COUNT events of message 901 with the
//                                     parameters TAG and the event's number
//   kelm_event_host remove IDS        "remove events:IDS" (as "12;15;"),
//                                     as kelmlog's remove gives it
//   kelm_event_host rounds COUNT      COUNT rounds of EvtDB_WriteEventW and
//                                     EvtDB_CloseW; fails when a thread stays
//   kelm_event_host unload open|closed TAG [GOON]
//                                     one event TAG, the context closed or
//                                     left open, the library unloaded; then
//                                     (once the file GOON exists, at most
//                                     120 s) a fault of the host's own, for
//                                     its own handler (exit 6 when that did
//                                     not see it)
// Other exits: 1 usage, 2 library or open failed, 3 a write failed, 4 a
// thread stayed behind, 5 an asynchronous host saw no writer thread.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "api/export_table.h"
#include "kelmevtlog.h"
#include "platform/modules.h"
#include "support/context_inspection.h"
#include "support/host_process.h"

namespace {

// The exports, from the hosts' binder, and the library they come from.
struct Exports : kelm::ExportTable {
  kelm::platform::ModuleHandle library = nullptr;
};

// The library beside the program, through the hosts' binder.
bool Bind(Exports &e) {
  std::u16string drive, dir;
  kelm::platform::SplitDriveDir(kelm::platform::ModuleFilePath(nullptr).c_str(), drive, dir);
  const std::u16string path = drive + dir + kelm::platform::SharedLibraryFileName(u"kelmevtlog");
  kelm::platform::ModuleHandle lib = kelm::platform::OpenLibrary(path.c_str());
  if (!lib) return false;  // stays loaded until the process ends, or "unload"
  e.library = lib;
  return kelm::BindExports(lib, e) == nullptr;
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

int RemoveEvents(const Exports &e, const char *ids) {
  EvtLogContext *c = nullptr;
  if (e.open2(&c, 100) != EDBERR_OK) return 2;
  const std::u16string query = u"remove events:" + kelm::Utf8ToUtf16(ids);
  const int32_t r = e.execSql(c, reinterpret_cast<const KELM_WCHAR *>(query.c_str()), nullptr, nullptr);
  if (e.close(&c) != EDBERR_OK) return 2;
  return r == EDBERR_OK ? 0 : 3;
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

// Waits until the file exists; false after 120 s.
bool WaitForFile(const char *path) {
  for (int i = 0; i < 1200; ++i) {
    if (std::FILE *f = std::fopen(path, "rb")) {
      std::fclose(f);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The library is used from a thread of the host's that has ended before the
// unload, as a plug-in host does. Meanwhile (until the test has seen the
// event stored, with the context left open) the library, unloaded by the
// host, is still there for its writer.
EvtLogContext *keptOpen = nullptr;  // the host keeps its handle

int Unload(const Exports &e, bool keepOpen, const char *tag, const char *goOn) {
  kelm::test::InstallHostFaultHandler();
  int result = 0;
  std::thread([&] {
    EvtLogContext *&c = keptOpen;
    if (e.open2(&c, 100) != EDBERR_OK) result = 2;
    else if (Write(e, c, 0, 901, kelm::Utf8ToUtf16(tag).c_str(), u"1") != EDBERR_OK) result = 3;
    else if (!keepOpen && e.close(&c) != EDBERR_OK) result = 2;
  }).join();
  if (result != 0) return result;
  kelm::platform::CloseLibrary(e.library);
  if (goOn && !WaitForFile(goOn)) return 7;
  return kelm::test::RaiseHostFault() ? 0 : 6;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 1;
  Exports e{};
  if (!Bind(e)) return 2;
  const std::string command = argv[1];
  if (command == "mode") return Mode(e);
  if (command == "write" && argc == 4) return WriteEvents(e, std::atoi(argv[2]), argv[3]);
  if (command == "remove" && argc == 3) return RemoveEvents(e, argv[2]);
  if (command == "rounds" && argc == 3) return Rounds(e, std::atoi(argv[2]));
  if (command == "unload" && (argc == 4 || argc == 5))
    return Unload(e, std::strcmp(argv[2], "open") == 0, argv[3], argc == 5 ? argv[4] : nullptr);
  return 1;
}
