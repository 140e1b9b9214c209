/*
 * The same round trip for Microsoft's toolchain: compiled for the MSVC ABI
 * and linked with lld-link (the MSVC-compatible linker) against
 * kelmevtlog.lib, without a C runtime, so the entry point is our own. The
 * exit code is 0 or the failed step.
 */
#include "event_round_trip.h"

int msvc_consumer_entry(void) { return event_round_trip("msvc_consumer"); }
