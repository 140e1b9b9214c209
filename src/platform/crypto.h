// Hashing, keyed hashing and random bytes from the operating system's own
// cryptography, loaded at first use so that the library's imports stay as
// they are: on Windows BCrypt (bcrypt.dll through LoadLibrary), on Linux
// OpenSSL's libcrypto (libcrypto.so.3 through dlopen), which every Debian
// host carries as libssl3. Random bytes come from the kernel on Linux
// (getrandom) and from BCrypt on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelm::platform {

constexpr size_t kDigestBytes = 32;
using Digest = std::array<uint8_t, kDigestBytes>;

// SHA-256 of the bytes. False when the system's library cannot be loaded
// (or a test says so through the Digest fail point); `out` is then zeroed.
[[nodiscard]] bool Sha256(const void *data, size_t size, Digest &out);

// HMAC-SHA-256 of the bytes under the key; false as Sha256.
[[nodiscard]] bool HmacSha256(const void *key, size_t keySize, const void *data, size_t size,
                              Digest &out);

// Fills the buffer from the system's random source; false when it cannot.
[[nodiscard]] bool RandomBytes(void *out, size_t size);

// Overwrites a secret in memory in a way the compiler keeps.
void EraseSecret(void *data, size_t size);

}  // namespace kelm::platform
