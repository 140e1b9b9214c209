// The fixed messages of the result codes.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "db/outcome.h"
#include "kelmevtlog.h"

namespace kelm {

// The highest result code of the public header; the codes run from
// EDBERR_OK (0) to it without a gap.
constexpr int32_t kLastResultCode = EDBERR_NOWRITEACCESSTODB;

// The result code that a caller of the exports receives for an outcome of the
// layers below.
int32_t ResultCodeOf(Outcome outcome);

// The message of a result code, or null for EDBERR_OK, EDBERR_UNSPECIFIED and
// unknown codes.
const WChar *ResultMessage(int32_t code);

}  // namespace kelm
