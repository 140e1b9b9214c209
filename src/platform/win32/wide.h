// UTF-16 in our char16_t form and in Windows' wchar_t form are the same units.
#pragma once

#include <wchar.h>

#include "common/text.h"

namespace kelm::platform {

static_assert(sizeof(wchar_t) == sizeof(WChar), "wchar_t must be UTF-16 on Windows");

inline const wchar_t *ToWide(const WChar *s) { return reinterpret_cast<const wchar_t *>(s); }
inline wchar_t *ToWide(WChar *s) { return reinterpret_cast<wchar_t *>(s); }
inline const WChar *FromWide(const wchar_t *s) { return reinterpret_cast<const WChar *>(s); }
inline WChar *FromWide(wchar_t *s) { return reinterpret_cast<WChar *>(s); }

}  // namespace kelm::platform
