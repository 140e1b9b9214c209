// kelmlog demo: what a newcomer runs first. It writes a few events of every
// sample source that the text table describes, alternately through a
// synchronous and an asynchronous context, then shows them and the
// database's statistics. It works on whatever database the options name,
// by default the library's own.
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "common/text.h"
#include "errors.h"
#include "host.h"
#include "inserts.h"
#include "template_text.h"

namespace kelmlog {
namespace {

constexpr int32_t kHighestSource = 20;      // sources looked for in the text table
constexpr int64_t kHighestMessage = 200;    // message numbers looked for in a module
constexpr size_t kMessagesPerSource = 3;

struct DemoEvent {
  int64_t message;
  std::vector<std::string> inserts;
  std::string preview;  // the text as the template gives it
};

const char *const kSampleTexts[] = {
    "C:\\Users\\demo\\Downloads\\invoice.pdf.exe", "Trojan.Agent.4711", "C:\\Windows\\Temp\\dropper.dll",
    "quarantine", "scheduled scan", "kelmscan.exe",
};
const char *const kSampleNumbers[] = {"3", "1024", "17", "42", "7", "250"};

// Sample values for a template's slots; false when it takes a value that
// kelmlog cannot pass.
bool SampleInserts(const std::vector<ArgumentSlot> &slots, std::vector<std::string> &inserts) {
  size_t texts = 0, numbers = 0;
  for (const auto &slot : slots) {
    if (!slot.used) continue;
    switch (slot.kind) {
      case ValueKind::kWideString:
      case ValueKind::kNarrowString:
        inserts.push_back(kSampleTexts[texts++ % std::size(kSampleTexts)]);
        break;
      case ValueKind::kCharacter:
        inserts.push_back("A");
        break;
      case ValueKind::kInteger32:
      case ValueKind::kInteger64:
      case ValueKind::kPointerSized:
        inserts.push_back(kSampleNumbers[numbers++ % std::size(kSampleNumbers)]);
        break;
      case ValueKind::kFloat:
      case ValueKind::kWriteBack:
        return false;
    }
  }
  return true;
}

// The first messages of a source's module that kelmlog can write; templates
// with values come first.
std::vector<DemoEvent> DemoEventsOf(MessageCatalog &catalog, int32_t source) {
  std::vector<DemoEvent> withValues, plain;
  for (int64_t id = 1; id <= kHighestMessage && withValues.size() < kMessagesPerSource; ++id) {
    auto text = catalog.Template(source, id);
    if (!text) continue;
    const ParsedTemplate parsed = ParseTemplate(*text);
    DemoEvent event{id, {}, {}};
    if (!SampleInserts(ArgumentSlots(parsed), event.inserts)) continue;
    std::vector<std::u16string> params;
    for (const auto &insert : event.inserts) params.push_back(kelm::Utf8ToUtf16(insert));
    event.preview = kelm::Utf16ToUtf8(RebuildText(parsed, params));
    (parsed.form == TemplateForm::kPlain ? plain : withValues).push_back(std::move(event));
  }
  for (auto &event : plain)
    if (withValues.size() < kMessagesPerSource) withValues.push_back(std::move(event));
  return withValues;
}

// The sources of the demo: 100 (the built-in event viewer source) and those
// of the text table that have a module.
std::vector<int32_t> DemoSources(MessageCatalog &catalog) {
  std::vector<int32_t> sources;
  for (int32_t source = 1; source <= kHighestSource; ++source)
    if (catalog.ModuleFile(source)) sources.push_back(source);
  sources.push_back(100);
  return sources;
}

size_t WriteDemoEvents(Host &host, int32_t source, bool async, const std::vector<DemoEvent> &events) {
  auto log = host.OpenForWriting(source, async);
  size_t written = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const DemoEvent &event = events[i];
    const InsertValues values(ArgumentSlots(ParseTemplate(*host.catalog().Template(source, event.message))),
                              event.inserts);
    const int32_t type = static_cast<int32_t>(i % 3) + 1;
    const int32_t action = static_cast<int32_t>(i) + 1;
    const int32_t rc = WriteWithInserts(host.library().api().WriteEvent2, log->context(), 0, type, action,
                                        static_cast<int32_t>(event.message), values.words());
    if (rc != EDBERR_OK) throw log->LibraryFailure("the demo cannot write an event", rc);
    Print("  message " + std::to_string(event.message) + ": " + event.preview + "\n");
    ++written;
  }
  return written;
}

}  // namespace

int RunDemo(const GlobalOptions &global) {
  size_t written = 0;
  {
    Host host(global);
    bool async = false;
    for (int32_t source : DemoSources(host.catalog())) {
      const std::vector<DemoEvent> events = DemoEventsOf(host.catalog(), source);
      if (events.empty()) continue;
      Print("source " + std::to_string(source) + ", written " + (async ? "through the background writer" : "at once") +
            ":\n");
      written += WriteDemoEvents(host, source, async, events);
      async = !async;
    }
  }
  if (written == 0) throw Failure(kExitUnavailable, "the demo found no message templates beside the library");
  Print("\n$ kelmlog show -n " + std::to_string(written) + "\n");
  ShowOptions show;
  show.count = static_cast<int64_t>(written);
  RunShow(global, show);
  Print("\n$ kelmlog stats\n");
  return RunStats(global);
}

}  // namespace kelmlog
