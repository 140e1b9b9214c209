#include "api/result_codes.h"

#include <iterator>

#include "api/api_text.h"

namespace kelm {

int32_t ResultCodeOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk:
      return EDBERR_OK;
    // Nothing was decided about a file that another connection held, and a
    // full queue may have room a moment later.
    case Outcome::kBusy:
    case Outcome::kQueueFull:
      return EDBERR_FAILED;
    case Outcome::kNoWriter:
      return EDBERR_NOTINITED;
    case Outcome::kEnterFailed:
      return EDBERR_ENTERDB_FAILED;
    // A file that could not be made usable answers as a failed version check.
    case Outcome::kNotUsable:
      return EDBERR_VERSIONCHECK_FAILED;
    case Outcome::kSourceFailed:
      return EDBERR_GETSOURCEID_FAILED;
    case Outcome::kTypeFailed:
      return EDBERR_GETTYPEID_FAILED;
    case Outcome::kEventFailed:
      return EDBERR_INSERTEVENT_FAILED;
    case Outcome::kParamFailed:
      return EDBERR_INSERTPARAM_FAILED;
    case Outcome::kLimitsFailed:
      return EDBERR_CHECKLIMITSFAILED;
    case Outcome::kWrongParams:
      return EDBERR_WRONG_PARAMS;
    case Outcome::kSettingsUnread:
      return EDBERR_LOADDATAFROMKELMWININI;
    case Outcome::kNoTemplate:
      return EDBERR_LOADSTRINGFAILED;
    // No code of its own: a transaction's begin or commit, memory, a
    // statement's own failure, the formatter.
    case Outcome::kEngineFailed:
    case Outcome::kNoMemory:
    case Outcome::kNotConverted:
    case Outcome::kNoConnection:
    case Outcome::kBeginFailed:
    case Outcome::kCommitFailed:
    case Outcome::kNotFormatted:
      break;
  }
  return EDBERR_UNSPECIFIED;
}

const WChar *ResultMessage(int32_t code) {
  // The position is the code, so the null entries must stay: dropping the one for 2 would give
  // code 3 the text of 4.
  static const WChar *const kMessages[] = {
      nullptr,                                     // 0 EDBERR_OK
      u"Not initialized.",                         // 1 EDBERR_NOTINITED
      nullptr,                                     // 2 EDBERR_UNSPECIFIED
      u"Database is busy.",                        // 3 EDBERR_FAILED
      u"Enter database failed.",                   // 4 EDBERR_ENTERDB_FAILED
      u"Getting the source id failed.",            // 5 EDBERR_GETSOURCEID_FAILED
      u"Getting the type id failed.",              // 6 EDBERR_GETTYPEID_FAILED
      u"Inserting event failed.",                  // 7 EDBERR_INSERTEVENT_FAILED
      u"Inserting parameter failed.",              // 8 EDBERR_INSERTPARAM_FAILED
      u"Versioncheck failed.",                     // 9 EDBERR_VERSIONCHECK_FAILED
      u"Creating tables failed.",                  // 10 EDBERR_CREATETABLES_FAILED
      u"Exception occured.",                       // 11 EDBERR_EXCEPTION_OCCURED
      u"Functions not found.",                     // 12 EDBERR_FUNCTIONSNOTFOUND
      u"Modul already initialized.",               // 13 EDBERR_ALREADYINITED
      u"SQLite3.dll not found.",                   // 14 EDBERR_DBLIBNOTFOUND
      u"Function is not supported.",               // 15 EDBERR_NOT_SUPPORTED
      u"Invalid parameteres submitted.",           // 16 EDBERR_WRONG_PARAMS
      u"Unable to load data from txtres.dll.",     // 17 EDBERR_LOADDATAFROMTXTRES
      u"Unable to load data from kelmwin.ini.",    // 18 EDBERR_LOADDATAFROMKELMWININI
      u"Unable to load string from resource dll.", // 19 EDBERR_LOADSTRINGFAILED
      u"Unable to check the limitations.",         // 20 EDBERR_CHECKLIMITSFAILED
      u"No write access to database.",             // 21 EDBERR_NOWRITEACCESSTODB
  };
  // Compares the count only (22 entries, 21 + 1); two swapped messages would still compile.
  static_assert(std::size(kMessages) == kLastResultCode + 1, "one entry for every result code");
  // Both ends are checked before indexing: -1 and 22 give null.
  if (code < 0 || code > kLastResultCode) return nullptr;
  return kMessages[code];
}

}  // namespace kelm

extern "C" KELM_API int32_t KELM_CALL KelmEvtLog_GetErrMsgText(int32_t code, KELM_WCHAR *buffer,
                                                              int32_t size) {
  const kelm::WChar *message = kelm::ResultMessage(code);
  // A size below 1 must stop here, since -1 cast to size_t would become a huge length. The buffer
  // is left untouched on 0.
  if (!message || !buffer || size < 1) return 0;
  kelm::WCopyField(kelm::FromApi(buffer), static_cast<size_t>(size), message);
  return 1;
}
