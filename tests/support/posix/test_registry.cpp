// The test registry of the POSIX build: a .reg file of the test's own.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/text.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"

namespace kelm::test {

namespace {
constexpr uint32_t kRegSz = 1, kRegBinary = 3, kRegDword = 4;
constexpr char kEnvName[] = "KELMEVTLOG_REGISTRY";

// How a value is written: "text", dword:, or hex(T): bytes.
enum class Form { Text, Dword, Hex };

// The form decides which field counts: Text uses text, Dword and Hex use bytes. An empty name
// stands for the key's default value, written as @.
struct Value {
  std::u16string name;
  Form form;
  uint32_t type;
  std::vector<uint8_t> bytes;
  std::u16string text;
};

// Working on single UTF-8 bytes is enough, because a backslash or quotation mark never occurs
// inside a longer sequence. C:\a becomes "C:\\a".
std::string Quoted(const std::u16string &text) {
  std::string out = "\"";
  for (char ch : Utf16ToUtf8(text)) {
    if (ch == '\\' || ch == '"') out.push_back('\\');
    out.push_back(ch);
  }
  return out + "\"";
}

std::string Data(const Value &v) {
  if (v.form == Form::Text) return Quoted(v.text);
  char buf[16];
  if (v.form == Form::Dword) {
    uint32_t d = 0;
    // The lowest byte comes first: 01 02 00 00 gives 0x201, written as dword:00000201. Four bytes
    // must be there, as SetDword provides.
    for (int i = 0; i < 4; ++i) d |= static_cast<uint32_t>(v.bytes[static_cast<size_t>(i)]) << (8 * i);
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    return buf;
  }
  std::string out;
  // Binary has the short prefix; other types carry their number in hexadecimal, so type 11 starts
  // with hex(b):.
  if (v.type == kRegBinary) {
    out = "hex:";
  } else {
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    out = buf;
  }
  // Sixteen bytes per line, continued with a backslash as regedit does.
  for (size_t i = 0; i < v.bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", v.bytes[i]);
    out += buf;
    // The last byte gets no comma, so 16 bytes stay on one line and a 17th starts the next.
    // Without bytes only the prefix is written.
    if (i + 1 < v.bytes.size()) out += (i % 16 == 15) ? ",\\\n  " : ",";
  }
  return out;
}
}  // namespace

struct TestRegistry::State {
  TempFolder folder;
  std::optional<std::string> previous;
  // Keys in the order they were made, each with its values.
  std::vector<std::pair<std::u16string, std::vector<Value>>> keys;

  // Finds the key without regard to ASCII case, or appends it. The pointer holds only until
  // another key is added, which may move the vector's elements.
  std::vector<Value> *Key(const std::u16string &path) {
    for (auto &k : keys)
      if (EqualsNoCaseAscii(std::u16string_view(k.first), std::u16string_view(path))) return &k.second;
    keys.emplace_back(path, std::vector<Value>());
    return &keys.back().second;
  }

  std::string FileName() const { return (folder.path() / "registry.reg").string(); }

  // Writes the whole file anew from keys, so bytes put there by WriteRawFile are lost at the next
  // change.
  bool Save() const {
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    for (const auto &k : keys) {
      text += "\r\n[HKEY_LOCAL_MACHINE\\" + Utf16ToUtf8(k.first) + "]\r\n";
      for (const auto &v : k.second)
        text += (v.name.empty() ? std::string("@") : Quoted(v.name)) + "=" + Data(v) + "\r\n";
    }
    return folder.Write(u"registry.reg", text);
  }

  // A value of the same name, ignoring ASCII case, is replaced in its place whatever its type was;
  // a key thus never holds a name twice.
  bool Set(const std::u16string &key, Value value) {
    std::vector<Value> *values = Key(key);
    for (auto &v : *values)
      if (EqualsNoCaseAscii(std::u16string_view(v.name), std::u16string_view(value.name))) {
        v = std::move(value);
        return Save();
      }
    values->push_back(std::move(value));
    return Save();
  }
};

TestRegistry::TestRegistry() : state_(std::make_unique<State>()) {
  root_ = u"SOFTWARE\\KelmEvtLogTest\\" + Utf8ToUtf16(UniqueToken());
  if (const char *old = std::getenv(kEnvName)) state_->previous = old;
  // The file is written before the variable names it, so a reader finds a valid registry without
  // keys.
  state_->Save();
  setenv(kEnvName, state_->FileName().c_str(), 1);
}

// The variable is put back first; the folder with the file goes afterwards, when state_ is
// destroyed.
TestRegistry::~TestRegistry() {
  if (state_->previous)
    setenv(kEnvName, state_->previous->c_str(), 1);
  else
    unsetenv(kEnvName);
}

bool TestRegistry::CreateKey(const std::u16string &key) {
  state_->Key(key);
  return state_->Save();
}

bool TestRegistry::SetString(const std::u16string &key, const std::u16string &name,
                             const std::u16string &value) {
  return state_->Set(key, Value{name, Form::Text, kRegSz, {}, value});
}

bool TestRegistry::SetDword(const std::u16string &key, const std::u16string &name, uint32_t value) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return state_->Set(key, Value{name, Form::Dword, kRegDword, bytes, {}});
}

bool TestRegistry::SetBinary(const std::u16string &key, const std::u16string &name,
                             const std::vector<uint8_t> &bytes) {
  return SetRaw(key, name, kRegBinary, bytes);
}

bool TestRegistry::SetRaw(const std::u16string &key, const std::u16string &name, uint32_t type,
                          const std::vector<uint8_t> &bytes) {
  // Raw bytes are always written as hex(T):, even for REG_SZ and REG_DWORD.
  return state_->Set(key, Value{name, Form::Hex, type, bytes, {}});
}

// This goes past keys, so a test can store malformed content that Save would not produce.
bool TestRegistry::WriteRawFile(const std::string &bytes) { return state_->folder.Write(u"registry.reg", bytes); }

std::u16string TestRegistry::FilePath() const { return Utf8ToUtf16(state_->FileName()); }

}  // namespace kelm::test
