// The filter as SQL, rows back into events, and the three output formats.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "kelmlog/events/event_formats.h"
#include "kelmlog/events/event_selection.h"
#include "kelmlog/program/when.h"

namespace kelmlog {
namespace {

// Narrows each UTF-16 unit to one char, which gives the right text for ASCII only. The SQL looked
// at here is ASCII; where text may go beyond that, the tests call kelm::Utf16ToUtf8 instead.
std::string Utf8(const std::u16string &text) { return std::string(text.begin(), text.end()); }

// A column that holds a value, so V(u"") is an empty string and not a null. Null columns are
// written as std::nullopt in the rows below.
std::optional<std::u16string> V(const char16_t *text) { return std::u16string(text); }

TEST(EventsSql, TheFilterBecomesConditions) {
  EventFilter filter;
  // With nothing set, the condition is "1", which is true for each row, so the result can stand
  // after "where" without a special case.
  EXPECT_EQ(FilterConditions(filter), "1");
  filter.sources = {1, -3};
  filter.types = {7};
  filter.since = 100;
  filter.until = 200;
  const std::string sql = FilterConditions(filter);
  // The parts are looked for one by one, which leaves their order and the words that join them
  // free to change.
  for (const char *part : {"SourceId in (1, -3)", "Type in (7)", "Date >= 100", "Date <= 200"})
    EXPECT_NE(sql.find(part), std::string::npos) << part << " in " << sql;
}

TEST(EventsSql, TheFilterHoldsForEventsAsForRows) {
  EventFilter filter;
  filter.sources = {1, 3};
  filter.types = {2};
  filter.since = 100;
  filter.until = 200;
  struct Case {
    int32_t source, type;
    int64_t date;
    bool passes;
  };
  // Both date bounds are inclusive: 100 and 200 pass, 99 and 201 do not. Each failing case breaks
  // just one condition, so a check that is dropped shows up by itself.
  const Case cases[] = {{1, 2, 100, true}, {3, 2, 200, true}, {2, 2, 150, false},
                        {1, 1, 150, false}, {1, 2, 99, false}, {1, 2, 201, false}};
  for (const auto &c : cases) {
    EventRecord event;
    event.source = c.source;
    event.type = c.type;
    event.date = c.date;
    EXPECT_EQ(PassesFilter(filter, event), c.passes) << c.source << " " << c.type << " " << c.date;
  }
  // Empty lists and unset dates mean no restriction; they must not be read as "no source passes".
  EXPECT_TRUE(PassesFilter(EventFilter{}, EventRecord{}));
}

// A page is bounded, keyed by (Date, EventsId) so that an index on Date
// serves it, and its parameters are looked up by the ids of the page.
TEST(EventsSql, APageIsBoundedAndFetchesItsParametersById) {
  EXPECT_EQ(KeyRange(std::nullopt, std::nullopt), "1");
  const std::string range = KeyRange(EventKey{10, 5}, EventKey{20, 7});
  // Keys compare by date first and by id within the same date, both ends included. From (10, 5)
  // on, an event of date 10 with id 4 is out, while one of date 11 with id 4 is in.
  for (const char *part : {"Date >= 10 and (Date > 10 or EventsId >= 5)", "Date <= 20 and (Date < 20 or EventsId <= 7)"})
    EXPECT_NE(range.find(part), std::string::npos) << part << " in " << range;
  // The parameters' subquery has to repeat the condition, order and limit of the page itself. If
  // one of them differed, it would fetch the parameters of other events than those listed.
  const std::string sql = Utf8(PageSql("SourceId = 1", "Date, EventsId", 500, true));
  for (const char *part : {"from Events where SourceId = 1 order by Date, EventsId limit 500",
                           "left join Types t on t.TypeId = e.TypeId",
                           "from Params where EventId in (select EventsId from Events where SourceId = 1 order by "
                           "Date, EventsId limit 500)",
                           "order by EventId, SortNumber, ParamId"})
    EXPECT_NE(sql.find(part), std::string::npos) << part << " in " << sql;
  // The last argument decides whether parameters are fetched; without them the table must not be
  // touched at all.
  EXPECT_EQ(Utf8(PageSql("1", "EventsId", 1, false)).find("Params"), std::string::npos);
}

// A later page is bounded by its own key alone on the side the walk moves:
// with the user's bound beside it, SQLite would search the index on Date
// from the user's bound and step over every event of the pages before.
TEST(EventsSql, APageIsBoundedByItsOwnKey) {
  EventFilter filter;
  filter.sources = {2};
  filter.since = 100;
  filter.until = 900;
  struct Case {
    std::optional<EventKey> from, to;
    std::vector<const char *> present, absent;
  };
  const Case cases[] = {
      // The first page forward: from the user's bound up to the last event.
      {std::nullopt, EventKey{800, 9}, {"Date >= 100", "Date <= 800 and (Date < 800 or EventsId <= 9)"},
       {"Date <= 900"}},
      // A later page forward, and one of -r.
      {EventKey{300, 4}, EventKey{800, 9}, {"Date >= 300 and (Date > 300 or EventsId >= 4)", "Date <= 800"},
       {"Date >= 100", "Date <= 900"}},
      {std::nullopt, EventKey{500, 6}, {"Date >= 100", "Date <= 500 and (Date < 500 or EventsId <= 6)"},
       {"Date <= 900"}},
      // A key outside the user's bounds leaves them in place.
      {EventKey{50, 1}, EventKey{950, 2}, {"Date >= 100", "Date <= 900", "Date >= 50", "Date <= 950"}, {}},
      {std::nullopt, std::nullopt, {"Date >= 100", "Date <= 900"}, {}},
  };
  for (const auto &c : cases) {
    const std::string sql = PageConditions(filter, c.from, c.to);
    EXPECT_NE(sql.find("SourceId in (2)"), std::string::npos) << sql;
    for (const char *part : c.present) EXPECT_NE(sql.find(part), std::string::npos) << part << " in " << sql;
    for (const char *part : c.absent) EXPECT_EQ(sql.find(part), std::string::npos) << part << " in " << sql;
  }
  EXPECT_EQ(PageConditions(EventFilter{}, std::nullopt, std::nullopt), "1 and 1");
}

TEST(EventsFromRows, GroupsTheParametersOfEachEvent) {
  // The first column tells the rows apart. An "e" row holds id, date, source, type, action and
  // message; a "p" row holds the event's id, the sort number and the value.
  const std::vector<Row> rows = {
      {V(u"e"), V(u"12"), V(u"1000"), V(u"1"), V(u"2"), V(u"3"), V(u"4")},
      // No type row.
      {V(u"e"), V(u"13"), V(u"1001"), V(u"5"), V(u"-1"), std::nullopt, V(u"9")},
      {V(u"p"), V(u"12"), V(u"0"), V(u"A")},
      {V(u"p"), V(u"12"), V(u"1"), V(u"empty")},
      {V(u"p"), V(u"12"), V(u"2"), std::nullopt},
      {V(u"p"), V(u"77"), V(u"0"), V(u"of no event of the page")},
      {V(u"1")},  // a row of another statement
  };
  const auto events = PageEvents(rows);
  // The parameter row for event 77 creates no event, and the row with a single column is passed
  // over. The test must stop here on a wrong count, because the lines below index into the result.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 12);
  EXPECT_EQ(events[0].date, 1000);
  EXPECT_EQ(events[0].source, 1);
  EXPECT_EQ(events[0].type, 2);
  EXPECT_EQ(events[0].action, 3);
  EXPECT_EQ(events[0].message, 4);
  // A null value becomes an empty string instead of being left out, so the parameters after it
  // would keep their positions. The word "empty" is ordinary text and stays as it is.
  EXPECT_EQ(events[0].params, (std::vector<std::u16string>{u"A", u"empty", u""}));
  EXPECT_EQ(events[1].id, 13);
  EXPECT_EQ(events[1].type, -1);
  EXPECT_FALSE(events[1].action.has_value());
  EXPECT_TRUE(events[1].params.empty());
}

TEST(EventsFromRows, AssemblesJoinedRowsAsTheyCome) {
  EventAssembler assembler;
  // Here the event's columns are repeated on each row, followed by the sort number and the value
  // of one parameter. Event 13 has both of these null, as a left join gives for an event without
  // parameters.
  const std::vector<Row> rows = {
      {V(u"e"), V(u"12"), V(u"1000"), V(u"1"), V(u"2"), V(u"3"), V(u"4"), V(u"0"), V(u"A")},
      {V(u"e"), V(u"12"), V(u"1000"), V(u"1"), V(u"2"), V(u"3"), V(u"4"), V(u"1"), std::nullopt},
      {V(u"e"), V(u"13"), V(u"1001"), V(u"5"), V(u"-1"), std::nullopt, V(u"9"), std::nullopt, std::nullopt},
      {V(u"e"), V(u"14"), V(u"1002"), V(u"5"), V(u"1"), V(u"1"), V(u"9"), V(u"0"), V(u"last")},
  };
  std::vector<EventRecord> events;
  // Add hands out an event only when a row with another id arrives: the first row of 13 yields 12,
  // and the row of 14 yields 13.
  for (const Row &row : rows)
    if (auto event = assembler.Add(row)) events.push_back(*event);
  EXPECT_EQ(events.size(), 2u) << "the last event is only complete at the end";
  if (auto event = assembler.Finish()) events.push_back(*event);
  // Finish gives the pending event once; a second call has nothing left and returns null.
  EXPECT_EQ(assembler.Finish(), nullptr);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].id, 12);
  // A null value with a sort number is a parameter with empty text. A null sort number, as for
  // event 13, means that there is no parameter.
  EXPECT_EQ(events[0].params, (std::vector<std::u16string>{u"A", u""}));
  EXPECT_EQ(events[1].id, 13);
  EXPECT_FALSE(events[1].action.has_value());
  EXPECT_TRUE(events[1].params.empty());
  EXPECT_EQ(events[2].params, (std::vector<std::u16string>{u"last"}));
}

