/*
 * Finds an embedded page file by its exact name and tells the media type from a name's ending.
 */
#include "kelmlog/serve/page_files.h"

namespace kelmlog {

const PageFile *FindPageFile(std::string_view name) {
  // The table ends with an entry whose name is null.
  for (const PageFile *file = kPageFiles; file->name; ++file)
    if (name == file->name) return file;
  return nullptr;
}

const char *MediaTypeOf(std::string_view name) {
  const auto ends = [&](std::string_view extension) {
    // The size is compared first, as the subtraction would wrap around for a shorter name.
    return name.size() >= extension.size() && name.substr(name.size() - extension.size()) == extension;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace kelmlog
