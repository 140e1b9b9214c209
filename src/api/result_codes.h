// The fixed messages of the result codes.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "kelmevtlog.h"

namespace kelm {

// The highest result code of the public header; the codes run from
// EDBERR_OK (0) to it without a gap.
constexpr int32_t kLastResultCode = EDBERR_NOWRITEACCESSTODB;

// The message of a result code, or null for EDBERR_OK, EDBERR_UNSPECIFIED and
// unknown codes.
const WChar *ResultMessage(int32_t code);

}  // namespace kelm
