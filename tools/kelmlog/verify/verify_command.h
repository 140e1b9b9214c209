// kelmlog verify: the engine's integrity check and the schema, then the
// chain of events and, with the verification key, its seals; prints what
// it finds and ends with a status that says the state of the log.
#pragma once

#include <string>

#include "kelmlog/host/host.h"
#include "kelmlog/program/errors.h"

namespace kelmlog {

struct VerifyOptions {
  std::string key;      // --key: the verification key in hexadecimal
  std::string keyFile;  // --key-file: a file holding it
  bool json = false;    // --json: one JSON object instead of the text
};

// The exit statuses of the states of a log; a file that the engine finds
// damaged ends with kExitDataError, as before anything of the chain is
// looked at.
constexpr int kExitIntact = 0;
constexpr int kExitUnsealedTail = 80;  // intact, but the newest records are not sealed yet
constexpr int kExitTampered = 81;
constexpr int kExitCannotTell = 82;
static_assert(kExitUnsealedTail > kExitIoError, "verify's states lie above kelmlog's other statuses");

// verify's help footer: its exit statuses.
std::string VerifyFooter();

int RunVerify(const GlobalOptions &global, const VerifyOptions &options);

}  // namespace kelmlog
