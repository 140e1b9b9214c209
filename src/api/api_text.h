// The public KELM_WCHAR and our internal WChar are the same UTF-16 units.
#pragma once

#include "common/text.h"
#include "kelmevtlog.h"

namespace kelm {

static_assert(sizeof(KELM_WCHAR) == sizeof(WChar), "KELM_WCHAR must be UTF-16");

inline const WChar *FromApi(const KELM_WCHAR *s) { return reinterpret_cast<const WChar *>(s); }
inline WChar *FromApi(KELM_WCHAR *s) { return reinterpret_cast<WChar *>(s); }
inline KELM_WCHAR *ToApi(WChar *s) { return reinterpret_cast<KELM_WCHAR *>(s); }
inline KELM_WCHAR **ToApi(WChar **s) { return reinterpret_cast<KELM_WCHAR **>(s); }

}  // namespace kelm
