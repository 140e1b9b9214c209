// BCrypt, loaded once per process with LoadLibrary and kept, with one
// provider each for SHA-256 and HMAC-SHA-256; a provider handle serves
// every thread.
#include <windows.h>

#include <bcrypt.h>

#include "platform/crypto.h"
#include "platform/fail_points.h"

namespace kelm::platform {
namespace {

using OpenProvider = LONG(WINAPI *)(BCRYPT_ALG_HANDLE *, LPCWSTR, LPCWSTR, ULONG);
using CreateHash = LONG(WINAPI *)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE *, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashData = LONG(WINAPI *)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHash = LONG(WINAPI *)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHash = LONG(WINAPI *)(BCRYPT_HASH_HANDLE);
using GenRandom = LONG(WINAPI *)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

struct BCrypt {
  CreateHash createHash = nullptr;
  HashData hashData = nullptr;
  FinishHash finishHash = nullptr;
  DestroyHash destroyHash = nullptr;
  GenRandom genRandom = nullptr;
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  BCRYPT_ALG_HANDLE hmac = nullptr;
  bool ok = false;
};

template <class Fn>
bool Resolve(HMODULE library, const char *name, Fn &fn) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(library, name)));
  return fn != nullptr;
}

const BCrypt &Crypto() {
  static const BCrypt crypto = [] {
    BCrypt c;
    HMODULE library = LoadLibraryW(L"bcrypt.dll");
    if (!library) return c;
    OpenProvider open = nullptr;
    if (!Resolve(library, "BCryptOpenAlgorithmProvider", open) || !Resolve(library, "BCryptCreateHash", c.createHash) ||
        !Resolve(library, "BCryptHashData", c.hashData) || !Resolve(library, "BCryptFinishHash", c.finishHash) ||
        !Resolve(library, "BCryptDestroyHash", c.destroyHash) || !Resolve(library, "BCryptGenRandom", c.genRandom))
      return c;
    c.ok = open(&c.sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
           open(&c.hmac, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) >= 0;
    return c;
  }();
  return crypto;
}

bool Fail(Digest &out) {
  out.fill(0);
  return false;
}

// One hash object for the bytes, under the key for HMAC.
bool Hash(BCRYPT_ALG_HANDLE algorithm, const void *key, size_t keySize, const void *data, size_t size,
          Digest &out) {
  const BCrypt &c = Crypto();
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (c.createHash(algorithm, &hash, nullptr, 0, static_cast<PUCHAR>(const_cast<void *>(key)),
                   static_cast<ULONG>(keySize), 0) < 0)
    return Fail(out);
  const bool done =
      c.hashData(hash, static_cast<PUCHAR>(const_cast<void *>(data)), static_cast<ULONG>(size), 0) >= 0 &&
      c.finishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0) >= 0;
  c.destroyHash(hash);
  return done ? true : Fail(out);
}

}  // namespace

bool Sha256(const void *data, size_t size, Digest &out) {
  const BCrypt &c = Crypto();
  if (!c.ok || ShouldFail(FailPoint::Digest)) return Fail(out);
  return Hash(c.sha256, nullptr, 0, data, size, out);
}

bool HmacSha256(const void *key, size_t keySize, const void *data, size_t size, Digest &out) {
  const BCrypt &c = Crypto();
  if (!c.ok || ShouldFail(FailPoint::Digest)) return Fail(out);
  return Hash(c.hmac, key, keySize, data, size, out);
}

bool RandomBytes(void *out, size_t size) {
  const BCrypt &c = Crypto();
  if (!c.genRandom) return false;
  return c.genRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                     BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

}  // namespace kelm::platform
