// The cursor file that kelmlog forward uses when --cursor is not given:
// beside the database, one for each target, named by every part of it, so
// that two forwarders never share one:
//   <database>.forward-syslog.cursor            (and -journal) the usual socket
//   <database>.forward-syslog-<NAME>-<HASH>.cursor
//                                               --socket PATH: NAME the file
//                                               name of the socket, HASH the
//                                               whole path's (FNV-1a, 32 bits)
//   <database>.forward-tcp-<HOST>-<PORT>.cursor (and udp) HOST as given, an
//                                               IPv6 address's ":" as "-"
// Before, a --socket target's cursor had the name of the usual socket's; it
// is taken over where it names this very target.
#pragma once

#include <string>

#include "kelmlog/forward/forward_target.h"

namespace kelmlog {

std::string DefaultCursorPath(const std::string &database, const Target &target);

// The name that earlier versions gave the target's cursor, where it differs.
std::string EarlierCursorPath(const std::string &database, const Target &target);

}  // namespace kelmlog
