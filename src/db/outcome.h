// What an operation of the database and writing layers came to. The API
// layer turns an Outcome into the result code its caller receives, in one
// place; below it nothing knows those codes.
#pragma once

#include <cstdint>

namespace kelm {

enum class [[nodiscard]] Outcome : uint8_t {
  kOk,
  // Why a statement failed (kept by the database object for its last one).
  kBusy,          // another connection held the file past the busy time-out
  kEngineFailed,  // the engine refused the statement; its code tells why
  kNoMemory,      // no memory for the work (a statement then never reached the engine)
  kNotConverted,  // text that could not be converted: nothing reached the engine
  kNoConnection,  // no open connection, or no engine bound
  // The step of a write or of opening that failed.
  kEnterFailed,   // the lock or the connection could not be had
  kNotUsable,     // the file could not be made a usable event database
  kSourceFailed,  // the source could not be looked up or added
  kTypeFailed,    // the type could not be looked up or added
  kEventFailed,   // the event row could not be added
  kParamFailed,   // a parameter row could not be added
  kBeginFailed,   // the transaction could not begin
  kCommitFailed,  // the transaction could not be committed
  kLimitsFailed,  // the limits could not be applied after storing
  // A write refused before it reached the database.
  kWrongParams,     // an action or message id below 1
  kNoWriter,        // queued without a writer
  kQueueFull,       // the writer held its bound and gave no room in time
  kSettingsUnread,  // the settings could not be read again
  kNoTemplate,      // the message module has no template for the id
  kNotFormatted,    // the insert values could not be formatted
};

// The outcome of a statement and the engine's primary result code behind it
// (0 when the engine was not asked, or succeeded).
struct DbResult {
  Outcome outcome;
  int32_t engineCode;

  bool ok() const { return outcome == Outcome::kOk; }
};

// The outcome of a step that yields a row id, and the id when it succeeded.
struct [[nodiscard]] DbId {
  Outcome outcome;
  int32_t id;

  bool ok() const { return outcome == Outcome::kOk; }
};

}  // namespace kelm
