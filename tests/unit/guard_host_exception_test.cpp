// An exception raised by a host's own code inside a guard (a C++ exception on
// POSIX, a structured exception like a Visual C++ throw on Windows) ends the
// innermost guard with its fault result, and the guard goes on working.
#include <gtest/gtest.h>

#include "common/guarded.h"
#include "support/host_process.h"

namespace kelm {
namespace {

int32_t RaiseFromHost(void *) { test::RaiseHostException(); }

TEST(GuardHostException, EndsTheInnermostGuard) {
  EXPECT_EQ(platform::RunGuarded(RaiseFromHost, nullptr, 5), 5);
  int32_t inner = 0;
  const int32_t outer = Guarded([&] {
    inner = platform::RunGuarded(RaiseFromHost, nullptr, 7);
    return 3;
  });
  EXPECT_EQ(inner, 7);
  EXPECT_EQ(outer, 3);
  EXPECT_EQ(Guarded([] { return 0; }), 0);
}

}  // namespace
}  // namespace kelm
