// The fixed messages of the result codes.
#pragma once

#include <cstdint>

#include "common/text.h"

namespace kelm {

// The message of a result code, or null for 0, 2 and unknown codes.
const WChar *ResultMessage(int32_t code);

}  // namespace kelm
