#include "kelmlog/verify/verify_command.h"

#include <string>
#include <vector>

#include "chain/seal_key.h"
#include "chain/verify.h"
#include "common/text.h"
#include "kelmlog/follow/follower.h"
#include "kelmlog/host/database_check.h"
#include "kelmlog/host/read_only_reader.h"
#include "kelmlog/program/print.h"
#include "kelmlog/verify/verification_key.h"
#include "kelmlog/verify/verify_output.h"

namespace kelmlog {
namespace {

// The chain's statements through the reader, rows handed on as they come.
struct ChainRows {
  const RowReader &reader;
};

bool RunChainStatement(void *self, const kelm::WChar *sql, kelm::chain::ChainRowCallback row, void *data) {
  const RowReader &reader = static_cast<ChainRows *>(self)->reader;
  const int32_t rc = reader.StreamValues(sql, [&](const RowValues &values) {
    return row(static_cast<int32_t>(values.columns), const_cast<kelm::WChar **>(values.values), data) == 0;
  });
  return rc == EDBERR_OK;
}

// The engine's integrity check: its problems, at most 20.
std::vector<std::string> IntegrityProblems(const RowReader &reader) {
  std::vector<std::string> problems;
  const int32_t rc = reader.Stream(u"pragma integrity_check(20);", [&](const Row &row) {
    if (!row.empty() && AsText(row[0]) != "ok") problems.push_back(AsText(row[0]));
    return true;
  });
  if (rc != EDBERR_OK) problems.push_back(reader.LibraryFailure("the engine cannot check the file", rc).what());
  return problems;
}

std::string IndexList(const RowReader &reader) {
  std::string indexes;
  for (const Row &row : reader.Query(u"select name, tbl_name from sqlite_master where type = 'index' and sql is not "
                                     u"null order by tbl_name, name;"))
    indexes += (indexes.empty() ? "" : ", ") + AsText(row[0]) + " on " + AsText(row[1]);
  return indexes;
}

// The machine's key file, where this account may read it: its number of
// the next seal and its key id tell a file rolled back to an earlier copy
// (its key is erased unused).
void ReadKeyFile(const std::u16string &path, kelm::chain::VerifyOptions &chain) {
  kelm::chain::SealKeyHolder keyFile;
  if (!kelm::chain::ReadSealKey(path.c_str(), keyFile.key)) return;
  chain.haveKeyFile = true;
  chain.keyFileNext = keyFile.key.number;
  chain.keyFileId = keyFile.key.id;
}

}  // namespace

int RunVerify(const GlobalOptions &global, const VerifyOptions &options) {
  Host host(global);
  VerifyResult result;
  {
    // The library's own database is found through a context; any file is
    // then read by a reader that changes nothing.
    auto first = host.OpenForChecking();
    result.path = kelm::Utf16ToUtf8(MainDatabasePath(*first));
  }
  const std::u16string path = kelm::Utf8ToUtf16(result.path);
  kelm::chain::VerifyOptions chainOptions;
  chainOptions.haveKey = ReadVerificationKey(options, chainOptions.firstKey);
  result.keyGiven = chainOptions.haveKey;
  ReadOnlyReader reader(host.library(), path);
  {
    // One hold of the lock and one connection for every statement: a
    // writer's commit between two of them (or between the key file and
    // the file) would look like tampering.
    const ReadOnlyReader::Session session(reader);
    ReadKeyFile(path, chainOptions);
    result.version = EventDatabaseVersion(reader, path);
    result.integrityProblems = IntegrityProblems(reader);
    result.indexes = IndexList(reader);
    ChainRows rows{reader};
    result.chain = kelm::chain::VerifyChain({&RunChainStatement, &rows}, chainOptions);
  }
  kelm::platform::EraseSecret(chainOptions.firstKey.data(), chainOptions.firstKey.size());
  Print(options.json ? VerifyJson(result) : VerifyText(result));
  return ExitStatusOf(result);
}

}  // namespace kelmlog