// The assembler keeps its two events and their parameters' text from event
// to event: nothing of an earlier event may show in a later one.
TEST(EventsFromRows, AnEventKeepsNothingOfTheOnesBefore) {
  // The number of parameters goes 2, 3, 1, 0, 1 and the action goes from set to null and back, so
  // leftovers would show in either direction. The last event has a null value in a slot that held
  // text before, and must give an empty string there.
  const std::vector<Row> rows = {
      {V(u"e"), V(u"1"), V(u"10"), V(u"1"), V(u"2"), V(u"3"), V(u"4"), V(u"0"), V(u"a long first value")},
      {V(u"e"), V(u"1"), V(u"10"), V(u"1"), V(u"2"), V(u"3"), V(u"4"), V(u"1"), V(u"b")},
      {V(u"e"), V(u"2"), V(u"11"), V(u"5"), V(u"6"), V(u"7"), V(u"8"), V(u"0"), V(u"c")},
      {V(u"e"), V(u"2"), V(u"11"), V(u"5"), V(u"6"), V(u"7"), V(u"8"), V(u"1"), V(u"d")},
      {V(u"e"), V(u"2"), V(u"11"), V(u"5"), V(u"6"), V(u"7"), V(u"8"), V(u"2"), V(u"e")},
      {V(u"e"), V(u"3"), V(u"12"), V(u"9"), V(u"1"), std::nullopt, V(u"2"), V(u"0"), V(u"f")},
      {V(u"e"), V(u"4"), V(u"13"), V(u"3"), V(u"4"), std::nullopt, V(u"5"), std::nullopt, std::nullopt},
      {V(u"e"), V(u"5"), V(u"14"), V(u"6"), V(u"7"), V(u"8"), V(u"9"), V(u"0"), std::nullopt},
  };
  EventAssembler assembler;
  std::vector<EventRecord> events;
  // The event is copied at once, since the pointer leads to storage that the assembler uses again
  // for later events.
  for (const Row &row : rows)
    if (const EventRecord *event = assembler.Add(row)) events.push_back(*event);
  if (const EventRecord *event = assembler.Finish()) events.push_back(*event);
  struct Expected {
    int64_t id, date;
    int32_t source, type;
    std::optional<int64_t> action;
    int64_t message;
    std::vector<std::u16string> params;
  };
  const Expected expected[] = {{1, 10, 1, 2, 3, 4, {u"a long first value", u"b"}},
                               {2, 11, 5, 6, 7, 8, {u"c", u"d", u"e"}},
                               {3, 12, 9, 1, std::nullopt, 2, {u"f"}},
                               {4, 13, 3, 4, std::nullopt, 5, {}},
                               {5, 14, 6, 7, 8, 9, {u""}}};
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].id, expected[i].id);
    EXPECT_EQ(events[i].date, expected[i].date);
    EXPECT_EQ(events[i].source, expected[i].source);
    EXPECT_EQ(events[i].type, expected[i].type);
    EXPECT_EQ(events[i].action, expected[i].action);
    EXPECT_EQ(events[i].message, expected[i].message);
    EXPECT_EQ(events[i].params, expected[i].params);
  }
}

