// How kelmlog ends when something goes wrong: an exit status and a message
// for standard error.
#pragma once

#include <stdexcept>
#include <string>

#include "api/result_codes.h"

namespace kelmlog {

// Exit statuses of kelmlog's own failures. The library's result codes (1 to
// kelm::kLastResultCode) are passed on unchanged; these lie above them.
constexpr int kExitUsage = 64;        // bad command line
constexpr int kExitDataError = 65;    // an argument that the message cannot take
constexpr int kExitNoDatabase = 66;   // a reading command without a database file
constexpr int kExitUnavailable = 69;  // the library cannot be loaded or lacks an export
constexpr int kExitSoftware = 70;     // anything unexpected
constexpr int kExitIoError = 74;      // standard output cannot be written
constexpr int kExitTempFail = 75;     // forward: the receiver refused datagrams
constexpr int kExitNoPermission = 77; // query: a change to the database without --write
static_assert(kExitUsage > kelm::kLastResultCode, "kelmlog's own statuses lie above the library's codes");

class Failure : public std::runtime_error {
 public:
  Failure(int exitCode, const std::string &message) : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// The reader of the pager quit it: the output ends there, and kelmlog with 0.
class PagerClosed : public std::exception {
 public:
  const char *what() const noexcept override { return "the pager has ended"; }
};

}  // namespace kelmlog
