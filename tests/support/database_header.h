// The change counter in the header of a database file of the engine (bytes
// 24 to 27, big-endian), which every commit that changes the file moves on
// by one, read and set directly in the file while no connection has it open.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelm::test {

inline uint32_t ChangeCounterOf(const std::u16string &path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  unsigned char b[4] = {};
  in.seekg(24);
  in.read(reinterpret_cast<char *>(b), 4);
  EXPECT_TRUE(in.good());
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
         static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// Sets the counter, and its copy that tells for which change the header's
// other fields are valid (bytes 92 to 95), as no writer of the engine would
// after changing the file.
inline void SetChangeCounter(const std::u16string &path, uint32_t counter) {
  std::fstream io(std::filesystem::path(path), std::ios::binary | std::ios::in | std::ios::out);
  const char b[4] = {static_cast<char>(counter >> 24), static_cast<char>(counter >> 16),
                     static_cast<char>(counter >> 8), static_cast<char>(counter)};
  for (std::streamoff at : {24, 92}) {
    io.seekp(at);
    io.write(b, 4);
  }
  EXPECT_TRUE(io.good());
}

}  // namespace kelm::test
