// OpenSSL's libcrypto, loaded once per process and kept; its one-shot
// SHA256 and HMAC are safe to call from any thread.
#include <dlfcn.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/crypto.h"
#include "platform/fail_points.h"

namespace kelm::platform {
namespace {

struct LibCrypto {
  unsigned char *(*sha256)(const unsigned char *data, size_t size, unsigned char *md) = nullptr;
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
    c.ok = Resolve(library, "SHA256", c.sha256) && Resolve(library, "EVP_sha256", c.evpSha256) &&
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
  if (!c.sha256(static_cast<const unsigned char *>(data), size, out.data())) return Fail(out);
  return true;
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
