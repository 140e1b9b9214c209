// OpenSSL's libcrypto, loaded once per process and kept. SHA-256 goes
// through its own functions on a context on the caller's stack (thread
// safe, and without the provider look-up that EVP and the one-shot SHA256()
// make at every call); HMAC, for the seals only, is its one-shot form.
#include <dlfcn.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/crypto.h"
#include "platform/fail_points.h"

namespace kelm::platform {
namespace {

// Room for OpenSSL's SHA256_CTX (112 bytes), with a margin.
constexpr size_t kShaContextBytes = 256;

struct LibCrypto {
  int (*init)(void *context) = nullptr;
  int (*update)(void *context, const void *data, size_t size) = nullptr;
  int (*final)(unsigned char *md, void *context) = nullptr;
  const void *(*evpSha256)() = nullptr;
  unsigned char *(*hmac)(const void *evp, const void *key, int keySize, const unsigned char *data,
                         size_t size, unsigned char *md, unsigned int *mdSize) = nullptr;
  bool ok = false;
};

template <class Fn>
bool Resolve(void *library, const char *name, Fn &fn) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  return fn != nullptr;
}

// Loaded at first use and never unloaded: a host may call from several
// threads, and the handles stay valid for the process.
const LibCrypto &Crypto() {
  static const LibCrypto crypto = [] {
    LibCrypto c;
    void *library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) return c;
    c.ok = Resolve(library, "SHA256_Init", c.init) && Resolve(library, "SHA256_Update", c.update) &&
           Resolve(library, "SHA256_Final", c.final) && Resolve(library, "EVP_sha256", c.evpSha256) &&
           Resolve(library, "HMAC", c.hmac);
    return c;
  }();
  return crypto;
}

bool Fail(Digest &out) {
  out.fill(0);
  return false;
}

}  // namespace

bool Sha256(const void *data, size_t size, Digest &out) {
  const LibCrypto &c = Crypto();
  if (!c.ok || ShouldFail(FailPoint::Digest)) return Fail(out);
  alignas(16) unsigned char context[kShaContextBytes];
  const bool done = c.init(context) == 1 && c.update(context, data, size) == 1 && c.final(out.data(), context) == 1;
  EraseSecret(context, sizeof context);
  return done ? true : Fail(out);
}

bool HmacSha256(const void *key, size_t keySize, const void *data, size_t size, Digest &out) {
  const LibCrypto &c = Crypto();
  if (!c.ok || ShouldFail(FailPoint::Digest)) return Fail(out);
  const void *md = c.evpSha256();
  unsigned int length = 0;
  if (!md || !c.hmac(md, key, static_cast<int>(keySize), static_cast<const unsigned char *>(data), size,
                     out.data(), &length) ||
      length != kDigestBytes)
    return Fail(out);
  return true;
}

bool RandomBytes(void *out, size_t size) {
  auto *p = static_cast<uint8_t *>(out);
  while (size > 0) {
    const ssize_t got = getrandom(p, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace kelm::platform
