/*
 * Builds cursor file names from the database path and the target, without touching the disk.
 * EarlierCursorPath gives the bare name of the kind just where DefaultCursorPath adds a socket's
 * name and hash, so its result is either empty or a different file that the caller can look for.
 */
#include "kelmlog/forward/cursor_name.h"

#include <cstdint>
#include <cstdio>

namespace kelmlog {
namespace {

// Letters, digits, ".", "_", "[" and "]" as they are; anything else (":",
// a folder's separator) as "-".
std::string FilePart(const std::string &text) {
  std::string part = text;
  // Goes byte by byte: a letter of two bytes in UTF-8 becomes "--".
  for (char &c : part) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '[' || c == ']' || c == '-';
    if (!kept) c = '-';
  }
  return part;
}

std::string Fnv1a(const std::string &text) {
  uint32_t hash = 2166136261u;
  // As a signed char, a byte above 127 would also change the high bits of the hash, and so the
  // name.
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
  return hex;
}

const char *KindName(TargetKind kind) {
  switch (kind) {
    case TargetKind::kSyslog: return "syslog";
    case TargetKind::kJournal: return "journal";
    case TargetKind::kTcp: return "tcp";
    default: return "udp";
  }
}

// The name has to match too: ParseTarget adds ":PATH" to it for any --socket, so even the usual
// path, when given that way, gets a cursor of its own.
bool UsualSocket(const Target &target) {
  return target.socketPath == (target.kind == TargetKind::kSyslog ? kSyslogSocket : kJournalSocket) &&
         target.name == KindName(target.kind);
}

}  // namespace

std::string DefaultCursorPath(const std::string &database, const Target &target) {
  std::string name = KindName(target.kind);
  if (!target.local()) {
    // The brackets, taken off by the target's parser, come back here: "::1" with port 514 gives
    // "-[--1]-514".
    const bool v6 = target.host.find(':') != std::string::npos;
    name += "-" + FilePart(v6 ? "[" + target.host + "]" : target.host) + "-" + std::to_string(target.port);
  } else if (!UsualSocket(target)) {
    const size_t slash = target.socketPath.find_last_of("/\\");
    const std::string file = target.socketPath.substr(slash == std::string::npos ? 0 : slash + 1);
    // The hash is of the whole path, so sockets of one file name in two folders, or names cut at
    // 40 bytes, are still told apart.
    name += "-" + FilePart(file.substr(0, 40)) + "-" + Fnv1a(target.socketPath);
  }
  return database + ".forward-" + name + ".cursor";
}

std::string EarlierCursorPath(const std::string &database, const Target &target) {
  if (!target.local() || UsualSocket(target)) return {};
  return database + ".forward-" + KindName(target.kind) + ".cursor";
}

}  // namespace kelmlog
