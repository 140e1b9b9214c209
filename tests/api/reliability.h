// The installation that the soak, crash and full-disk cases share: the sample
// installation with the console's agent installed (every stored event gets a
// report), message 950 of source 100 for the workers' events, the worker
// processes (tests/helpers/kelm_reliability_worker.cpp) and a reading of what
// ended up in the database and the report folder.
//
// The agent key is a fixed path of the machine's registry: these cases run in
// a CTest entry of their own (see tests/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "event_log.h"
#include "report/report_writer.h"
#include "support/host_process.h"
#include "support/reliability_events.h"

namespace kelm::test {

using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

// An event of a worker: its writer's tag and its number.
using EventKey = std::pair<std::string, int>;

inline std::string KeyText(const EventKey &k) { return k.first + " " + std::to_string(k.second); }

// A number from the environment, or the default.
inline double Setting(const char *name, double fallback) {
  const char *text = std::getenv(name);
  return text && *text ? std::atof(text) : fallback;
}

// True when name is more than the extension and ends in it.
inline bool HasExtension(const std::u16string &name, const WChar *extension) {
  const size_t length = WLength(extension);
  return name.size() > length && name.compare(name.size() - length, length, extension) == 0;
}

// One worker process and its log.
class Worker {
 public:
  Worker(const std::string &kind, int id, const std::u16string &log, const std::vector<std::string> &arguments)
      : kind_(kind), id_(id), log_(log), process_(std::make_unique<ChildProcess>(Program(), arguments)) {}

  static std::u16string Program() {
    std::filesystem::path self(platform::ModuleFilePath(nullptr));
    return (self.parent_path() / ("kelm_reliability_worker" + self.extension().string())).u16string();
  }

  const std::string &kind() const { return kind_; }
  std::string tag() const { return std::string(1, kind_[0]) + std::to_string(id_); }
  bool started() const { return process_->started(); }
  ChildProcess &process() { return *process_; }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in{std::filesystem::path(log_)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The numbers after "WORD " in the log.
  std::vector<int> Numbers(const std::string &word) const {
    std::vector<int> numbers;
    for (const std::string &line : Lines())
      if (line.rfind(word + " ", 0) == 0) numbers.push_back(std::atoi(line.c_str() + word.size() + 1));
    return numbers;
  }
  bool Logged(const std::string &line) const {
    for (const std::string &l : Lines())
      if (l == line) return true;
    return false;
  }
  // Lines that tell of a failed call.
  std::vector<std::string> Failures() const {
    std::vector<std::string> failures;
    for (const std::string &line : Lines())
      if (line.rfind("fail", 0) == 0 || (line.rfind("closed ", 0) == 0 && line != "closed 0")) failures.push_back(line);
    return failures;
  }

 private:
  std::string kind_;
  int id_;
  std::u16string log_;
  std::unique_ptr<ChildProcess> process_;
};

// What the database holds of the workers' events, and the reports.
struct Findings {
  std::map<EventKey, int> events;           // how often each event is stored
  std::vector<std::string> damaged;         // events not whole, or with wrong values
  int otherRows = 0;                        // rows that are no worker's events
  std::map<EventKey, int> reports;          // report files (.rpt) per event
  std::vector<std::string> damagedReports;  // reports whose values are wrong
  int tmpReports = 0;                       // .tmp files left behind
  std::string integrity;
};

class ReliabilityTest : public EventLogTest {
 protected:
  void SetUp() override {
    EventLogTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(folder.registry().SetString(u"SOFTWARE\\Brindor\\Trelvane\\Agent", u"Path", folder.Dir()));
    ASSERT_TRUE(platform::CreateFolder(ReportFolder().c_str()));
    StringList messages = ReadStrings(StageDir() + u"evviewres.dll");
    messages.push_back({static_cast<uint16_t>(kReliabilityMessage), kReliabilityTemplate});
    ASSERT_TRUE(folder.WriteModule(u"evviewres.dll", messages));
  }

  // Starts a worker: KIND FOLDER ID SECONDS LOG [COUNT].
  Worker &Start(const std::string &kind, int id, double seconds, int count = 0) {
    const std::u16string log = folder.File(Utf8ToUtf16("log-" + kind + "-" + std::to_string(id) + ".txt"));
    std::vector<std::string> arguments = {kind, Utf16ToUtf8(folder.Dir()), std::to_string(id), std::to_string(seconds),
                                          Utf16ToUtf8(log)};
    if (count) arguments.push_back(std::to_string(count));
    workers.push_back(std::make_unique<Worker>(kind, id, log, arguments));
    EXPECT_TRUE(workers.back()->started()) << kind << " " << id;
    return *workers.back();
  }

  // Waits for a worker to end on its own, at most `seconds`; one that does not
  // is killed and the case fails. Returns its exit code (-1 when killed).
  int Finish(Worker &w, double seconds) {
    if (!w.process().WaitFor(static_cast<int>(seconds * 1000))) {
      ADD_FAILURE() << w.tag() << " did not end within " << seconds << " s: it hangs";
      w.process().Kill();
      return -1;
    }
    return w.process().Wait();
  }

