/*
 * A host program built against an installed kelmevtlog, as the suite's
 * programs are: pkg-config, find_package or the MinGW import library give
 * it the header and the library. It writes one event and reads it back.
 * usage: consumer TAG
 */
#include <stdio.h>

#include "event_round_trip.h"

int main(int argc, char **argv) {
  int failed;
  if (argc != 2) {
    printf("usage: consumer TAG\n");
    return 2;
  }
  failed = event_round_trip(argv[1]);
  if (failed) {
    printf("consumer %s: step %d of the round trip failed\n", argv[1], failed);
    return 1;
  }
  printf("consumer %s: the event was written and read back\n", argv[1]);
  return 0;
}
