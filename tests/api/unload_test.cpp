// A host that unloads the library (dlclose, FreeLibrary): with its contexts
// closed, or with an asynchronous one left open. The host goes on, its own
// fault handler works as before the library came, and every event the
// library accepted is stored.
#include <gtest/gtest.h>

#include "event_log.h"
#include "host_programs.h"

namespace kelm::test {
namespace {

using Unload = EventLogTest;

TEST_F(Unload, TheHostGoesOnAndWhatWasAcceptedIsStored) {
  struct Case {
    const char16_t *host;  // kelmscan.exe writes asynchronously
    const char *context;
  };
  const Case cases[] = {{u"kelmhost.exe", "closed"}, {u"kelmscan.exe", "closed"}, {u"kelmscan.exe", "open"}};
  std::vector<std::u16string> expected;
  for (const Case &c : cases) {
    const std::string tag = Utf16ToUtf8(c.host) + "-" + c.context;
    SCOPED_TRACE(tag);
    const std::u16string host = StageHost(folder, c.host);
    EXPECT_EQ(RunProgram(host, {"unload", c.context, tag}), 0)
        << "-1: the host died of a signal; 6: its own fault handler did not see its fault";
    expected.push_back(Utf8ToUtf16(tag));
  }
  EvtLogContext *reader = Open(100);
  std::vector<std::u16string> stored;
  for (const StoredEvent &e : Events(reader)) stored.push_back(e.params.at(0));
  EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace kelm::test
