/*
 * Starts a program with CreateProcessW and follows it by its process handle. Windows passes one
 * command line instead of an argument list, so Start quotes each word for the child to split
 * again. The process handle stays open until the destructor, which first kills and waits for a
 * child that has not been waited for.
 */
#include <windows.h>

#include "support/child_process.h"
#include "common/text.h"

namespace kelm::test {
namespace {

// One argument quoted by the rules with which the C runtime splits a
// command line: backslashes are literal unless they come before a quotation
// mark.
std::wstring Quoted(const std::wstring &arg) {
  // An empty argument needs its quotation marks, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A run of backslashes is written only when the next character is known. Before a quotation
    // mark it is doubled and one more escapes the mark: a\"b becomes a\\\"b within the outer
    // quotation marks.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quotation mark follows, so backslashes at the end are doubled to keep them from
  // escaping it.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring Wide(const std::string &utf8) {
  const std::u16string text = Utf8ToUtf16(utf8);
  // Both types have 16 bits on Windows, so the units can be copied one by one.
  return std::wstring(text.begin(), text.end());
}

HANDLE OpenForChild(const std::filesystem::path &path, bool write) {
  // TRUE makes the handle inheritable; without it the child could not use it as a standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path &program, const std::vector<std::string> &args,
                           const std::filesystem::path &outFile, const std::filesystem::path &errFile) {
  Start(program, args, &outFile, &errFile);
}

ChildProcess::ChildProcess(const std::filesystem::path &program, const std::vector<std::string> &args) {
  Start(program, args, nullptr, nullptr);
}

void ChildProcess::Start(const std::filesystem::path &program, const std::vector<std::string> &args,
                         const std::filesystem::path *outFile, const std::filesystem::path *errFile) {
  std::wstring commandLine = Quoted(program.wstring());
  for (const auto &arg : args) commandLine += L" " + Quoted(Wide(arg));

  HANDLE in = OpenForChild(L"NUL", false);
  HANDLE out = outFile ? OpenForChild(*outFile, true) : GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = errFile ? OpenForChild(*errFile, true) : GetStdHandle(STD_ERROR_HANDLE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
      CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &info)) {
    started_ = true;
    handle_ = reinterpret_cast<intptr_t>(info.hProcess);
    CloseHandle(info.hThread);
  }
  // The child has its own copies by now. Only handles opened here are closed; those from
  // GetStdHandle still serve this process.
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (outFile && out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (errFile && err != INVALID_HANDLE_VALUE) CloseHandle(err);
}

ChildProcess::~ChildProcess() {
  if (started_ && !ended_) {
    Kill();
    Wait();
  }
  if (started_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int ChildProcess::Wait() {
  if (!started_) return -1;
  if (ended_) return status_;
  HANDLE process = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  ended_ = true;
  status_ = static_cast<int>(code);
  return status_;
}

void ChildProcess::Kill() {
  // The code matches the POSIX result for a killed child, 128 + 9. Termination may still be under
  // way when the call returns, so the destructor waits afterwards.
  if (started_ && !ended_) TerminateProcess(reinterpret_cast<HANDLE>(handle_), 137);
}

}  // namespace kelm::test
