// The keys of the seals. The first key k_0 is made at setup and given to
// the operator, never stored; each seal n is made with k_n, and
// k_{n+1} = SHA-256("kelmevtlog-seal-evolve" || k_n) replaces it, so whoever
// takes the machine later holds only the key of the next seal and cannot
// make one for what came before. The key file beside the database holds the
// next seal's number and key.
#pragma once

#include <cstdint>
#include <string>

#include "common/text.h"
#include "platform/crypto.h"

namespace kelm::chain {

using platform::Digest;

// The key of the next seal, as the key file holds it.
struct SealKey {
  int64_t number;   // the number of the next seal, from 1
  Digest key;       // k_number
  std::string id;   // names k_0 without giving it away (16 hex digits)
};

// Erases the key when it goes.
class SealKeyHolder {
 public:
  SealKeyHolder() = default;
  ~SealKeyHolder() { platform::EraseSecret(key.key.data(), key.key.size()); }
  SealKeyHolder(const SealKeyHolder &) = delete;
  SealKeyHolder &operator=(const SealKeyHolder &) = delete;
  SealKey key{0, {}, {}};
};

// The key file of a database: its path with "-sealkey" added.
std::u16string SealKeyPath(const WChar *dbPath);

// k_{n+1} from k_n; false without the system's hash.
[[nodiscard]] bool EvolveKey(const Digest &key, Digest &next);
// k_n from k_0 (n evolutions).
[[nodiscard]] bool DeriveKey(const Digest &first, int64_t n, Digest &key);
// The id of a first key.
[[nodiscard]] bool KeyId(const Digest &first, std::string &id);

// The MAC of seal n: HMAC-SHA-256 under k_n of the head link, the seal's
// number and its time (each 8 bytes, big-endian).
[[nodiscard]] bool SealMac(const Digest &key, const Digest &head, int64_t number, int64_t time, Digest &mac);

// The key file's text, and back (false for a file that is not one).
std::string KeyFileText(const SealKey &key);
[[nodiscard]] bool ParseKeyFile(const std::string &text, SealKey &key);

// Reads the key file; false when there is none or it is not one.
[[nodiscard]] bool ReadSealKey(const WChar *dbPath, SealKey &key);
// Writes the key file in one step (a new file, flushed, renamed over the
// old one), readable only by those who may write the database.
[[nodiscard]] bool WriteSealKey(const WChar *dbPath, const SealKey &key);

// Setup: a random k_0, given back (hex) with its id, and the key file with
// k_1 and the number 1. The database file must exist. The outcome names why
// it did not happen.
enum class SealInitResult { kDone, kKeyFileExists, kNoDatabase, kNoCrypto, kNotWritten };
SealInitResult InitSealKey(const WChar *dbPath, bool replace, std::string *firstKeyHex, std::string *keyId);

}  // namespace kelm::chain