// The columns of the text form stay under their headings for every id the
// library can give (up to ten digits).
TEST(FormatEvent, TextColumnsStayUnderTheirHeadings) {
  const std::string header = EventHeader(OutputFormat::kText);
  // The ids run from one digit to ten, the longest being the largest 32-bit signed number.
  for (int64_t id : {int64_t{1}, int64_t{999999}, int64_t{1000000}, int64_t{2147483647}}) {
    EventRecord event;
    event.id = id;
    // This time lies well inside 2023, so the year begins with "20" in whatever local zone the
    // test runs.
    event.date = 1700000000;
    const std::string line = FormatEvent(OutputFormat::kText, event, u"text");
    // Ids are aligned to the right: the end of the number must meet the end of the heading "ID",
    // whatever its length.
    EXPECT_EQ(line.find(std::to_string(id)) + std::to_string(id).size(), header.find("ID") + 2) << line;
    // Two blanks stand before the year, and adding 2 steps over them to where the date begins.
    EXPECT_EQ(line.find("  20") + 2, header.find("DATE")) << line;
    EXPECT_EQ(line.find("text"), header.find("TEXT")) << line;
  }
}

// A source's name stands in its number's column, the columns after it
// staying in place, up to the width of the built-in "EventViewer".
TEST(FormatEvent, SourceNamesKeepTheColumns) {
  const std::string header = EventHeader(OutputFormat::kText);
  EventRecord event;
  event.id = 7;
  event.date = 1700000000;
  event.source = 100;
  for (const char16_t *name : {u"", u"Guard", u"Mail Guard", u"EventViewer"}) {
    const std::string line = FormatEvent(EventStyle{}, event, u"text", name);
    // Without a name the column falls back to the source's number, here 100.
    const std::string shown = name[0] ? kelm::Utf16ToUtf8(name) : "100";
    EXPECT_EQ(line.find(shown + " "), header.find("SOURCE")) << line;
    EXPECT_EQ(line.find("text"), header.find("TEXT")) << line;
  }
}

