// libFuzzer: the text resource table, loaded from a module of the fuzzer's
// strings and looked up and expanded, against a plain model of its rules.
// Input: the first line is a text to expand; every further line is one string
// of the table (UTF-8), numbered from 1.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/buffer_sizes.h"
#include "config/text_table.h"
#include "fuzz_input.h"

namespace {

using kelm::WChar;
using kelm::fuzz::Buffer;

constexpr size_t kStringChars = 499;  // a string is read into 500 characters
// Counts the terminator: at most 2049 units of a text enter the first pass, and a larger output
// size is treated as 2050.
constexpr int32_t kWorkChars = 2050;

std::string modulePath;
std::filesystem::path workFolder;

void RemoveWorkFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(workFolder, ignored);
}

// The module: one L"..." string per line, every unit written as \xHHHH.
std::string RcText(const std::vector<std::u16string> &strings) {
  // Four digits for every unit, so 'A' becomes \x0041, and a quote, backslash, line break or zero
  // unit in the input cannot end or split the literal.
  static const char *hex = "0123456789ABCDEF";
  std::string rc = "STRINGTABLE\nBEGIN\n";
  for (size_t i = 0; i < strings.size(); ++i) {
    rc += "  " + std::to_string(i + 1) + ", L\"";
    for (char16_t u : strings[i]) {
      rc += "\\x";
      for (int shift = 12; shift >= 0; shift -= 4) rc += hex[(u >> shift) & 15];
    }
    rc += "\"\n";
  }
  return rc + "END\n";
}

struct ModelEntry {
  std::u16string key, value;
};

// What loading must give: the entries newest first, or nothing when a string
// read lacks its two '$'.
std::optional<std::vector<ModelEntry>> ModelLoad(const std::vector<std::u16string> &strings) {
  std::vector<ModelEntry> entries;
  for (const std::u16string &s : strings) {
    std::u16string read = s.substr(0, kStringChars);
    // An empty string ends the table and later ones are ignored. One that starts with a zero unit
    // is not empty here: it becomes an empty text without '$' and fails the whole load.
    if (read.empty()) break;
    std::u16string text = kelm::fuzz::UpToZero(read);
    size_t first = text.find(u'$');
    if (first == std::u16string::npos) return std::nullopt;
    size_t second = text.find(u'$', first + 1);
    if (second == std::u16string::npos) return std::nullopt;
    // "x$#A$v" gives key "#A" and value "v"; what stands before the first '$' is dropped.
    // Inserting at the front lets the later of two equal keys win in ModelFind.
    entries.insert(entries.begin(), {text.substr(first + 1, second - first - 1), text.substr(second + 1)});
  }
  return entries;
}

const ModelEntry *ModelFind(const std::vector<ModelEntry> &entries, const std::u16string &key) {
  for (const ModelEntry &e : entries)
    if (kelm::EqualsNoCaseAscii(e.key, key)) return &e;
  return nullptr;
}

// One pass cuts the input at each '$' and drops the '$' itself. With "#A" set to "v", "x$#A$y"
// becomes "xvy"; an unknown "#B" stays as plain text. The size counts the terminator and must be
// at least 1, or size - 1 would wrap.
std::u16string ModelPass(const std::vector<ModelEntry> &entries, const std::u16string &input, size_t size) {
  std::u16string out;
  size_t begin = 0;
  for (;;) {
    size_t end = input.find(u'$', begin);
    std::u16string piece = input.substr(begin, end == std::u16string::npos ? std::u16string::npos : end - begin);
    if (!piece.empty()) {
      const ModelEntry *e = piece[0] == u'#' ? ModelFind(entries, piece) : nullptr;
      out += e ? e->value : piece;
    }
    if (end == std::u16string::npos) break;
    begin = end + 1;
  }
  return out.substr(0, size - 1);
}

// Exactly two passes, so a value that names itself cannot loop. With "#A" as "$#B$" and "#B" as
// "$#C$", "$#A$" becomes "$#B$" and then "$#C$", which stays. A text without '$' skips both
// passes, so a bare "#A" is not looked up.
std::u16string ModelExpand(const std::vector<ModelEntry> &entries, const std::u16string &text, size_t size) {
  if (size > static_cast<size_t>(kWorkChars)) size = kWorkChars;
  if (text.find(u'$') == std::u16string::npos) return text.substr(0, size - 1);
  // The cut to size comes before the second pass, so a key cut short here is no longer found
  // there.
  std::u16string first = ModelPass(entries, text.substr(0, kWorkChars - 1), size);
  return ModelPass(entries, first, size);
}

