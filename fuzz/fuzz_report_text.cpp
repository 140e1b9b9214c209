// libFuzzer: a whole report file, from its numbers and parameters to the file
// on disk, against the rules of the report text: the first CR LF, CR and LF
// each become a space, the value is cut to 259 characters, and any CR or LF
// left becomes "#" or "|". Input: 20 bytes of the five numbers, then the
// parameters as UTF-16 units (low byte first), separated by a zero unit.
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/files.h"
#include "report/report_writer.h"

namespace {

std::u16string folder;
std::filesystem::path workFolder;

void RemoveWorkFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(workFolder, ignored);
}

std::u16string ReplaceFirstModel(std::u16string text, const std::u16string &pattern) {
  size_t at = text.find(pattern);
  return at == std::u16string::npos ? text : text.replace(at, pattern.size(), u" ");
}

std::u16string ParamModel(const std::u16string &text) {
  std::u16string v = ReplaceFirstModel(ReplaceFirstModel(ReplaceFirstModel(text, u"\r\n"), u"\r"), u"\n");
  v = v.substr(0, 259);
  for (char16_t &c : v) {
    if (c == u'\r') c = u'#';
    if (c == u'\n') c = u'|';
  }
  return v;
}

std::u16string Decimal(int32_t v) { return kelm::Utf8ToUtf16(std::to_string(v)); }

// The whole file as it must be: byte-order mark, header, numbers, parameters.
std::string ExpectedFile(const int32_t numbers[5], const std::vector<std::u16string> &params) {
  const std::u16string rule(57, u'#');
  std::u16string text = rule + u"\r\n# $KELM$FENNEVENT$RPT\r\n" + rule +
                        u"\r\n# This file has been created automatically.\r\n# DO NOT MODIFY!!\r\n" + rule +
                        u"\r\n\r\n[EVENT]\r\n";
  const char16_t *names[5] = {u"Fenn", u"Source", u"Type", u"Action", u"Msg"};
  // BeginReport takes the source first; the file lists Fenn first.
  const int32_t order[5] = {numbers[1], numbers[0], numbers[2], numbers[3], numbers[4]};
  for (int i = 0; i < 5; ++i) text += std::u16string(names[i]) + u"=" + Decimal(order[i]) + u"\r\n";
  for (size_t i = 0; i < params.size(); ++i)
    text += u"Param" + Decimal(static_cast<int32_t>(i)) + u"=" + ParamModel(params[i]) + u"\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::random_device seed;
  auto path = std::filesystem::temp_directory_path() / ("kelm-fuzz-reports-" + std::to_string(seed()));
  std::filesystem::create_directories(path);
  workFolder = path;
  std::atexit(RemoveWorkFolder);
  folder = path.u16string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 20) return 0;
  int32_t numbers[5];
  std::memcpy(numbers, data, sizeof numbers);
  std::vector<std::u16string> params;
  const std::u16string units = kelm::fuzz::Utf16Le(kelm::fuzz::Bytes(data + 20, size - 20));
  for (size_t begin = 0; begin < units.size();) {
    size_t end = units.find(u'\0', begin);
    if (end == std::u16string::npos) end = units.size();
    params.push_back(units.substr(begin, end - begin));
    begin = end + 1;
  }

  kelm::EvtReportWriter writer;
  kelm::ReportDraft draft;
  std::memset(&writer, 0, sizeof writer);
  KELM_FUZZ_CHECK(kelm::InitReportWriter(&writer, folder.c_str()));
  writer.enabled = 1;  // as when the agent is installed
  KELM_FUZZ_CHECK(kelm::BeginReport(&writer, &draft, numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]));
  for (size_t i = 0; i < params.size(); ++i)
    KELM_FUZZ_CHECK(kelm::AddReportParam(&writer, &draft, static_cast<int32_t>(i), params[i].c_str()));
  std::u16string report(writer.tmpFileName);
  const size_t extension = kelm::WLength(kelm::kTemporaryReportExtension);
  KELM_FUZZ_CHECK(report.size() > extension &&
                  report.substr(report.size() - extension) == kelm::kTemporaryReportExtension);
  KELM_FUZZ_CHECK(kelm::CommitReport(&writer, &draft));
  report = report.substr(0, report.size() - extension) + kelm::kReportExtension;

  std::string bytes;
  KELM_FUZZ_CHECK(kelm::platform::ReadWholeFile(report.c_str(), bytes));
  KELM_FUZZ_CHECK(bytes == ExpectedFile(numbers, params));
  KELM_FUZZ_CHECK(kelm::platform::DeleteFileAt(report.c_str()));
  return 0;
}
