/*
 * Turns the --key text or the contents of a --key-file into the bytes of a verification key.
 * ReadVerificationKey picks the source: a --key value goes straight to KeyFromHex, while a file's
 * text is first searched by KeyRuns. The lowercased copy and the file's text are wiped once
 * parsed, before the result is acted on.
 */
#include "kelmlog/verify/verification_key.h"

#include <string>
#include <string_view>
#include <vector>

#include "chain/record.h"
#include "common/text.h"
#include "kelmlog/program/errors.h"
#include "platform/files.h"

namespace kelmlog {
namespace {

// Two digits per digest byte. The messages below spell the number 64 out, so they must change with
// the digest size.
constexpr size_t kKeyDigits = 2 * kelm::platform::kDigestBytes;
// A key file is a few lines; anything larger is not one.
constexpr size_t kMaxKeyFileBytes = 64 * 1024;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The runs of hexadecimal digits of the text that are exactly a key long.
std::vector<std::string_view> KeyRuns(std::string_view text) {
  // The runs are views into the caller's text, so they must be used before it is wiped or freed.
  std::vector<std::string_view> runs;
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    while (end < text.size() && IsHexDigit(text[end])) ++end;
    // Only whole runs count: 65 digits in a row give no key, rather than their first 64.
    if (end - i == kKeyDigits) runs.push_back(text.substr(i, end - i));
    // On a character that is no digit, end equals i; without the extra step the loop would never
    // advance.
    i = end == i ? i + 1 : end;
  }
  return runs;
}

// Fills key from the hexadecimal digits (either case).
bool KeyFromHex(std::string_view hex, kelm::platform::Digest &key) {
  std::string lower(hex);
  for (char &c : lower)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  // The length is tested first, so FromHex sees exactly two digits for each byte of key.
  const bool ok = lower.size() == kKeyDigits && kelm::chain::FromHex(lower, key.data(), key.size());
  kelm::platform::EraseSecret(lower.data(), lower.size());
  return ok;
}

}  // namespace

bool ReadVerificationKey(const VerifyOptions &options, kelm::platform::Digest &key) {
  // A --key wins: the key file is then not even looked for.
  if (!options.key.empty()) {
    if (!KeyFromHex(options.key, key))
      throw Failure(kExitUsage, "--key: the verification key is 64 hexadecimal digits, as seal init printed it");
    return true;
  }
  if (options.keyFile.empty()) return false;
  const std::u16string path = kelm::Utf8ToUtf16(options.keyFile);
  if (!kelm::platform::FileExists(path.c_str())) throw Failure(kExitNoDatabase, "--key-file: no file at " + options.keyFile);
  std::string text;
  if (!kelm::platform::ReadWholeFile(path.c_str(), text, kMaxKeyFileBytes))
    throw Failure(kExitDataError, "--key-file: " + options.keyFile + " cannot be read, or is too large for a key file");
  const std::vector<std::string_view> runs = KeyRuns(text);
  // Two runs are refused even when they are identical, and runs[0] is read only when it exists.
  const bool ok = runs.size() == 1 && KeyFromHex(runs[0], key);
  // Wiped ahead of the throw so that the failure path leaves no key text behind; after this only
  // the number of runs is used.
  kelm::platform::EraseSecret(text.data(), text.size());
  if (!ok)
    throw Failure(kExitDataError, "--key-file: " + options.keyFile +
                                      (runs.empty() ? " holds no verification key (64 hexadecimal digits)"
                                                    : " holds more than one run of 64 hexadecimal digits"));
  return true;
}

}  // namespace kelmlog
