/*
 * Creates, advances, stores and reads the key used for seals, and computes a seal's MAC.
 * InitSealKey draws the first key, hands it out as hex and stores only its successor; ReadSealKey
 * and WriteSealKey move a SealKey between memory and the key file through ParseKeyFile and
 * KeyFileText. EvolveKey goes one way, while DeriveKey repeats it from the first key to reach the
 * key of any later seal. The number and the key in a SealKey belong together and must advance
 * together.
 */
#include "chain/seal_key.h"

#include <cstring>

#include "chain/record.h"
#include "platform/files.h"

namespace kelm::chain {
namespace {

// Two labels keep the hashes of one key apart, so the id, which is stored in clear, reveals no
// bytes of the next key. Changing this one would make DeriveKey miss the keys of existing seals.
constexpr char kEvolveLabel[] = "kelmevtlog-seal-evolve";
constexpr char kIdLabel[] = "kelmevtlog-seal-id";
constexpr char kKeyFileHeader[] = "kelmevtlog seal key 1\n";
constexpr size_t kKeyFileMaxBytes = 4096;

void PutBigEndian(std::string &out, uint64_t v) {
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// SHA-256 of a label and a key, the message erased afterwards.
bool LabelledHash(const char *label, const Digest &key, Digest &out) {
  // The key is copied into the message before hashing, so `out` may be the same object as `key`;
  // DeriveKey relies on that.
  std::string message(label);
  message.append(reinterpret_cast<const char *>(key.data()), key.size());
  const bool hashed = platform::Sha256(message.data(), message.size(), out);
  platform::EraseSecret(message.data(), message.size());
  return hashed;
}

// The text after "name " on its own line, up to the line's end.
bool Line(const std::string &text, const char *name, std::string &value) {
  // The newline in front ties the name to the start of a line. A value whose line has no closing
  // newline is refused, so a file cut off inside its last line does not parse.
  const std::string prefix = std::string("\n") + name + " ";
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return false;
  const size_t from = at + prefix.size();
  const size_t end = text.find('\n', from);
  if (end == std::string::npos) return false;
  value = text.substr(from, end - from);
  return true;
}

}  // namespace

std::u16string SealKeyPath(const WChar *dbPath) { return std::u16string(dbPath ? dbPath : u"") + u"-sealkey"; }

bool EvolveKey(const Digest &key, Digest &next) { return LabelledHash(kEvolveLabel, key, next); }

bool DeriveKey(const Digest &first, int64_t n, Digest &key) {
  // With n = 0 the result is the first key itself; n = 3 hashes three times. After a failure `key`
  // holds an intermediate value and must not be used.
  key = first;
  for (int64_t i = 0; i < n; ++i)
    if (!EvolveKey(key, key)) return false;
  return true;
}

bool KeyId(const Digest &first, std::string &id) {
  Digest d;
  if (!LabelledHash(kIdLabel, first, d)) return false;
  // 8 of the digest's bytes give 16 hex digits, the length ParseKeyFile insists on.
  id = Hex(d.data(), 8);
  return true;
}

bool SealMac(const Digest &key, const Digest &head, int64_t number, int64_t time, Digest &mac) {
  // Each part has a fixed width (32, 8 and 8 bytes), so no separators are needed. Whoever checks a
  // seal must supply the same number and time.
  std::string message(reinterpret_cast<const char *>(head.data()), head.size());
  PutBigEndian(message, static_cast<uint64_t>(number));
  PutBigEndian(message, static_cast<uint64_t>(time));
  return platform::HmacSha256(key.data(), key.size(), message.data(), message.size(), mac);
}

std::string KeyFileText(const SealKey &key) {
  return std::string(kKeyFileHeader) + "id " + key.id + "\nnext " + std::to_string(key.number) + "\nkey " +
         Hex(key.key) + "\n";
}

bool ParseKeyFile(const std::string &text, SealKey &key) {
  if (text.compare(0, std::strlen(kKeyFileHeader), kKeyFileHeader) != 0) return false;
  // Line looks for a newline before each name, and the header's own was cut off with it, so one is
  // put back for the first line.
  const std::string lines = "\n" + text.substr(std::strlen(kKeyFileHeader));
  std::string id, next, hex;
  int64_t number = 0;
  // Number and id are assigned only after every check passes, but FromHex writes straight into
  // key.key, so a refused file can leave that part changed. Numbers start at 1 because k_0 is
  // never in the file.
  if (!Line(lines, "id", id) || !Line(lines, "next", next) || !Line(lines, "key", hex) || id.size() != 16 ||
      !ParsePlainInteger64(std::u16string(next.begin(), next.end()), &number) || number < 1 ||
      !FromHex(hex, key.key.data(), key.key.size()))
    return false;
  key.number = number;
  key.id = id;
  platform::EraseSecret(hex.data(), hex.size());
  return true;
}

bool ReadSealKey(const WChar *dbPath, SealKey &key) {
  const std::u16string path = SealKeyPath(dbPath);
  std::string text;
  if (!platform::ReadWholeFile(path.c_str(), text, kKeyFileMaxBytes)) return false;
  const bool parsed = ParseKeyFile(text, key);
  // The file's text contains the key in hex, so it is erased whether or not it parsed.
  platform::EraseSecret(text.data(), text.size());
  return parsed;
}

bool WriteSealKey(const WChar *dbPath, const SealKey &key) {
  const std::u16string path = SealKeyPath(dbPath);
  std::string text = KeyFileText(key);
  const bool written = platform::ReplaceSecretFileContent(path.c_str(), text, dbPath);
  platform::EraseSecret(text.data(), text.size());
  return written;
}

SealInitResult InitSealKey(const WChar *dbPath, bool replace, std::string *firstKeyHex, std::string *keyId) {
  if (platform::KindOfFile(dbPath) != platform::FileKind::Regular) return SealInitResult::kNoDatabase;
  // Without `replace` an existing key file is kept, since overwriting it would lose the key that
  // the current sequence goes on from.
  if (!replace && platform::FileExists(SealKeyPath(dbPath).c_str())) return SealInitResult::kKeyFileExists;
  Digest first{};
  SealKeyHolder next;
  // The file gets k_1 while the id is taken from k_0, so the id stays the same as the key evolves.
  const bool made = platform::RandomBytes(first.data(), first.size()) && EvolveKey(first, next.key.key) &&
                    KeyId(first, next.key.id);
  if (!made) {
    platform::EraseSecret(first.data(), first.size());
    return SealInitResult::kNoCrypto;
  }
  next.key.number = 1;
  // Both outputs are filled before the file is written, so they are also set when the result is
  // kNotWritten; only kDone means that the key is in use.
  if (firstKeyHex) *firstKeyHex = Hex(first);
  if (keyId) *keyId = next.key.id;
  platform::EraseSecret(first.data(), first.size());
  return WriteSealKey(dbPath, next.key) ? SealInitResult::kDone : SealInitResult::kNotWritten;
}

}  // namespace kelm::chain
