// The placeholder lists kept per context: each message analysed once per
// module, the same lists as a fresh analysis, bounded by its slots, nothing
// kept of a failure, and a released module forgotten.
#include "write/placeholder_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/fail_points.h"
#include "platform/strings.h"
#include "support/string_module.h"

namespace kelm {
namespace {

// A loader whose module is any non-null address: message n has the list
// "<module tag>:<n>|", messages divisible by 5 are missing. Counts its calls.
struct FakeModules {
  static bool Load(platform::StringModule module, int32_t messageId, WChar *out, size_t capacity) {
    ++calls[messageId];
    if (messageId % 5 == 0) return false;
    WFormat(out, capacity, u"%d:%d|", static_cast<int32_t>(reinterpret_cast<intptr_t>(module)), messageId);
    return true;
  }
  static std::u16string Expected(intptr_t module, int32_t messageId) {
    return Utf8ToUtf16(std::to_string(module) + ":" + std::to_string(messageId) + "|");
  }
  static std::map<int32_t, int> calls;
};
std::map<int32_t, int> FakeModules::calls;

platform::StringModule Module(intptr_t tag) { return reinterpret_cast<platform::StringModule>(tag); }

class PlaceholderCacheCase : public ::testing::Test {
 protected:
  void SetUp() override { FakeModules::calls.clear(); }
  void TearDown() override { platform::ArmFailPoint(platform::FailPoint::Allocation, 0); }

  std::u16string Find(intptr_t module, int32_t messageId) {
    WChar scratch[kPlaceholderListChars];
    const WChar *list = cache_.Find(Module(module), messageId, scratch);
    return list ? std::u16string(list) : std::u16string(u"<none>");
  }

  PlaceholderCache cache_{FakeModules::Load};
};

TEST_F(PlaceholderCacheCase, AnalysesEachMessageOnceAndAnswersAsTheLoaderDid) {
  for (int round = 0; round < 3; ++round)
    for (int32_t id : {1, 2, 3, 4, 6, 254}) EXPECT_EQ(Find(7, id), FakeModules::Expected(7, id)) << id;
  for (int32_t id : {1, 2, 3, 4, 6, 254}) EXPECT_EQ(FakeModules::calls[id], 1) << id;
}

TEST_F(PlaceholderCacheCase, MessagesThatShareASlotReplaceEachOtherAndStayRight) {
  const auto kSlots = static_cast<int32_t>(PlaceholderCache::kSlots);
  const int32_t a = 2, b = 2 + kSlots, c = 2 + 2 * kSlots;
  for (int round = 0; round < 2; ++round)
    for (int32_t id : {a, b, c}) EXPECT_EQ(Find(7, id), FakeModules::Expected(7, id)) << id;
  EXPECT_EQ(FakeModules::calls[a], 2);
  EXPECT_EQ(Find(7, c), FakeModules::Expected(7, c));
  EXPECT_EQ(FakeModules::calls[c], 2) << "the last one found stays";
}

TEST_F(PlaceholderCacheCase, KeepsNothingOfAFailureOrOfNoModule) {
  EXPECT_EQ(Find(7, 10), u"<none>");
  EXPECT_EQ(Find(7, 10), u"<none>");
  EXPECT_EQ(FakeModules::calls[10], 2);
  EXPECT_EQ(Find(0, 1), u"<none>");
  EXPECT_EQ(FakeModules::calls[1], 0) << "no module, no load";
}

TEST_F(PlaceholderCacheCase, AnotherModuleOrAClearStartsAfresh) {
  EXPECT_EQ(Find(7, 1), FakeModules::Expected(7, 1));
  EXPECT_EQ(Find(8, 1), FakeModules::Expected(8, 1));
  EXPECT_EQ(Find(8, 1), FakeModules::Expected(8, 1));
  EXPECT_EQ(FakeModules::calls[1], 2);
  cache_.Clear();  // module 8 released; a new one may get its address
  EXPECT_EQ(Find(8, 1), FakeModules::Expected(8, 1));
  EXPECT_EQ(FakeModules::calls[1], 3);
}

TEST_F(PlaceholderCacheCase, WithoutMemoryToKeepAListItStillAnswers) {
  platform::ArmFailPoint(platform::FailPoint::Allocation, 1);
  EXPECT_EQ(Find(7, 2), FakeModules::Expected(7, 2));
  platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
  EXPECT_EQ(Find(7, 2), FakeModules::Expected(7, 2));
  EXPECT_EQ(Find(7, 2), FakeModules::Expected(7, 2));
  EXPECT_EQ(FakeModules::calls[2], 2) << "kept from the second call on";
}

// On a module of tests/data: the same lists and results as GetPlaceholderList,
// the second time from the cache.
TEST(PlaceholderCacheOfAModule, GivesWhatGetPlaceholderListGives) {
  const platform::StringModule module =
      platform::LoadStringModule((test::TestDataModuleDir() + u"placeholdermsg.dll").c_str(), false);
  ASSERT_NE(module, nullptr);
  PlaceholderCache cache;
  for (int round = 0; round < 2; ++round) {
    for (int32_t id = 1; id <= 24; ++id) {
      SCOPED_TRACE(id);
      WChar direct[kPlaceholderListChars] = {};
      const bool found = GetPlaceholderList(module, id, direct, kPlaceholderListChars);
      WChar scratch[kPlaceholderListChars];
      const WChar *cached = cache.Find(module, id, scratch);
      EXPECT_EQ(cached != nullptr, found);
      if (cached) {
        EXPECT_EQ(std::u16string(cached), std::u16string(direct));
      }
    }
  }
  cache.Clear();
  platform::FreeStringModule(module);
}

}  // namespace
}  // namespace kelm
