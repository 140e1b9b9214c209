// What verify prints: the file's checks and the chain's report, as text
// for a person or as one JSON object for a console, and the exit status
// that goes with them.
#pragma once

#include <string>
#include <vector>

#include "chain/verify.h"

namespace kelmlog {

struct VerifyResult {
  std::string path;
  std::string version;
  std::string indexes;                       // "name on table, ..."; empty for none
  std::vector<std::string> integrityProblems;  // the engine's; empty when it found none
  bool keyGiven = false;
  kelm::chain::VerifyReport chain;
};

// "intact", "unsealed-tail", "tampered", "cannot-tell", or "damaged" for a
// file that the engine finds damaged.
std::string StateName(const VerifyResult &result);
int ExitStatusOf(const VerifyResult &result);

// The name of a finding's kind in both outputs ("changed", "removed", ...).
std::string FindingKindName(kelm::chain::FindingKind kind);

std::string VerifyText(const VerifyResult &result);
// One line: the JSON object with its line break.
std::string VerifyJson(const VerifyResult &result);

}  // namespace kelmlog
