/* The public header must compile alone as strict C. */
#include "kelmevtlog.h"

int header_only_check(void) {
  KELM_WCHAR buffer[32];
  QueryRowCallback callback = 0;
  (void)callback;
  return KelmEvtLog_GetErrMsgText(EDBERR_NOTINITED, buffer, 32);
}
