// kelmlog seal init: the setup of the seals of a database. It makes the
// first key, prints it once as the verification key for the operator to
// keep elsewhere, and leaves on the machine only the key of the next seal
// (the key file beside the database); every library process that writes
// the database seals its chain from then on.
#pragma once

#include <string>

#include "kelmlog/host/host.h"

namespace kelmlog {

struct SealOptions {
  bool force = false;  // a new key even where the database is sealed already
};

int RunSealInit(const GlobalOptions &global, const SealOptions &options);

}  // namespace kelmlog
