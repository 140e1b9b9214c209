// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "common/text.h"

namespace kelm::test {

// A random token for names that must not meet those of other test programs.
inline std::string UniqueToken() {
  static std::mt19937_64 random([] {
    std::random_device seed;
    return seed() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }());
  return std::to_string(random() % 1000000000000ull);
}

class TempFolder {
 public:
  TempFolder() {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = base / ("kelm-test-" + UniqueToken());
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate;
        break;
      }
    }
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path &path() const { return path_; }
  // The folder with its trailing separator, in our text type.
  std::u16string Dir() const {
    return (path_ / "").u16string();
  }
  std::u16string File(const std::u16string &name) const { return (path_ / name).u16string(); }

  bool Write(const std::u16string &name, const std::string &bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kelm::test
