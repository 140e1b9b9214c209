// Runs the body of an exported function under the fault guard: any C++
// exception and any processor fault inside it becomes EDBERR_EXCEPTION_OCCURED.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kelmevtlog.h"
#include "platform/guard.h"

namespace kelm {

template <class F>
int32_t Guarded(F &&body) {
  using Body = std::remove_reference_t<F>;
  auto trampoline = [](void *state) -> int32_t {
    try {
      return (*static_cast<Body *>(state))();
    } catch (...) {
      return EDBERR_EXCEPTION_OCCURED;
    }
  };
  return platform::RunGuarded(trampoline, const_cast<void *>(static_cast<const void *>(&body)),
                              EDBERR_EXCEPTION_OCCURED);
}

}  // namespace kelm
