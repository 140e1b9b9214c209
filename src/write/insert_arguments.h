// The values that a write reads from the caller's argument list: by the
// placeholder list of its template, through the formatting path that the
// write takes for that list. A host that builds the list from values of its
// own (kelmlog) passes exactly these, so that the stored parameters are what
// the library's formatting makes of them.
#pragma once

#include <vector>

#include "common/text.h"
#include "platform/insert_format.h"

namespace kelm {

// The reads for a placeholder list, in order: none for a list without '%',
// the message formatter's for a list with %1, the printf's otherwise.
std::vector<platform::ArgumentRead> InsertArguments(const WChar *placeholderList);

// The same for a template's text (at most 259 characters are read, as a
// template load delivers them).
std::vector<platform::ArgumentRead> InsertArgumentsOfTemplate(const WChar *templateText);

}  // namespace kelm
