// The chain of events of a database verified through the exports: the
// verifier's statements run as queries of an open context, and what it
// found that is neither intact nor a note comes back as text.
#pragma once

#include <string>
#include <vector>

#include "chain/verify.h"
#include "event_log.h"

namespace kelm::test {

struct ChainQuery {
  const EventLogApi *api;
  EvtLogContext *context;
  chain::ChainRowCallback row;
  void *data;
};

inline int32_t KELM_CALL RelayChainRow(int32_t columns, KELM_WCHAR **values, void *data) {
  const auto *q = static_cast<const ChainQuery *>(data);
  return q->row(columns, reinterpret_cast<WChar **>(values), q->data);
}

inline bool RunChainQuery(void *self, const WChar *sql, chain::ChainRowCallback row, void *data) {
  const auto *q = static_cast<const ChainQuery *>(self);
  ChainQuery call{q->api, q->context, row, data};
  return q->api->execSql(q->context, reinterpret_cast<const KELM_WCHAR *>(sql), RelayChainRow, &call) == EDBERR_OK;
}

inline chain::VerifyReport VerifyChainOf(const EventLogApi &api, EvtLogContext *c,
                                         const chain::VerifyOptions &options = {}) {
  ChainQuery self{&api, c, nullptr, nullptr};
  return chain::VerifyChain({RunChainQuery, &self}, options);
}

// "kind N at seq S, event E: note" for each finding of tampering or of
// what the chain cannot tell.
inline std::vector<std::string> ChainProblems(const chain::VerifyReport &r) {
  std::vector<std::string> problems;
  for (const chain::Finding &f : r.findings)
    if (chain::IsTampering(f.kind) || chain::IsCannotTell(f.kind))
      problems.push_back("kind " + std::to_string(static_cast<int>(f.kind)) + " at seq " + std::to_string(f.seq) +
                         ", event " + std::to_string(f.eventId) + ": " + f.note);
  return problems;
}

}  // namespace kelm::test
