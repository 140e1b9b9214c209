// A process for the database lock tests. Enters the database, reads the
// number in table Counter, writes it back plus one in a second statement and
// leaves, many times. With "die" it enters, starts a transaction, changes the
// number and ends at once, holding the lock with the transaction open.
//   kelm_db_worker SQLITELIBRARY DATABASE LOCKBASE ITERATIONS [die]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/text.h"
#include "db/database.h"

namespace {

using kelm::WChar;

int32_t KeepNumber(int32_t count, WChar **values, void *data) {
  *static_cast<int32_t *>(data) = count > 0 ? kelm::ParseDecimal(values[0]) : -1;
  return 0;
}

bool AddOne(kelm::EvtDatabase *db) {
  kelm::DatabaseEntry entry(db);
  if (!entry) return false;
  int32_t value = -1;
  if (!kelm::ExecuteStatement(db, u"select N from Counter;", KeepNumber, &value) || value < 0) return false;
  WChar update[64] = {};
  kelm::WFormat(update, 64, u"update Counter set N = %d;", value + 1);
  return kelm::ExecuteStatement(db, update, nullptr, nullptr);
}

[[noreturn]] void DieInTransaction(kelm::EvtDatabase *db) {
  if (!kelm::EnterDatabase(db) || !kelm::BeginTransaction(db) ||
      !kelm::ExecuteStatement(db, u"update Counter set N = N + 1000000;", nullptr, nullptr))
    std::_Exit(2);
  std::raise(SIGTERM);
  std::_Exit(3);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: kelm_db_worker SQLITELIBRARY DATABASE LOCKBASE ITERATIONS [die]\n");
    return 1;
  }
  static kelm::EvtDatabase db;  // zeroed
  if (!kelm::BindSqlite(&db, kelm::Utf8ToUtf16(argv[1]).c_str(), kelm::Utf8ToUtf16(argv[3]).c_str()))
    return 2;
  kelm::WCopy(db.path, kelm::kPathChars, kelm::Utf8ToUtf16(argv[2]).c_str());
  if (argc > 5 && std::strcmp(argv[5], "die") == 0) DieInTransaction(&db);
  const int iterations = std::atoi(argv[4]);
  int result = 0;
  for (int i = 0; i < iterations && result == 0; ++i)
    if (!AddOne(&db)) result = 2;
  static_cast<void>(kelm::UnbindSqlite(&db));
  return result;
}
