// Helpers of the fuzz targets: the input cut into fields, text from bytes, and
// a check that stops the run with a message when a rule is broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace kelm::fuzz {

// Stops the fuzzer with a finding.
#define KELM_FUZZ_CHECK(condition)                                                          \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

inline std::string_view Bytes(const uint8_t *data, size_t size) {
  return std::string_view(reinterpret_cast<const char *>(data), size);
}

// The first `count` lines (each without its '\n') and the rest of the input.
inline std::vector<std::string_view> Fields(std::string_view bytes, size_t count, std::string_view &rest) {
  std::vector<std::string_view> fields;
  while (fields.size() < count) {
    size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      fields.push_back(bytes);
      bytes = {};
    } else {
      fields.push_back(bytes.substr(0, end));
      bytes.remove_prefix(end + 1);
    }
  }
  rest = bytes;
  return fields;
}

// Every pair of bytes as one UTF-16 unit, low byte first: any unit, lone
// surrogates and zeros included.
inline std::u16string Utf16Le(std::string_view bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return units;
}

// The text as a C string sees it: up to its first zero.
inline std::u16string UpToZero(const std::u16string &text) { return std::u16string(text.c_str()); }

// A heap buffer of exactly `size` characters, so that the address sanitizer
// sees any write beyond it; filled with a mark to show what was written.
class Buffer {
 public:
  explicit Buffer(size_t size) : size_(size), data_(new WChar[size ? size : 1]) {
    for (size_t i = 0; i < size_; ++i) data_[i] = u'\x7F7F';
  }
  ~Buffer() { delete[] data_; }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  WChar *get() { return data_; }
  size_t size() const { return size_; }
  // True when a terminator lies within the buffer.
  bool Terminated() const {
    for (size_t i = 0; i < size_; ++i)
      if (data_[i] == 0) return true;
    return false;
  }
  std::u16string Text() const { return std::u16string(data_); }

 private:
  size_t size_;
  WChar *data_;
};

}  // namespace kelm::fuzz
