// kelmlog forward: the events of the database, as they come, to the site's
// log pipeline (forward_target.h), going on after a restart from a cursor
// file (cursor_file.h).
//
// Without a cursor file it starts with the events that arrive from then on
// (--since WHEN: after the newest event dated before WHEN; --oldest: with the
// oldest event there is) and writes the cursor at once. An event counts as
// forwarded once its send succeeded; the cursor is written after each batch
// sent (and before each wait for a receiver that is away), so that a run that
// is stopped, killed or fails goes on exactly there. When the receiver is
// away, forward tries again after 0.25 s, doubling up to 10 s, the unsent
// events kept; with --once it tries three times, then ends with 69.
#pragma once

#include <string>

#include "kelmlog/host/host.h"

namespace kelmlog {

struct ForwardOptions {
  std::string to;
  std::string socket;    // another socket for syslog or journal
  std::string cursor;    // the cursor file; empty: beside the database
  std::string since;     // where a first run starts
  bool oldest = false;
  bool once = false;     // forward what there is, then end
  int facility = 1;      // user
};

int RunForward(const GlobalOptions &global, const ForwardOptions &options);

// The cursor file used when --cursor is not given: beside the database,
// "<database>.forward-<syslog|journal|tcp-HOST-PORT|udp-HOST-PORT>.cursor",
// one for each target, so that two forwarders never share one.
std::string DefaultCursorPath(const std::string &database, const std::string &target);

}  // namespace kelmlog
