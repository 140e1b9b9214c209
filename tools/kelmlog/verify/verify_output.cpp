/*
 * Turns a finished VerifyResult into the text report, the JSON object and the exit status. The
 * functions only read the result, so they can be called in any order. StateText, StateName and
 * ExitStatusOf each test for damage before they look at the chain's verdict, which keeps the
 * wording, the state name and the status in agreement. TextOf supplies the finding names for both
 * formats. The text leaves out details that are absent, while the JSON keeps its keys and writes
 * null.
 */
#include "kelmlog/verify/verify_output.h"

#include <nlohmann/json.hpp>

#include "kelmlog/host/database_check.h"
#include "kelmlog/program/when.h"
#include "kelmlog/verify/verify_command.h"

namespace kelmlog {
namespace {

using kelm::chain::Finding;
using kelm::chain::FindingKind;
using kelm::chain::Verdict;
using Json = nlohmann::ordered_json;

// Each kind of finding: its name in both outputs and what it means.
struct KindText {
  FindingKind kind;
  // Also the value of "kind" in the JSON, so rewording it changes what a console reads; meaning
  // appears in the text only.
  const char *name;
  const char *meaning;
};

// A new FindingKind needs a row here, or both outputs call it "unknown". The order of the rows has
// no effect on the output, as TextOf searches by kind.
const KindText kKinds[] = {
    {FindingKind::kChanged, "changed", "changed since it was stored: its content is not what the chain linked"},
    {FindingKind::kRemoved, "removed", "removed outside the library's rules"},
    {FindingKind::kInserted, "inserted", "inserted: the chain never saw it written"},
    {FindingKind::kOutOfOrder, "out-of-order", "out of order: the chain met it after a newer one"},
    {FindingKind::kChainEdited, "chain-edited", "the chain's own records were changed or removed"},
    {FindingKind::kSealInvalid, "seal-invalid", "a seal does not match what it covers: sealed records were changed"},
    {FindingKind::kRolledBack, "rolled-back",
     "the file is an earlier copy: the machine's key file is ahead of its last seal"},
    {FindingKind::kUnchained, "unchained", "written without a link (before the chain began, or by an older library)"},
    {FindingKind::kUnlinked, "unlinked", "stored while the system's hash could not be loaded: not linked"},
    {FindingKind::kNoChain, "no-chain", "the file has no chain of events"},
    {FindingKind::kWrongKey, "wrong-key", "the key given is not the one that made the seals"},
    {FindingKind::kNoCrypto, "no-crypto", "the system's hash cannot be loaded here: nothing could be checked"},
    {FindingKind::kRemovedByRule, "removed-by-rule", "removed by a rule of the library"},
    {FindingKind::kSealGap, "seal-gap", "seal numbers skip: a seal that did not commit (a crash), no tampering"},
    {FindingKind::kEarlierKey, "earlier-key", "sealed with an earlier key: proven only with that key's verification key"},
};

const KindText &TextOf(FindingKind kind) {
  for (const KindText &k : kKinds)
    if (k.kind == kind) return k;
  // Static because the function returns a reference, which must outlive the call just as the
  // table's rows do.
  static const KindText unknown{kind, "unknown", "a finding of a kind this kelmlog does not know"};
  return unknown;
}

// A check that could not run counts as damage too, since RunVerify's IntegrityProblems adds that
// failure to the same list.
bool Damaged(const VerifyResult &result) { return !result.integrityProblems.empty(); }

// "event 17 of 2024-05-01 12:00:00", "chain record 40", or empty.
std::string WhereText(const Finding &f) {
  // Zero in eventId or seq means that the finding names no such thing.
  std::string where;
  if (f.eventId != 0) where = "event " + std::to_string(f.eventId);
  if (f.hasDate) where += (where.empty() ? "" : " ") + std::string("of ") + LocalTimeText(f.date);
  // Assigns rather than appends: with no event, seq 40 gives "chain record 40" and drops a date
  // added above. With event 17 and seq 40 the record is left out of the text, though the JSON
  // still carries it.
  if (f.eventId == 0 && f.seq != 0) where = "chain record " + std::to_string(f.seq);
  return where;
}

std::string StateText(const VerifyResult &result) {
  const kelm::chain::VerifyReport &c = result.chain;
  // Must come before the verdict, because the chain was read from the same damaged file and could
  // even look intact.
  if (Damaged(result)) return "damaged: the engine finds the file damaged, so the chain cannot be trusted either";
  switch (c.verdict) {
    case Verdict::kIntact: return "intact: every event is linked, and sealed by a seal that the key proves";
    case Verdict::kIntactUnsealedTail:
      // The missing key is reported first: without it the seals are unproven, whether or not the
      // file holds any. The count of unsealed records is given only when a key was given and a
      // seal exists.
      if (!result.keyGiven) return "intact as far as the chain shows; the seals prove it only with the key";
      if (!c.sealed) return "intact as far as the chain shows, but nothing is sealed yet";
      return "intact, but " + std::to_string(c.unsealedRecords) + " record(s) (" + std::to_string(c.unsealedEvents) +
             " event(s)) after the last seal are not sealed yet";
    case Verdict::kTampered: return "TAMPERED: " + std::to_string(c.tamperings) + " finding(s) of tampering";
    case Verdict::kCannotTell: return "cannot tell: see the findings";
  }
  // Reached only by a verdict outside the cases above; it ends as "cannot tell" and so never
  // passes for intact. StateName and ExitStatusOf fall back the same way.
  return "cannot tell";
}

// Returns two lines without a final line break: the value for the "last seal" label that
// VerifyText has already written, then a whole "seals" line with its own label.
std::string SealText(const VerifyResult &result) {
  const kelm::chain::VerifyReport &c = result.chain;
  std::string text;
  if (!c.sealed) {
    text = "none (kelmlog seal init makes the key; the writers seal from then on)";
  } else {
    // A seal may cover no event at all; lastSealedEventId is then 0 and the text says "no event"
    // instead of "event 0".
    text = "no. " + std::to_string(c.lastSealNumber) + " at " + LocalTimeText(c.lastSealTime) + ", up to " +
           (c.lastSealedEventId ? "event " + std::to_string(c.lastSealedEventId) : std::string("no event"));
  }
  // Padded to 13 characters, like the labels in VerifyText, so that the values line up.
  text += "\nseals        ";
  // The order matters: the third branch may blame the key only because unsealed files were dealt
  // with before it, and the last is left with seals present and no key.
  if (c.sealsChecked) text += "checked with the key given (the last seal's key id " + c.keyId + ")";
  else if (!c.sealed) text += "none to check";
  else if (result.keyGiven) text += "not checked: the key given is not the key of these seals";
  else text += "not checked: no key given (--key or --key-file)";
  return text;
}

Json DateJson(bool has, int64_t seconds) {
  // UtcTimeIso is called only for a date that exists; an empty result from it also becomes null,
  // so a reader never meets an empty string as a date.
  const std::string iso = has ? UtcTimeIso(seconds) : std::string();
  return iso.empty() ? Json() : Json(iso);
}

}  // namespace

std::string StateName(const VerifyResult &result) {
  if (Damaged(result)) return "damaged";
  switch (result.chain.verdict) {
    case Verdict::kIntact: return "intact";
    case Verdict::kIntactUnsealedTail: return "unsealed-tail";
    case Verdict::kTampered: return "tampered";
    case Verdict::kCannotTell: return "cannot-tell";
  }
  return "cannot-tell";
}

int ExitStatusOf(const VerifyResult &result) {
  // Damage hides the verdict: a file that is both damaged and tampered with ends with
  // kExitDataError, not kExitTampered.
  if (Damaged(result)) return kExitDataError;
  switch (result.chain.verdict) {
    case Verdict::kIntact: return kExitIntact;
    case Verdict::kIntactUnsealedTail: return kExitUnsealedTail;
    case Verdict::kTampered: return kExitTampered;
    case Verdict::kCannotTell: return kExitCannotTell;
  }
  return kExitCannotTell;
}

std::string FindingKindName(FindingKind kind) { return TextOf(kind).name; }

std::string VerifyText(const VerifyResult &result) {
  const kelm::chain::VerifyReport &c = result.chain;
  std::string text = "database     " + result.path + "\nversion      " + result.version +
                     (result.version == kCurrentVersion ? " (the library's own)"
                                                            : " (the library upgrades it at its next open)") +
                     "\nindexes      " + (result.indexes.empty() ? "none" : result.indexes) + "\nintegrity    " +
                     (result.integrityProblems.empty() ? "ok"
                                                       : std::to_string(result.integrityProblems.size()) + " problem(s)") +
                     "\n";
  // Each problem gets an indented line of its own beneath the integrity count; with none, the loop
  // adds nothing.
  for (const std::string &problem : result.integrityProblems) text += "  " + problem + "\n";
  text += "events       " + std::to_string(c.events) + ", " + std::to_string(c.chainedEvents) + " of them linked, " +
          std::to_string(c.unchainedEvents) + " unchained\n";
  text += "chain        " + std::to_string(c.records) + " record(s), " + std::to_string(c.removedByRules) +
          " event(s) removed by the rules\n";
  text += "last seal    " + SealText(result) + "\n";
  text += "state        " + StateText(result) + "\n";
  // The total includes findings that the report dropped: 100 kept and 20 dropped print "120 (the
  // first 100 shown)".
  text += "findings     " + std::to_string(c.findings.size() + c.findingsDropped) +
          (c.findingsDropped ? " (the first " + std::to_string(c.findings.size()) + " shown)" : std::string()) + "\n";
  for (const Finding &f : c.findings) {
    const KindText &k = TextOf(f.kind);
    const std::string where = WhereText(f);
    // Place and note are optional. A removed event 17 without date or note reads "  removed: event
    // 17: removed outside the library's rules".
    text += "  " + std::string(k.name) + ": " + (where.empty() ? "" : where + ": ") + k.meaning +
            (f.note.empty() ? "" : " (" + f.note + ")") + "\n";
  }
  return text;
}

std::string VerifyJson(const VerifyResult &result) {
  const kelm::chain::VerifyReport &c = result.chain;
  // An ordered_json object, so the keys are printed in the order in which they are assigned here.
  Json out;
  out["state"] = StateName(result);
  out["exit_status"] = ExitStatusOf(result);
  out["database"] = result.path;
  out["version"] = result.version;
  // The type varies: the string "ok" for a clean check, otherwise an array of the problems. A
  // reader has to accept both.
  out["integrity"] = result.integrityProblems.empty() ? Json("ok") : Json(result.integrityProblems);
  out["key_given"] = result.keyGiven;
  out["seals_checked"] = c.sealsChecked;
  out["key_id"] = c.keyId.empty() ? Json() : Json(c.keyId);
  out["events"] = c.events;
  out["linked_events"] = c.chainedEvents;
  out["unchained_events"] = c.unchainedEvents;
  out["removed_by_rules"] = c.removedByRules;
  out["records"] = c.records;
  // Either an object or null, so the key is present even in a file without seals. The nested pairs
  // become an object because each one starts with a string.
  if (c.sealed)
    out["last_seal"] = {{"number", c.lastSealNumber},
                        {"record", c.lastSealSeq},
                        {"time", DateJson(true, c.lastSealTime)},
                        {"event_id", c.lastSealedEventId ? Json(c.lastSealedEventId) : Json()}};
  else
    out["last_seal"] = nullptr;
  out["unsealed"] = {{"records", c.unsealedRecords}, {"events", c.unsealedEvents}};
  // Made an array explicitly: a default Json is null, and an empty list of findings would print as
  // null instead of [].
  Json findings = Json::array();
  for (const Finding &f : c.findings)
    findings.push_back({{"kind", FindingKindName(f.kind)},
                        {"event_id", f.eventId ? Json(f.eventId) : Json()},
                        {"date", DateJson(f.hasDate, f.date)},
                        {"record", f.seq ? Json(f.seq) : Json()},
                        {"note", f.note}});
  out["findings"] = findings;
  // Findings missing from the array above; a reader adds this to the array's length to get the
  // total that the text prints.
  out["findings_left_out"] = c.findingsDropped;
  // An indent of -1 keeps the object on one line. The replace handler puts U+FFFD in place of
  // invalid UTF-8, such as bytes from a damaged file; the default handler would throw and the
  // report would be lost.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kelmlog
