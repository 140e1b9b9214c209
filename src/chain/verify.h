// The verifier's core: walks the chain of a database, recomputes every
// link from the events as they are stored, compares, checks the seals with
// the first key when one is given, and names what it finds. What prints the
// findings (kelmlog verify) is not here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain/seal_key.h"
#include "common/text.h"

namespace kelm::chain {

// Where the verifier's statements run: each row goes to `row` (UTF-16
// values, null for NULL; non-zero stops the statement); false when the
// statement failed.
using ChainRowCallback = int32_t (*)(int32_t columnCount, WChar **values, void *data);
struct ChainReader {
  bool (*run)(void *self, const WChar *sql, ChainRowCallback row, void *data);
  void *self;
};

enum class FindingKind {
  // Tampering.
  kChanged,           // the event differs from what was linked
  kRemoved,           // an event of the chain is gone, and no rule removed it
  kInserted,          // an event among the chained ones that the chain never saw
  kOutOfOrder,        // the chain met the event after a newer one
  kChainEdited,       // records of the chain itself changed or missing (seq: the first)
  kSealInvalid,       // a seal's MAC does not match: what it covers was changed
  kRolledBack,        // the key file is ahead of the last seal: an earlier copy of the file
  // Neither intact nor tampered.
  kUnchained,         // written by a writer that does not chain (an older library)
  kUnlinked,          // stored while the system's hash was not to be had
  kNoChain,           // the file has no chain at all
  kWrongKey,          // the key given is not the one the seals were made with
  kNoCrypto,          // the verifier itself has no hash
  // Notes.
  kRemovedByRule,     // gone by a rule of the library (age, count, removal)
  kSealGap,           // seal numbers skip (a seal whose commit did not happen)
  kEarlierKey,        // seals of an earlier key, before a new one was made (checked only with that key)
};

// True for the kinds that mean tampering; CannotTell for the middle group.
bool IsTampering(FindingKind kind);
bool IsCannotTell(FindingKind kind);

struct Finding {
  FindingKind kind;
  int64_t seq;       // the chain record concerned, 0 when none
  int64_t eventId;   // 0 when none
  bool hasDate;
  int64_t date;      // of the event as stored, or as the chain recorded it
  std::string note;  // e.g. the rule of a removal, the seals' numbers
};

enum class Verdict { kIntact, kIntactUnsealedTail, kTampered, kCannotTell };

struct VerifyOptions {
  bool haveKey = false;
  Digest firstKey{};        // k_0, when haveKey
  bool haveKeyFile = false; // the machine's key file was read
  int64_t keyFileNext = 0;  // its number of the next seal
  std::string keyFileId;
  size_t maxFindings = 1000;  // findings kept; the counts go on
};

struct VerifyReport {
  Verdict verdict = Verdict::kCannotTell;
  std::vector<Finding> findings;  // at most maxFindings, in chain order
  size_t findingsDropped = 0;
  size_t tamperings = 0;          // findings of tampering, all of them
  int64_t events = 0;             // in the Events table
  int64_t chainedEvents = 0;      // events that the chain checked intact
  int64_t records = 0;            // of the chain
  int64_t unchainedEvents = 0;
  int64_t removedByRules = 0;
  bool sealsChecked = false;      // a key was given and matched
  bool sealed = false;            // there is a seal
  int64_t lastSealNumber = 0;
  int64_t lastSealSeq = 0;
  int64_t lastSealTime = 0;
  int64_t lastSealedEventId = 0;  // the newest event the last seal covers (0: none)
  int64_t unsealedRecords = 0;    // records after the last seal
  int64_t unsealedEvents = 0;     // of them, events
  std::string keyId;              // the seals' key id
};

VerifyReport VerifyChain(const ChainReader &reader, const VerifyOptions &options);

}  // namespace kelm::chain