TEST(CsvField, QuotesWhatNeedsIt) {
  struct Case {
    const char *value, *field;
  };
  // A comma, a quote or a line break calls for quoting, and a quote inside is doubled. A bar does
  // not, though it ends each parameter within the params field.
  const Case cases[] = {
      {"plain", "plain"},       {"", ""},
      {"a,b", "\"a,b\""},       {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""},
      {"a|b|", "a|b|"},
  };
  for (const auto &c : cases) EXPECT_EQ(CsvField(c.value), c.field) << c.value;
}

TEST(OneLine, ControlCharactersBecomeBlanks) {
  // A "\r\n" pair becomes one blank, not two.
  EXPECT_EQ(OneLine("a\r\nb\nc\td"), "a b c d");
  // The bytes of a UTF-8 character are negative where char is signed, so a plain "less than a
  // blank" test would destroy them.
  EXPECT_EQ(OneLine("\xc3\xa4 stays"), "\xc3\xa4 stays");
}

// The parameters hold a comma, a backslash and quotes, so that each output format has something to
// escape.
EventRecord Sample() {
  EventRecord e;
  e.id = 3;
  e.date = 1700000000;
  e.source = 1;
  e.type = 2;
  e.action = 5;
  e.message = 101;
  e.params = {u"C:\\a, b.exe", u"empty", u"say \"x\""};
  return e;
}