void CheckLookups(kelm::TextResourceTable *table, const std::vector<ModelEntry> &entries,
                  const std::u16string &text) {
  // The fixed keys may also occur in the table, even the empty one (from "$$v"), so the expected
  // result always comes from ModelFind.
  std::vector<std::u16string> keys = {u"#REGMASTERKEY", u"#NOPE", u""};
  for (const ModelEntry &e : entries) keys.push_back(e.key);
  const size_t sizes[] = {1, 2, 9, kelm::kPathChars, 2050};
  for (size_t size : sizes) {
    for (const std::u16string &key : keys) {
      Buffer out(size);
      int32_t length = kelm::GetTextValue(table, key.c_str(), out.get(), static_cast<int32_t>(size));
      const ModelEntry *e = ModelFind(entries, key);
      std::u16string want = e ? ModelExpand(entries, e->value, size) : u"";
      KELM_FUZZ_CHECK(out.Terminated());
      KELM_FUZZ_CHECK(out.Text() == want);
      KELM_FUZZ_CHECK(static_cast<size_t>(length) == want.size());
    }
    Buffer expanded(size);
    kelm::ExpandText(table, text.c_str(), expanded.get(), static_cast<int32_t>(size));
    KELM_FUZZ_CHECK(expanded.Terminated());
    KELM_FUZZ_CHECK(expanded.Text() == ModelExpand(entries, text, size));

    // The choice of master key has no model here: only the terminator and the returned length are
    // checked.
    Buffer master(size);
    int32_t length = kelm::SelectRegMasterKey(table, master.get(), static_cast<int32_t>(size));
    KELM_FUZZ_CHECK(master.Terminated());
    KELM_FUZZ_CHECK(static_cast<size_t>(length) == master.Text().size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // An empty registry: the master key never opens unless it is empty.
  setenv("KELMEVTLOG_REGISTRY", "/nonexistent/kelm-fuzz/registry.reg", 1);
  std::random_device seed;
  auto folder = std::filesystem::temp_directory_path() / ("kelm-fuzz-" + std::to_string(seed()));
  std::filesystem::create_directories(folder);
  workFolder = folder;
  // Registered after workFolder was constructed, so at exit the handler runs before that path is
  // destroyed.
  std::atexit(RemoveWorkFolder);
  modulePath = (folder / "txtres.dll").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view rest;
  std::string_view input = kelm::fuzz::Bytes(data, size);
  std::vector<std::u16string> strings;
  std::u16string text = kelm::Utf8ToUtf16(kelm::fuzz::Fields(input, 1, rest)[0]);
  while (!rest.empty()) strings.push_back(kelm::Utf8ToUtf16(kelm::fuzz::Fields(rest, 1, rest)[0]));
  {
    // The enclosing block closes the stream, so the whole module is written out before
    // LoadTextTable opens it.
    std::ofstream out(modulePath, std::ios::binary | std::ios::trunc);
    out << RcText(strings);
  }
  const std::u16string path = kelm::Utf8ToUtf16(modulePath);
  // The associated module is only kept, never read.
  auto *associated = reinterpret_cast<kelm::platform::StringModule>(&modulePath);

  // Starts at a value that neither check below accepts, so the load itself must set it.
  int32_t error = -1;
  kelm::TextResourceTable *table = kelm::LoadTextTable(path.c_str(), associated, nullptr, &error, nullptr);
  std::optional<std::vector<ModelEntry>> model = ModelLoad(strings);
  KELM_FUZZ_CHECK((table != nullptr) == model.has_value());
  if (!table) {
    KELM_FUZZ_CHECK(error == 1812);
    return 0;
  }
  KELM_FUZZ_CHECK(error == 0);
  // ExpandText gets a zero-terminated pointer, so the model must not see units after the first
  // zero.
  text = kelm::fuzz::UpToZero(text);
  CheckLookups(table, *model, text);

  // A table that shares the entries of another frees none of them.
  if (!table->head) {
    kelm::FreeTextTable(table);
    return 0;
  }
  kelm::TextResourceTable *shared = kelm::LoadTextTable(nullptr, associated, nullptr, &error, table->head);
  KELM_FUZZ_CHECK(shared && shared->head == table->head && error == 0);
  // The sharing table goes first, while the entries it points to still exist; the second
  // CheckLookups then reads them all again through their owner.
  kelm::FreeTextTable(shared);
  CheckLookups(table, *model, text);
  kelm::FreeTextTable(table);
  return 0;
}
