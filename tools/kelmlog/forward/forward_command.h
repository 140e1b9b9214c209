// kelmlog forward: the events of the database, as they come, to the site's
// log pipeline (forward_target.h), going on after a restart from a cursor
// file (cursor_file.h, cursor_name.h).
//
// A first run (no cursor file, or --reset-cursor) starts with the events
// that arrive from then on (--since WHEN: after the newest event dated
// before WHEN; --oldest: with the oldest event there is) and writes the
// cursor at once. With a cursor file, --since and --oldest are refused
// unless --reset-cursor says to start there anew. An event counts as
// forwarded once its send succeeded; the cursor is written after each batch
// sent (and before each wait for a receiver that is away, and when a stop
// request ends the run between two sends), so that a run that is stopped,
// killed or fails goes on exactly there. When the receiver is away, forward
// tries again after 0.25 s, doubling up to 10 s, the unsent events kept;
// with --once it tries three times, then ends with 69. Messages go at most
// at --rate per second (UDP: kDefaultUdpRate unless told); a UDP receiver
// that refused datagrams is told of once at the end, with the count, and
// the run ends with 75.
#pragma once

#include <optional>
#include <string>

#include "kelmlog/host/host.h"

namespace kelmlog {

struct ForwardOptions {
  std::string to;
  std::string socket;    // another socket for syslog or journal
  std::string cursor;    // the cursor file; empty: beside the database
  std::string since;     // where a first run starts
  bool oldest = false;
  bool resetCursor = false;  // a first run, whatever the cursor file says
  bool once = false;         // forward what there is, then end
  int facility = 1;          // user
  std::optional<uint32_t> rate;  // messages per second, 0 for no limit
};

int RunForward(const GlobalOptions &global, const ForwardOptions &options);

}  // namespace kelmlog