TEST(FormatEvent, JsonLineReadsBack) {
  const std::string line = FormatEvent(OutputFormat::kJson, Sample(), u"Found \"x\"\nin C:\\");
  ASSERT_EQ(line.back(), '\n');
  // The line break inside the text must be escaped: the first raw '\n' has to be the one that ends
  // the line.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per event";
  const auto j = nlohmann::json::parse(line);
  EXPECT_EQ(j["id"], 3);
  EXPECT_EQ(j["time"], 1700000000);
  EXPECT_EQ(j["source"], 1);
  EXPECT_EQ(j["type"], 2);
  EXPECT_EQ(j["action"], 5);
  EXPECT_EQ(j["message"], 101);
  EXPECT_EQ(j["params"], nlohmann::json({"C:\\a, b.exe", "empty", "say \"x\""}));
  EXPECT_EQ(j["text"], "Found \"x\"\nin C:\\");
  // Only the length is compared, as the hour and the offset depend on the local zone. It also
  // requires a numeric offset such as +00:00, since a "Z" would be shorter.
  EXPECT_EQ(j["date"].get<std::string>().size(), std::string("2023-11-14T22:13:20+00:00").size());

  EventRecord noAction = Sample();
  noAction.action.reset();
  // An event without an action keeps the key with a null value.
  EXPECT_TRUE(nlohmann::json::parse(FormatEvent(OutputFormat::kJson, noAction, u""))["action"].is_null());
}

// Each string of json as the JSON library writes it: every character of
// seven bits, text beyond ASCII, a surrogate pair and a lone surrogate (which
// UTF-8 cannot carry: U+FFFD).
TEST(FormatEvent, JsonStringsAsTheJsonLibraryWritesThem) {
  std::vector<std::u16string> texts = {u"", u"é ü ß", u"\U0001F600 |", std::u16string(1, u'\xD800') + u"x",
                                       u"a\r\nb", u"\x7f\x1f\x80"};
  // The character stands between two others, so that it is met in the middle of a run of plain
  // text.
  for (char16_t c = 1; c < 0x80; ++c) texts.push_back(std::u16string(u"<") + c + u">");
  for (const auto &text : texts) {
    EventRecord event = Sample();
    event.params = {text, u"second"};
    const std::string utf8 = kelm::Utf16ToUtf8(text);
    // ordered_json keeps the keys in the order given, which allows whole lines to be compared; the
    // plain json type would sort them. dump() throws on invalid UTF-8, so the lone surrogate must
    // already be U+FFFD in utf8.
    nlohmann::ordered_json expected = {{"params", {utf8, "second"}}, {"text", utf8}};
    EventStyle style;
    style.format = OutputFormat::kJson;
    style.fields = {"params", "text"};
    EXPECT_EQ(FormatEvent(style, event, text, u""), expected.dump() + "\n") << utf8;
  }
}

// A minute's dates are its first second's text with the seconds put in,
// where the text has two digits for them; otherwise each is asked for.
TEST(MinuteDates, GiveWhatTheirFormGives) {
  struct Form {
    const char *name;
    std::string (*text)(int64_t);
  };
  const Form forms[] = {
      {"LocalTimeText", LocalTimeText},
      {"LocalTimeIso", LocalTimeIso},
      {"UtcTimeText", UtcTimeText},
      {"UtcTimeIso", UtcTimeIso},
      // An offset of 30 seconds: a minute's seconds run over into the next.
      {"offset", [](int64_t s) { return UtcTimeText(s + 30); }},
      {"number", [](int64_t s) { return "@" + std::to_string(s); }},
  };
  // Minutes around the turns of the local zone's summer time in 2024 (in
  // Europe and North America; elsewhere ordinary minutes), before 1970, and
  // minutes that follow each other.
  const int64_t starts[] = {1711846800 - 120, 1729990800 - 120, 1710054000 - 120, 1730613600 - 120,
                            -86400 - 90,      0,                 1700000000};
  for (const auto &form : forms) {
    // One object serves all the starts of a form, so the minute it keeps must also be replaced
    // after a jump, backwards included.
    MinuteDates dates(form.text);
    for (const int64_t start : starts)
      for (int64_t s = start; s < start + 240; ++s) {
        // The "x" shows that Append adds to the text instead of replacing it.
        std::string out = "x";
        dates.Append(out, s);
        ASSERT_EQ(out, "x" + form.text(s)) << form.name << " " << s;
      }
  }
}

