// A case's own copy of the build's staged folder (library, SQLite, text
// table, message modules, kelmlog) in a fresh temporary folder, and kelmlog
// run from it as a separate process.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/modules.h"
#include "support/host_process.h"
#include "support/temp_folder.h"

namespace kelm::test {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;  // line breaks as \n on both builds
  std::string err;
  std::string rawOut;  // the bytes as written
};

// A file's bytes with every CR LF made LF: a Windows program's text output
// ends its lines with CR LF.
inline std::string ReadText(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str(), out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string Utf8(const fs::path &path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

class KelmlogFolder {
 public:
  KelmlogFolder() {
    EXPECT_TRUE(folder_.ok());
    const fs::path stage = fs::path(platform::ModuleFilePath(nullptr)).parent_path() / "stage";
    std::error_code ec;
    // Files only: a database that a demo left in the stage stays there.
    for (const auto &entry : fs::directory_iterator(stage, ec)) {
      if (entry.is_directory()) continue;
      fs::copy(entry.path(), folder_.path() / entry.path().filename(), fs::copy_options::copy_symlinks, ec);
      EXPECT_FALSE(ec) << Utf8(entry.path()) << ": " << ec.message();
    }
    program_ = folder_.path() / (fs::exists(folder_.path() / "kelmlog.exe") ? "kelmlog.exe" : "kelmlog");
    EXPECT_TRUE(fs::exists(program_)) << Utf8(program_);
    // An INI file without settings: the library's defaults (kelmlog refuses
    // an --ini that names no file).
    WriteIni("");
  }

  const fs::path &path() const { return folder_.path(); }
  const fs::path &program() const { return program_; }
  // The database and INI file that Run names; the database does not exist
  // at first, the INI file is empty.
  fs::path db() const { return folder_.path() / "events.db"; }
  fs::path ini() const { return folder_.path() / "kelmwin.ini"; }

  void WriteIni(const std::string &text) const {
    std::ofstream(ini(), std::ios::binary | std::ios::trunc) << text;
  }

  // kelmlog with the arguments after --db and --ini of this folder.
  RunResult Run(const std::vector<std::string> &args) { return RunBare(WithLocations(args)); }

  // kelmlog with exactly these arguments.
  RunResult RunBare(const std::vector<std::string> &args) {
    const std::string name = "run" + std::to_string(++runs_);
    ChildProcess child(program_.u16string(), args, Output(name + ".out").u16string(),
                       Output(name + ".err").u16string());
    return Result(child, name);
  }

  // The same, run as another account (see WhyNoOtherAccounts).
  RunResult RunBareAs(const Account &account, const std::vector<std::string> &args) {
    const std::string name = "run" + std::to_string(++runs_);
    ChildProcess child(program_.u16string(), args, Output(name + ".out").u16string(),
                       Output(name + ".err").u16string(), account);
    return Result(child, name);
  }

  // kelmlog started in the background; its standard output goes to the file.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string> &args, const fs::path &out) {
    auto child = std::make_unique<ChildProcess>(program_.u16string(), WithLocations(args), out.u16string(),
                                                Output("background.err").u16string());
    EXPECT_TRUE(child->started());
    return child;
  }

  std::vector<std::string> WithLocations(const std::vector<std::string> &args) const {
    std::vector<std::string> all = {"--db", Utf8(db()), "--ini", Utf8(ini())};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  fs::path Output(const std::string &name) const { return folder_.path() / name; }

 private:
  // What a run that was started wrote, once it has ended.
  RunResult Result(ChildProcess &child, const std::string &name) {
    EXPECT_TRUE(child.started());
    RunResult result;
    result.status = child.Wait();
    result.out = ReadText(Output(name + ".out"));
    std::ifstream raw(Output(name + ".out"), std::ios::binary);
    result.rawOut.assign(std::istreambuf_iterator<char>(raw), std::istreambuf_iterator<char>());
    result.err = ReadText(Output(name + ".err"));
    return result;
  }

  TempFolder folder_;
  fs::path program_;
  int runs_ = 0;
};

// A case of kelmlog on a folder of its own, with the steps most cases take.
class KelmlogCase : public ::testing::Test {
 protected:
  // Writes one event synchronously (or through the writer with --async).
  void Write(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"write"};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult r = folder.Run(all);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Runs SQL that may change the database through query --write; it must
  // succeed.
  void Sql(const std::string &sql) {
    const RunResult r = folder.Run({"query", "--write", sql});
    ASSERT_EQ(r.status, 0) << sql << "\n" << r.err;
  }

  // show -o json, one parsed object per line.
  std::vector<nlohmann::json> ShowJson(const std::vector<std::string> &filter = {}) {
    std::vector<std::string> args = {"show", "-o", "json"};
    args.insert(args.end(), filter.begin(), filter.end());
    const RunResult r = folder.Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<nlohmann::json> events;
    for (const auto &line : Lines(r.out)) events.push_back(nlohmann::json::parse(line));
    return events;
  }

  KelmlogFolder folder;
};

// Waits until the condition holds, checking it again and again; false when
// it still does not after a long while (a hung program, not a slow one).
inline bool Eventually(const std::function<bool()> &condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// RFC 4180 records: quoted fields may hold commas, doubled quotation marks
// and line breaks.
inline std::vector<std::vector<std::string>> ParseCsv(const std::string &text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    any = true;
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(field);
      field.clear();
    } else if (c == '\n') {
      record.push_back(field);
      records.push_back(record);
      record.clear();
      field.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (any) {
    record.push_back(field);
    records.push_back(record);
  }
  return records;
}

}  // namespace kelm::test
