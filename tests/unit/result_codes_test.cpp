// The result code that each outcome of the layers below the exports gives
// their caller.
#include "api/result_codes.h"

#include <gtest/gtest.h>

#include <iterator>

namespace kelm {
namespace {

// Pairs an outcome with the code expected for it. Codes repeat, as kBusy and kQueueFull both give
// EDBERR_FAILED, so a row is identified by its outcome and not by its code.
struct OutcomeCode {
  Outcome outcome;
  int32_t code;
};

// In the order of the enumeration, one row for each outcome.
constexpr OutcomeCode kCodes[] = {
    {Outcome::kOk, EDBERR_OK},
    {Outcome::kBusy, EDBERR_FAILED},
    {Outcome::kEngineFailed, EDBERR_UNSPECIFIED},
    {Outcome::kNoMemory, EDBERR_UNSPECIFIED},
    {Outcome::kNotConverted, EDBERR_UNSPECIFIED},
    {Outcome::kNoConnection, EDBERR_UNSPECIFIED},
    {Outcome::kEnterFailed, EDBERR_ENTERDB_FAILED},
    {Outcome::kNotUsable, EDBERR_VERSIONCHECK_FAILED},
    {Outcome::kSourceFailed, EDBERR_GETSOURCEID_FAILED},
    {Outcome::kTypeFailed, EDBERR_GETTYPEID_FAILED},
    {Outcome::kEventFailed, EDBERR_INSERTEVENT_FAILED},
    {Outcome::kParamFailed, EDBERR_INSERTPARAM_FAILED},
    {Outcome::kBeginFailed, EDBERR_UNSPECIFIED},
    {Outcome::kCommitFailed, EDBERR_UNSPECIFIED},
    {Outcome::kLimitsFailed, EDBERR_CHECKLIMITSFAILED},
    {Outcome::kWrongParams, EDBERR_WRONG_PARAMS},
    {Outcome::kNoWriter, EDBERR_NOTINITED},
    {Outcome::kQueueFull, EDBERR_FAILED},
    {Outcome::kSettingsUnread, EDBERR_LOADDATAFROMKELMWININI},
    {Outcome::kNoTemplate, EDBERR_LOADSTRINGFAILED},
    {Outcome::kNotFormatted, EDBERR_UNSPECIFIED},
};

TEST(ResultCodes, EachOutcomeGivesItsResultCode) {
  // Holds only while kNotFormatted is the last enumerator: its value 20 plus 1 matches the 21
  // rows. An outcome added after it must be named here and get a row.
  static_assert(static_cast<size_t>(Outcome::kNotFormatted) + 1 == std::size(kCodes),
                "a row for every outcome");
  for (size_t i = 0; i < std::size(kCodes); ++i) {
    SCOPED_TRACE(i);
    // Ties each row to its enumerator's value, so a swapped or doubled row fails even where the
    // codes agree, as for kNoMemory (3) and kNotConverted (4).
    EXPECT_EQ(static_cast<size_t>(kCodes[i].outcome), i);
    EXPECT_EQ(ResultCodeOf(kCodes[i].outcome), kCodes[i].code);
  }
}

}  // namespace
}  // namespace kelm