TEST(FormatEvent, CsvHasTheHeadersFields) {
  const std::string header = EventHeader(OutputFormat::kCsv);
  const std::string line = FormatEvent(OutputFormat::kCsv, Sample(), u"t");
  EXPECT_EQ(header, "id,date,time,source,type,action,message,params,text\n");
  EXPECT_EQ(line.substr(0, 2), "3,");
  // The search begins after the date field, whose text depends on the local zone. The parameters
  // share one field, each ended by a bar, and the whole field is quoted because of the comma and
  // quotes in it.
  EXPECT_NE(line.find(",1700000000,1,2,5,101,\"C:\\a, b.exe|empty|say \"\"x\"\"|\",t\n"), std::string::npos) << line;
}

TEST(FormatEvent, TextIsOneLine) {
  const std::string line = FormatEvent(OutputFormat::kText, Sample(), u"two\nlines");
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_NE(line.find("two lines"), std::string::npos);
  // The id is padded to ten places: nine blanks and the 3.
  EXPECT_EQ(line.substr(0, 10), "         3");
}

TEST(FormatEvent, FieldsInTheOrderAsked) {
  EventStyle style;
  style.format = OutputFormat::kCsv;
  style.fields = {"text", "source_name", "source", "params"};
  EXPECT_EQ(EventHeader(style), "text,source_name,source,params\n");
  EXPECT_EQ(FormatEvent(style, Sample(), u"t", u"Scanner"), "t,Scanner,1,\"C:\\a, b.exe|empty|say \"\"x\"\"|\"\n");
  // In CSV a missing name leaves source_name empty; it does not fall back to the number as the
  // text form's column does.
  EXPECT_EQ(FormatEvent(style, Sample(), u"t", u""), "t,,1,\"C:\\a, b.exe|empty|say \"\"x\"\"|\"\n");
  style.format = OutputFormat::kJson;
  // JSON lines name their own fields, so there is no header to print.
  EXPECT_EQ(EventHeader(style), "");
  EXPECT_EQ(FormatEvent(style, Sample(), u"t", u"Scanner"),
            "{\"text\":\"t\",\"source_name\":\"Scanner\",\"source\":1,\"params\":[\"C:\\\\a, b.exe\",\"empty\",\"say \\\"x\\\"\"]}\n");
}

// On a terminal: the line of a warning (type 2) yellow, of a threat or
// failure (3 and above) red, the line break after the reset.
TEST(FormatEvent, ColoursByType) {
  EventStyle style;
  style.colour = true;
  EventRecord event = Sample();
  struct Case {
    int32_t type;
    const char *start;
  };
  // Types 0 and 1 stay plain. Type 16 shows that red has no upper limit at 3.
  for (const Case &c : {Case{1, ""}, Case{0, ""}, Case{2, "\x1b[33m"}, Case{3, "\x1b[31m"}, Case{16, "\x1b[31m"}}) {
    event.type = c.type;
    // The overload that takes only a format adds no colour, so its line serves as the plain one to
    // compare with.
    const std::string expected = FormatEvent(OutputFormat::kText, event, u"t");
    const std::string line = FormatEvent(style, event, u"t", u"");
    if (!*c.start) {
      EXPECT_EQ(line, expected) << c.type;
      continue;
    }
    EXPECT_EQ(line, c.start + expected.substr(0, expected.size() - 1) + "\x1b[0m\n") << c.type;
  }
  // The event still has type 16 from the last round, which is red as text, so the absence of an
  // escape character is due to the format alone.
  style.format = OutputFormat::kJson;
  EXPECT_EQ(FormatEvent(style, event, u"t", u"").find('\x1b'), std::string::npos);
}

TEST(FormatRow, EachFormat) {
  const Row row = {V(u"1"), std::nullopt, V(u"a,b")};
  // Text and CSV show a null as nothing, the same as an empty string; only JSON keeps the two
  // apart. Values remain strings there: "1" does not become a number.
  EXPECT_EQ(FormatRow(OutputFormat::kText, row), "1||a,b\n");
  EXPECT_EQ(FormatRow(OutputFormat::kCsv, row), "1,,\"a,b\"\n");
  EXPECT_EQ(nlohmann::json::parse(FormatRow(OutputFormat::kJson, row)), nlohmann::json({"1", nullptr, "a,b"}));
}

}  // namespace
}  // namespace kelmlog
