// Makes the database of verify's measurement: EVENTS events of the bench
// through an asynchronous context of the installation's library, so that
// the library's writer stores, links and (with a key file beside the
// database) seals them as it does for a host.
//   kelm_bench_chained_log INSTALLATION DATABASE INI EVENTS
// Exit 0 when every event was queued and the context closed; 2 when the
// library cannot be loaded or opened, 3 when a write fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/library_driver.h"
#include "common/workload.h"
#include "platform/modules.h"

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  using namespace kelm::bench;
  if (argc != 5) {
    std::fprintf(stderr, "usage: kelm_bench_chained_log INSTALLATION DATABASE INI EVENTS\n");
    return 1;
  }
  const fs::path installation = argv[1], database = argv[2], ini = argv[3];
  const long events = std::atol(argv[4]);
  const fs::path library = installation / kelm::platform::SharedLibraryFileName(u"kelmevtlog");
  kelm::platform::ModuleHandle module = kelm::platform::OpenLibrary(library.u16string().c_str());
  LibraryExports exports{};
  if (!module || kelm::BindExports(module, exports)) return 2;
  int result = 0;
  {
    Context context(exports, true, database.u16string(), ini.u16string());
    if (!context.ok()) result = 2;
    for (long i = 0; result == 0 && i < events; ++i) {
      // A full queue refuses the event: wait for the writer's next batch.
      int tries = 0;
      while (WriteBenchEvent(exports, context.get()) != 0) {
        if (++tries > 1000) {
          result = 3;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (context.ok() && context.Close() != 0 && result == 0) result = 3;
  }
  kelm::platform::CloseLibrary(module);
  return result;
}
