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


int RunVerify(const GlobalOptions &global, const VerifyOptions &options);

}  // namespace kelmlog