  // Waits until the worker's log holds the line; false after `seconds`.
  static bool AwaitLine(const Worker &w, const std::string &line, double seconds) {
    const auto end = SteadyClock::now() + Seconds(seconds);
    while (SteadyClock::now() < end) {
      if (w.Logged(line)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The events of the database, checked value by value, and the reports.
  Findings Inspect(EvtLogContext *c) {
    StopConsole();
    Findings f;
    auto rows = Select(c, u"pragma integrity_check;");
    f.integrity = rows.size() == 1 && rows[0][0] ? Utf16ToUtf8(*rows[0][0]) : "(no answer)";
    std::map<int32_t, std::vector<std::u16string>> params;
    std::map<int32_t, std::vector<int32_t>> sortNumbers;
    for (const Row &r : Select(c, u"select EventId, SortNumber, Value from Params order by EventId, SortNumber;")) {
      params[Number(r[0])].push_back(r[2].value_or(u"(null)"));
      sortNumbers[Number(r[0])].push_back(Number(r[1]));
    }
    std::set<int32_t> eventIds;
    for (const Row &r : Select(c, u"select EventsId, SourceId, Msg from Events;")) {
      const int32_t id = Number(r[0]);
      eventIds.insert(id);
      if (Number(r[1]) != 100 || Number(r[2]) != kReliabilityMessage) {
        ++f.otherRows;
        continue;
      }
      const std::vector<std::u16string> &p = params[id];
      if (p.size() != 4 || sortNumbers[id] != std::vector<int32_t>{0, 1, 2, 3}) {
        f.damaged.push_back("event " + std::to_string(id) + " has " + std::to_string(p.size()) + " parameters");
        continue;
      }
      const EventKey key{Utf16ToUtf8(p[0]), std::atoi(Utf16ToUtf8(p[1]).c_str())};
      ++f.events[key];
      if (p[2] != StoredPayload(key.first, key.second) || p[3] != ReliabilityKind(key.second))
        f.damaged.push_back("event " + KeyText(key) + " has wrong values");
    }
    for (const auto &entry : params)
      if (!eventIds.count(entry.first)) f.damaged.push_back("parameters without event " + std::to_string(entry.first));
    ReadReports(f, false);
    for (const auto &entry : taken_.reports) f.reports[entry.first] += entry.second;
    f.damagedReports.insert(f.damagedReports.end(), taken_.damagedReports.begin(), taken_.damagedReports.end());
    return f;
  }

  // The management console: a thread that takes the finished reports out of
  // the folder while the workers run, as a console does, so that the folder
  // stays small (under Wine each file created or renamed costs time in
  // proportion to the files of its folder). Inspect stops it and counts what
  // it took with the reports still there.
  void StartConsole() {
    console_ = std::thread([this] {
      while (!consoleStop_) {
        ReadReports(taken_, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
  }
  void StopConsole() {
    if (!console_.joinable()) return;
    consoleStop_ = true;
    console_.join();
  }

  void TearDown() override {
    StopConsole();
    EventLogTest::TearDown();
  }

  std::vector<std::unique_ptr<Worker>> workers;

 private:
  static std::u16string Utf16Le(const std::string &bytes) {
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
  }
  static std::u16string Trimmed(const std::u16string &s) {
    const size_t b = s.find_first_not_of(u" \t"), e = s.find_last_not_of(u" \t");
    return b == std::u16string::npos ? std::u16string() : s.substr(b, e - b + 1);
  }
  static std::u16string ValueOf(const std::u16string &text, const std::u16string &key) {
    const size_t at = text.find(u"\r\n" + key + u"=");
    if (at == std::u16string::npos) return u"(none)";
    const size_t begin = at + 2 + key.size() + 1;
    return text.substr(begin, text.find(u"\r\n", begin) - begin);
  }

  // Checks and counts the finished reports of the folder; with `take`, also
  // deletes each one once it is read, as the management console does.
  void ReadReports(Findings &f, bool take) {
    const std::u16string dir = ReportFolder() + Sep();
    for (const std::u16string &name : platform::FolderEntries(ReportFolder().c_str())) {
      if (HasExtension(name, kTemporaryReportExtension) && !take) ++f.tmpReports;
      if (!HasExtension(name, kReportExtension)) continue;
      std::string bytes;
      platform::ReadWholeFile((dir + name).c_str(), bytes);
      if (take) platform::DeleteFileAt((dir + name).c_str());
      const std::u16string text = Utf16Le(bytes);
      const EventKey key{Utf16ToUtf8(ValueOf(text, u"Param0")), std::atoi(Utf16ToUtf8(ValueOf(text, u"Param1")).c_str())};
      ++f.reports[key];
      // As the agent reads a value: without blanks at its ends (Wine's
      // profile writer drops trailing blanks already).
      const std::u16string payload = Trimmed(StoredPayload(key.first, key.second).substr(0, 259));
      if (Trimmed(ValueOf(text, u"Param2")) != payload || ValueOf(text, u"Param3") != ReliabilityKind(key.second) ||
          ValueOf(text, u"Msg") != u"950")
        f.damagedReports.push_back(Utf16ToUtf8(name) + ": Param2=" + Utf16ToUtf8(Trimmed(ValueOf(text, u"Param2"))) +
                                   " where " + Utf16ToUtf8(payload) + " was written");
    }
  }

  std::thread console_;
  std::atomic<bool> consoleStop_{false};
  Findings taken_;  // the reports that the console took
};

}  // namespace kelm::test
