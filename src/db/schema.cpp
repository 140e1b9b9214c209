// The tables of the event database, the General values and the checks that
// opening runs on the file.
#include "db/schema.h"

#include "common/buffer_sizes.h"
#include "db/chain.h"
#include "platform/files.h"

namespace kelm {
namespace {

constexpr int kValueChars = kSchemaValueChars;
constexpr int kErrorChars = kPathChars;

const WChar *const kCreateTables[] = {
    u"create table Events(EventsId integer primary key, SourceId int, TypeId int, Type int, Date int, Msg int);",
    u"create table Sources(SourceId integer primary key, Source int);",
    u"create table Types(TypeId integer primary key, SourceId int, Name int);",
    u"create table Params(ParamId integer primary key, EventId int, SortNumber int, Value text);",
    u"create table General(Key txt, Value text);",
};

// The limit checks find the oldest events and delete by date; the deletions
// and every reader of an event's parameters look them up by event id. Last,
// the parameters that callers' deletions left behind before the trigger. The
// chain of events has a table of its own beside the five.
const WChar *const kAddIndexes[] = {
    kCreateChainTable,
    u"create index if not exists EventsByDate on Events(Date);",
    u"create index if not exists ParamsByEvent on Params(EventId);",
    u"create trigger if not exists ParamsGoWithTheirEvent after delete on Events "
    u"begin delete from Params where EventId = old.EventsId; end;",
    kDeleteOrphanParams,
};
constexpr int32_t kIndexCount = 4;
constexpr WChar kCountIndexes[] =
    u"select count(*) from sqlite_master where type in ('index', 'trigger', 'table') and "
    u"name in ('EventsByDate', 'ParamsByEvent', 'ParamsGoWithTheirEvent', 'EventChain');";

}  // namespace

int32_t KeepFirstColumn(int32_t columnCount, WChar **values, void *data) {
  WCopy(static_cast<WChar *>(data), kValueChars, columnCount > 0 ? values[0] : nullptr);
  return 0;
}

int32_t KeepFirstColumnAsNumber(int32_t columnCount, WChar **values, void *data) {
  if (columnCount > 0) *static_cast<int32_t *>(data) = ParseDecimal(values[0]);
  return 0;
}

bool CreateSchema(EvtDatabase *db) {
  for (const WChar *statement : kCreateTables)
    if (!ExecuteStatement(db, statement, nullptr, nullptr)) return false;
  WChar insert[kValueChars] = {};
  if (WFormat(insert, kValueChars, u"insert into General (Key, Value) values ('%s', '%s');",
              u"Version", u"4") < 0)
    return false;
  return ExecuteStatement(db, insert, nullptr, nullptr);
}

bool AddIndexes(EvtDatabase *db) {
  int32_t present = -1;
  if (!ExecuteStatement(db, kCountIndexes, KeepFirstColumnAsNumber, &present)) return false;
  if (present == kIndexCount) return true;  // the usual case: nothing is written
  if (!BeginTransaction(db)) return false;
  for (const WChar *statement : kAddIndexes) {
    if (!ExecuteStatement(db, statement, nullptr, nullptr)) {
      RollBackTransaction(db);
      return false;
    }
  }
  return EndTransaction(db, true);
}

bool ReadGeneralValue(EvtDatabase *db, const WChar *key, WChar *out, int32_t outSize) {
  WChar query[kValueChars] = {};
  // The keys are this library's own constants; a key that does not fit fails
  // the read rather than run a cut statement.
  if (WFormat(query, kValueChars, u"select Value from General where Key='%s';", key) < 0)
    return false;
  WChar value[kValueChars] = {};
  if (!ExecuteStatement(db, query, KeepFirstColumn, value)) return false;
  if (out && outSize > 0) WCopy(out, static_cast<size_t>(outSize), value);
  return true;
}

bool IsUnsupportedFormat(EvtDatabase *db) {
  int32_t code = 0;
  WChar message[kErrorChars] = {};
  if (!GetLastDbError(db, &code, message, kErrorChars)) return false;
  return code == 1 || WEquals(message, u"unsupported file format");
}

bool TestWriteAccess(const WChar *path) {
  return platform::FileExists(path) && platform::OpensForAppend(path);
}

}  // namespace kelm
