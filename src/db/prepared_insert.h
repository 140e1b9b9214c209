// The storage statements of a writer's batch, prepared once per entry into
// the database and bound per row: the Types look-up and insert, the Events
// insert and the Params insert. They store the same rows and values as the
// text statements of storage (db/storage.h), report a failure the same way
// (its error text printed, db->lastStatement set), and are used only where the
// loaded SQLite offers the statement functions.
#pragma once

#include <cstdint>
#include <string>

#include "common/text.h"
#include "db/database.h"
#include "db/outcome.h"

namespace kelm {

// Prepares the four statements on the entered connection; false (nothing
// prepared, storage runs text) when the library lacks the functions or a
// statement cannot be prepared: the text statement then meets and reports
// the same fault.
bool PrepareInserts(EvtDatabase *db);
// Finalizes what is prepared; the connection closes only without any. Safe
// to call when nothing is.
void FinalizeInserts(EvtDatabase *db);
// True while the statements are prepared.
bool HasPreparedInserts(const EvtDatabase *db);

// The prepared forms of GetTypeId, InsertEvent and InsertParam, with their
// results.
DbId PreparedTypeId(EvtDatabase *db, int32_t source, int32_t action);
DbId PreparedEvent(EvtDatabase *db, int32_t source, int32_t typeId, int32_t eventType,
                   int32_t messageId, int64_t eventDate);
DbId PreparedParam(EvtDatabase *db, int32_t eventId, int32_t sortNumber, const WChar *value);
// The chain's record of a run of events (db/chain.h), where its statement
// is prepared (HasPreparedLink); true when stored.
bool HasPreparedLink(const EvtDatabase *db);
bool PreparedLink(EvtDatabase *db, int64_t seq, int32_t kind, int64_t first, int64_t last, const std::string &detail,
                  const std::string &digests, const std::string &link);

// The statements prepared for the life of a scope inside an entry, where
// the library offers them.
class PreparedInsertScope {
 public:
  explicit PreparedInsertScope(EvtDatabase *db) : db_(db) { static_cast<void>(PrepareInserts(db)); }
  ~PreparedInsertScope() { FinalizeInserts(db_); }
  PreparedInsertScope(const PreparedInsertScope &) = delete;
  PreparedInsertScope &operator=(const PreparedInsertScope &) = delete;

 private:
  EvtDatabase *db_;
};

}  // namespace kelm
