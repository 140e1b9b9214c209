/* The one declaration of <wchar.h> that the public header needs (wchar_t),
 * for the MSVC consumer built without Microsoft's headers. */
#include <stddef.h>
