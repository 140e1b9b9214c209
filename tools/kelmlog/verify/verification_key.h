// The verification key that verify takes: the first key of the seals, as
// seal init printed it (64 hexadecimal digits), given on the command line
// or in a file of the operator's.
#pragma once

#include "kelmlog/verify/verify_command.h"
#include "platform/crypto.h"

namespace kelmlog {

// Reads the key of --key or --key-file into key; false when neither was
// given. A --key-file may hold the key alone or among other words (seal
// init's output kept whole): its one run of 64 hexadecimal digits counts.
// Throws Failure: kExitUsage for a --key that is no key, kExitNoDatabase for
// a --key-file that names no file, kExitDataError for a file that holds no
// key or more than one.
bool ReadVerificationKey(const VerifyOptions &options, kelm::platform::Digest &key);

}  // namespace kelmlog
