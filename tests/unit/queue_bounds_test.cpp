// The writer's bound as the INI file's EVENTLOG section sets it: a number
// at least the minimum is taken, anything else gives the default.
#include "config/queue_bounds.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "support/temp_folder.h"

namespace kelm {
namespace {

// The bounds of the file's section as the settings refresh reads it.
QueueBounds ReadQueueBounds(const WChar *iniPath) {
  platform::IniSection section;
  if (!platform::IniReadSection(kRetentionSection, iniPath, section)) section.clear();
  return QueueBoundsOf(section);
}

TEST(QueueBounds, ANumberAtLeastTheMinimumIsTakenAnythingElseGivesTheDefault) {
  test::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::u16string ini = folder.File(u"kelmwin.ini");
  constexpr int32_t kEvents = kDefaultQueueBounds.maxEvents, kBytes = kDefaultQueueBounds.maxBytes;
  EXPECT_EQ(ReadQueueBounds(ini.c_str()).maxEvents, kEvents) << "no file";
  struct Case {
    const char *lines;
    QueueBounds expected;
  };
  const Case cases[] = {
      {"", {kEvents, kBytes}},
      {"MaxQueuedEvents=5000\r\nMaxQueuedBytes=2097152\r\n", {5000, 2097152}},
      {"maxqueuedevents = 0x200\r\n", {512, kBytes}},
      {"MaxQueuedEvents=100\r\nMaxQueuedBytes=1048576\r\n", {100, 1048576}},  // the minimums
      {"MaxQueuedEvents=99\r\nMaxQueuedBytes=1048575\r\n", {kEvents, kBytes}},
      {"MaxQueuedEvents=0\r\nMaxQueuedBytes=-1\r\n", {kEvents, kBytes}},
      {"MaxQueuedEvents=many\r\nMaxQueuedBytes=\r\n", {kEvents, kBytes}},
      {"MaxQueuedEvents= 2000 events\r\n", {2000, kBytes}},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(folder.Write(u"kelmwin.ini",
                             std::string("[Other]\r\nMaxQueuedEvents=777\r\n[EVENTLOG]\r\n") + c.lines));
    const QueueBounds read = ReadQueueBounds(ini.c_str());
    EXPECT_EQ(read.maxEvents, c.expected.maxEvents) << c.lines;
    EXPECT_EQ(read.maxBytes, c.expected.maxBytes) << c.lines;
  }
}

}  // namespace
}  // namespace kelm
