// kelmlog query: SQL on the event database, its rows printed as they come;
// read-only unless --write.
#pragma once

#include <string>

#include "kelmlog/events/event_formats.h"
#include "kelmlog/host/host.h"

namespace kelmlog {

struct QueryOptions {
  std::string sql;
  OutputFormat format = OutputFormat::kText;
  bool write = false;  // let the SQL change the database
};

int RunQuery(const GlobalOptions &global, const QueryOptions &options);

}  // namespace kelmlog
