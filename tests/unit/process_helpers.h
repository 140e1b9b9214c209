// Test support: names that no other run uses, and helper programs of the
// build started as processes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "platform/modules.h"

namespace kelm::test {

namespace fs = std::filesystem;

// The test program's own file.
inline fs::path ProgramFile() { return fs::path(platform::ModuleFilePath(nullptr)); }

// A name that no other test run of this machine uses.
inline std::string UniqueToken() {
  std::random_device device;
  std::mt19937_64 bits(device());
  const char *digits = "0123456789abcdef";
  std::string token;
  for (uint64_t v = bits(), i = 0; i < 12; ++i, v >>= 4) token += digits[v & 15];
  return token;
}

inline std::u16string U16(const fs::path &path) { return path.u16string(); }

// The command line that starts a helper program of the build (it lies beside
// the test program and shares its extension) with the given arguments. The
// arguments must not need quoting.
inline std::string HelperCommand(const std::string &helper, const std::string &arguments) {
  fs::path program = ProgramFile();
  program.replace_filename(fs::path(helper).concat(program.extension().string()));
  return "\"" + program.string() + "\" " + arguments;
}

// Runs the commands at the same time and returns their exit statuses.
inline std::vector<int> RunTogether(const std::vector<std::string> &commands) {
  std::vector<int> results(commands.size(), -1);
  std::vector<std::thread> runners;
  for (size_t i = 0; i < commands.size(); ++i)
    runners.emplace_back([&, i] { results[i] = std::system(commands[i].c_str()); });
  for (std::thread &t : runners) t.join();
  return results;
}

inline int ReadCounterFile(const fs::path &file) {
  std::ifstream in(file);
  int value = -1;
  in >> value;
  return value;
}

inline void WriteCounterFile(const fs::path &file, int value) {
  std::ofstream out(file, std::ios::trunc);
  out << value;
}

}  // namespace kelm::test
