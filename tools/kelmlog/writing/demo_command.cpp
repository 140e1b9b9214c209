// kelmlog demo: what a newcomer runs first. It writes a few events of every
// sample source that the text table describes, alternately through a
// synchronous and an asynchronous context, then shows them and the
// database's statistics. It works on whatever database the options name,
// by default the library's own.
#include "kelmlog/writing/demo_command.h"

#include <iterator>
#include <string>
#include <vector>

#include "common/text.h"
#include "kelmlog/catalog/insert_values.h"
#include "kelmlog/catalog/template_text.h"
#include "kelmlog/host/host.h"
#include "kelmlog/maintain/maintenance_commands.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/print.h"
#include "kelmlog/show/show_command.h"

namespace kelmlog {
namespace {

constexpr int32_t kHighestSource = 20;      // sources looked for in the text table
constexpr int64_t kHighestMessage = 200;    // message numbers looked for in a module
constexpr size_t kMessagesPerSource = 3;

struct DemoEvent {
  int64_t message;
  int32_t type;
  std::vector<std::string> inserts;
  std::string preview;  // the text as the template gives it
};

// Events of the sample installation's sources, each checked against its
// template before it is written: one that does not fit is left out.
struct CuratedEvent {
  int32_t source;
  int64_t message;
  int32_t type;
  std::vector<std::string> inserts;
};

const CuratedEvent kCurated[] = {
    {1, 1, 1, {"C:\\Users\\demo"}},
    {1, 3, 3, {"Trojan.Agent.4711", "C:\\Users\\demo\\Downloads\\invoice.pdf.exe"}},
    {1, 4, 2, {"C:\\Users\\demo\\Downloads\\invoice.pdf.exe", "Q-000017.qua"}},
    {1, 8, 2, {"C:\\pagefile.sys", "32"}},
    {1, 2, 1, {"C:\\Users\\demo", "1532", "1"}},
    {2, 3, 3, {"C:\\Windows\\Temp\\dropper.dll", "Trojan.Dropper.88", "explorer.exe", "4312"}},
    {2, 7, 3, {"dropper.exe", "C:\\Windows\\Temp"}},
    {2, 9, 1, {"D:\\Builds", "admin"}},
    {3, 1, 1, {"update.kelm.example"}},
    {3, 4, 2, {"signatures.pak", "503", "1", "3"}},
    {3, 2, 1, {"12", "18432", "2024.06.1"}},
    {4, 1, 2, {"203.0.113.7", "445"}},
    {4, 4, 3, {"198.51.100.23", "1024", "6"}},
    {5, 4, 1, {"Your invoice", "billing@example.com", "97"}},
    {5, 1, 3, {"invoice.zip", "billing@example.com", "Trojan.Agent.4711"}},
    {6, 1, 1, {"weekly full scan"}},
    {6, 3, 2, {"weekly full scan", "2024-06-02 03:00", "2024-06-09 03:00"}},
    {100, 1, 1, {"kelmlog demo"}},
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

std::string Preview(const ParsedTemplate &parsed, const std::vector<std::string> &inserts) {
  std::vector<std::u16string> params;
  size_t next = 0;
  for (const auto &slot : ArgumentSlots(parsed))
    params.push_back(slot.used && next < inserts.size() ? kelm::Utf8ToUtf16(inserts[next++]) : u"empty");
  return kelm::Utf16ToUtf8(RebuildText(parsed, params));
}

size_t UsedSlots(const std::vector<ArgumentSlot> &slots) {
  size_t used = 0;
  for (const auto &slot : slots) used += slot.used ? 1 : 0;
  return used;
}

// Without curated events: the first messages of the source's module that
// kelmlog can write, with sample values; templates with values come first.
std::vector<DemoEvent> DiscoveredEvents(MessageCatalog &catalog, int32_t source) {
  std::vector<DemoEvent> withValues, plain;
  for (int64_t id = 1; id <= kHighestMessage && withValues.size() < kMessagesPerSource; ++id) {
    auto text = catalog.Template(source, id);
    if (!text) continue;
    const ParsedTemplate parsed = ParseTemplate(*text);
    DemoEvent event{id, static_cast<int32_t>(withValues.size() % 3) + 1, {}, {}};
    if (!SampleInserts(ArgumentSlots(parsed), event.inserts)) continue;
    event.preview = Preview(parsed, event.inserts);
    (parsed.form == TemplateForm::kPlain ? plain : withValues).push_back(std::move(event));
  }
  for (auto &event : plain)
    if (withValues.size() < kMessagesPerSource) withValues.push_back(std::move(event));
  return withValues;
}

std::vector<DemoEvent> CuratedEvents(MessageCatalog &catalog, int32_t source) {
  std::vector<DemoEvent> events;
  for (const auto &c : kCurated) {
    if (c.source != source) continue;
    auto text = catalog.Template(source, c.message);
    if (!text) continue;
    const ParsedTemplate parsed = ParseTemplate(*text);
    std::vector<std::string> samples;
    const auto slots = ArgumentSlots(parsed);
    if (UsedSlots(slots) != c.inserts.size() || !SampleInserts(slots, samples)) continue;
    events.push_back({c.message, c.type, c.inserts, Preview(parsed, c.inserts)});
  }
  return events;
}

std::vector<DemoEvent> DemoEventsOf(MessageCatalog &catalog, int32_t source) {
  auto events = CuratedEvents(catalog, source);
  return events.empty() ? DiscoveredEvents(catalog, source) : events;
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
    const int32_t action = static_cast<int32_t>(i) + 1;
    const int32_t rc = WriteWithInserts(host.library().api().writeEvent2, log->context(), 0, event.type, action,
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
