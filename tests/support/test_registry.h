// A private registry for one test. POSIX: a .reg file of its own, named by
// KELMEVTLOG_REGISTRY while the object lives (rewritten after every change).
// Windows: keys in the real registry (Wine's, one per prefix), created through
// the registry API and removed again when the object goes.
//
// Root() is a key path that belongs to this object alone (under
// SOFTWARE\KelmEvtLogTest); cases that can, keep their keys below it so that
// test programs running at the same time never meet. Fixed key paths may be
// written too; cases that do must not run in parallel with each other.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelm::test {

class TestRegistry {
 public:
  TestRegistry();
  ~TestRegistry();
  TestRegistry(const TestRegistry &) = delete;
  TestRegistry &operator=(const TestRegistry &) = delete;

  // HKLM-relative path of a key that no one else uses; it does not exist yet.
  const std::u16string &Root() const { return root_; }

  // Creates the key (and its parents) under HKLM; key is a full subkey path.
  bool CreateKey(const std::u16string &key);
  bool SetString(const std::u16string &key, const std::u16string &name, const std::u16string &value);
  bool SetDword(const std::u16string &key, const std::u16string &name, uint32_t value);
  bool SetBinary(const std::u16string &key, const std::u16string &name,
                 const std::vector<uint8_t> &bytes);
  // Typed raw bytes (REG_SZ without a terminator, REG_QWORD, ...).
  bool SetRaw(const std::u16string &key, const std::u16string &name, uint32_t type,
              const std::vector<uint8_t> &bytes);

  // POSIX only: replaces the registry file with these bytes (false on Windows).
  bool WriteRawFile(const std::string &bytes);
  // POSIX only: the path of the registry file (empty on Windows).
  std::u16string FilePath() const;

  struct State;

 private:
  std::u16string root_;
  std::unique_ptr<State> state_;
};

}  // namespace kelm::test
