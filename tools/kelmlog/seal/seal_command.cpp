#include "kelmlog/seal/seal_command.h"

#include <string>

#include "chain/seal_key.h"
#include "common/text.h"
#include "kelmlog/follow/follower.h"
#include "kelmlog/host/read_only_reader.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/print.h"
#include "platform/crypto.h"

namespace kelmlog {
namespace {

// A database that has a key already: seal init does not replace it unasked.

// Whether the file's chain holds a seal (the key file may be gone while its
// seals are still there).
bool HasSeals(const RowReader &reader) {
  std::vector<Row> rows;
  if (reader.TryQuery(u"select count(*) from sqlite_master where type = 'table' and name = 'EventChain';", rows) !=
          EDBERR_OK ||
      FirstNumber(rows) == 0)
    return false;
  rows.clear();
  return reader.TryQuery(u"select count(*) from EventChain where Kind = 4;", rows) == EDBERR_OK && FirstNumber(rows) > 0;
}

// Erases a text that held a key when it goes.
struct SecretText {
  std::string text;
  ~SecretText() { kelm::platform::EraseSecret(text.data(), text.size()); }
};

std::string KeyMessage(const std::string &path, const std::string &keyHex, const std::string &keyId, bool replaced) {
  const std::string keyFile = kelm::Utf16ToUtf8(kelm::chain::SealKeyPath(kelm::Utf8ToUtf16(path).c_str()));
  std::string text = "Sealing is set up for " + path + ".\n\nverification key (key id " + keyId + "):\n\n    " + keyHex +
                     "\n\nKeep this key elsewhere, away from this machine (on paper, on the console's host): it is\n"
                     "printed this once and is not stored here. With it, kelmlog verify --key KEY (or --key-file\n"
                     "FILE, a file holding it) proves every event up to the last seal; without it the seals cannot\n"
                     "be checked. This machine keeps only the key of the next seal, in " +
                     keyFile + ",\nfrom which no earlier key can be made. Every process of the library that "
                     "writes this database\nseals its chain from now on.\n";
  if (replaced)
    text += "\nThis key replaces the earlier one: the seals made before now are proven only with the earlier\n"
            "verification key.\n";
  return text;
}

}  // namespace

int RunSealInit(const GlobalOptions &global, const SealOptions &options) {
  Host host(global);
  std::string path;
  {
    // A --db file is checked first; the library's own database is made
    // where it is missing, as a writing command does.
    auto log = host.OpenForMaintenance();
    path = kelm::Utf16ToUtf8(MainDatabasePath(*log));
  }
  const std::u16string wide = kelm::Utf8ToUtf16(path);
  ReadOnlyReader reader(host.library(), wide);
  // Under the lock: a writer that seals meanwhile replaces the key file
  // with the next key of the old one.
  const ReadOnlyReader::Session session(reader);
  const bool keyFile = kelm::platform::FileExists(kelm::chain::SealKeyPath(wide.c_str()).c_str());
  if (!options.force && (keyFile || HasSeals(reader)))
    throw Failure(kExitSealedAlready,
                  path + " is sealed already" + (keyFile ? " (its key file is there)" : " (its chain holds seals)") +
                      "; seal init --force makes a new key, and the seals made so far are then proven only with "
                      "the earlier verification key");
  SecretText keyHex;
  std::string keyId;
  switch (kelm::chain::InitSealKey(wide.c_str(), true, &keyHex.text, &keyId)) {
    case kelm::chain::SealInitResult::kDone: break;
    case kelm::chain::SealInitResult::kKeyFileExists:  // not asked for: replace is given
    case kelm::chain::SealInitResult::kNotWritten:
      throw Failure(kExitIoError, "cannot write the key file " +
                                      kelm::Utf16ToUtf8(kelm::chain::SealKeyPath(wide.c_str())));
    case kelm::chain::SealInitResult::kNoDatabase: throw Failure(kExitNoDatabase, "no event database at " + path);
    case kelm::chain::SealInitResult::kNoCrypto:
      throw Failure(kExitUnavailable, "the system's cryptography cannot be loaded, so no key can be made");
  }
  Print(KeyMessage(path, keyHex.text, keyId, keyFile || HasSeals(reader)));
  return 0;
}

}  // namespace kelmlog
