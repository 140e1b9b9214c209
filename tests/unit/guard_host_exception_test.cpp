// An exception raised by a host's own code inside a guard (a C++ exception on
// POSIX, a structured exception like a Visual C++ throw on Windows) ends the
// innermost guard with its fault result, and the guard goes on working.
#include <gtest/gtest.h>

#include "platform/guarded.h"
#include "support/host_process.h"

namespace kelm {
namespace {

int32_t RaiseFromHost() { test::RaiseHostException(); }

TEST(GuardHostException, EndsTheInnermostGuard) {
  EXPECT_EQ(Guarded([] { return RaiseFromHost(); }), EDBERR_EXCEPTION_OCCURED);
  int32_t inner = 0;
  const int32_t outer = Guarded([&] {
    inner = Guarded([] { return RaiseFromHost(); });
    return 3;
  });
  EXPECT_EQ(inner, EDBERR_EXCEPTION_OCCURED);
  EXPECT_EQ(outer, 3);
  EXPECT_EQ(Guarded([] { return 0; }), 0);
}

}  // namespace
}  // namespace kelm
