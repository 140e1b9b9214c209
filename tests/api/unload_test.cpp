// A host that unloads the library (dlclose, FreeLibrary): with its contexts
// closed, or with an asynchronous one left open. The host goes on, its own
// fault handler works as before the library came, and every event the
// library accepted is stored.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "event_log.h"
#include "host_programs.h"

namespace kelm::test {
namespace {

class Unload : public EventLogTest {
 protected:
  bool Stored(const std::u16string &tag) {
    EvtLogContext *reader = nullptr;
    if (api.open3(&reader, 100, 0) != EDBERR_OK) return false;
    bool found = false;
    for (const StoredEvent &e : Events(reader)) found = found || e.params.at(0) == tag;
    api.close(&reader);
    return found;
  }
};

TEST_F(Unload, TheHostGoesOnAndWhatWasAcceptedIsStored) {
  struct Case {
    const char16_t *host;  // kelmscan.exe writes asynchronously
    const char *context;
  };
  const Case cases[] = {{u"kelmhost.exe", "closed"}, {u"kelmscan.exe", "closed"}, {u"kelmscan.exe", "open"}};
  for (const Case &c : cases) {
    const std::string tag = Utf16ToUtf8(c.host) + "-" + c.context;
    SCOPED_TRACE(tag);
    // With the context left open the host waits, the library unloaded by it,
    // until the writer's batch is seen stored (at most a minute).
    const std::u16string goOn = folder.File(u"go-on");
    ChildProcess host(StageHost(folder, c.host), {"unload", c.context, tag, Utf16ToUtf8(goOn)});
    ASSERT_TRUE(host.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Stored(Utf8ToUtf16(tag)) && std::chrono::steady_clock::now() < deadline && !host.WaitFor(0))
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::ofstream(std::filesystem::path(goOn)) << "go on";
    EXPECT_EQ(host.Wait(), 0) << "-1: the host died of a signal; 6: its own fault handler did not see its fault";
    EXPECT_TRUE(Stored(Utf8ToUtf16(tag)));
    std::filesystem::remove(std::filesystem::path(goOn));
  }
}

}  // namespace
}  // namespace kelm::test
