// An exception raised by a host's own code inside a guard (C++ throws on
// POSIX; on Windows structured exceptions: one of a code of the host's own,
// and a Visual C++ throw) ends the innermost guard with its fault result,
// and the guard goes on working.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/guarded.h"
#include "support/host_process.h"

namespace kelm {
namespace {

TEST(GuardHostException, EndsTheInnermostGuard) {
  for (const test::HostException &e : test::HostExceptions()) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(Guarded([&] { return e.raise(), 0; }), EDBERR_EXCEPTION_OCCURED);
    int32_t inner = 0;
    const int32_t outer = Guarded([&] {
      inner = Guarded([&] { return e.raise(), 0; });
      return 3;
    });
    EXPECT_EQ(inner, EDBERR_EXCEPTION_OCCURED);
    EXPECT_EQ(outer, 3);
    EXPECT_EQ(Guarded([] { return 0; }), 0);
  }
}

int32_t FaultByBadAddress(void *) {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int *>(address) = 1;
  return 0;
}

// A guard around the host's code: a fault that the host handles itself is
// the host's (the guard's body goes on and returns); one that nobody
// handles ends the guard.
TEST(GuardHostException, AFaultThatTheHostHandlesStaysTheHosts) {
  EXPECT_EQ(platform::RunHostGuarded(FaultByBadAddress, nullptr, 9), 9);
  if (!test::ProbeUnmappedAddress()) GTEST_SKIP() << "POSIX: signals have no handlers per frame";
  std::optional<bool> probed;
  auto probe = [](void *out) -> int32_t {
    *static_cast<std::optional<bool> *>(out) = test::ProbeUnmappedAddress();
    return 5;
  };
  EXPECT_EQ(platform::RunHostGuarded(probe, &probed, 9), 5);
  EXPECT_EQ(probed, std::optional<bool>(true));
  // Inside it, the library's own guards still take every fault.
  auto nested = [](void *) -> int32_t { return Guarded([] { return FaultByBadAddress(nullptr); }); };
  EXPECT_EQ(platform::RunHostGuarded(nested, nullptr, 9), EDBERR_EXCEPTION_OCCURED);
}

}  // namespace
}  // namespace kelm
