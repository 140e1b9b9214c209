// The forms in which kelmlog forward hands events on, and its cursor file,
// read back as a receiver reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kelmlog/forward/cursor_file.h"
#include "kelmlog/forward/journal_message.h"
#include "kelmlog/forward/syslog_message.h"

namespace kelmlog {
namespace {

// The values exercise the escaping: the first parameter has a quote, a backslash and a closing
// bracket, and the source name has a space. Tests change single fields of this event.
ForwardedEvent Sample(std::string text) {
  ForwardedEvent e;
  e.event.id = 7;
  e.event.date = 1700000000;
  e.event.source = 1;
  e.event.type = 3;
  e.event.action = 2;
  e.event.message = 3;
  e.event.params = {u"a\"b\\c]d", u"C:\\x.exe"};
  e.text = std::move(text);
  e.sourceName = "Mail Guard";
  return e;
}

TEST(SyslogMessage, HeaderStructuredDataAndText) {
  const std::string m = SyslogMessage(Sample("Threat found."), 16, "host one");
  // The priority is facility times 8 plus severity: 16 * 8 + 3 = 131. The spaces in the host and
  // source names become underscores in the header, while the sourceName parameter keeps its space.
  // The three bytes before the text are the UTF-8 byte order mark.
  EXPECT_EQ(m,
            "<131>1 2023-11-14T22:13:20Z host_one Mail_Guard - 3 [kelm@32473 id=\"7\" source=\"1\" "
            "sourceName=\"Mail Guard\" type=\"3\" action=\"2\" message=\"3\" param1=\"a\\\"b\\\\c\\]d\" "
            "param2=\"C:\\\\x.exe\"] \xEF\xBB\xBFThreat found.");
}

TEST(SyslogMessage, SeverityByTypeAndFieldsWithoutValue) {
  struct Case {
    int32_t type;
    const char *pri;
  } cases[] = {{-1, "<13>"}, {0, "<13>"}, {1, "<14>"}, {2, "<12>"}, {3, "<11>"}, {9, "<11>"}};
  // With facility 1 the priority is 8 plus the severity: type 1 gives 8 + 6 = 14 and type 2 gives
  // 8 + 4 = 12. Types of 0 and below share severity 5, and the unknown type 9 is treated like type
  // 3.
  for (const Case &c : cases) {
    ForwardedEvent e = Sample("x");
    e.event.type = c.type;
    e.event.action.reset();
    e.sourceName.clear();
    const std::string m = SyslogMessage(e, 1, "");
    EXPECT_EQ(m.compare(0, std::strlen(c.pri), c.pri), 0) << c.type << ": " << m;
    // No machine name: the NILVALUE; no source name: kelmlog; no action: no param.
    EXPECT_NE(m.find("Z - kelmlog - 3 [kelm@32473"), std::string::npos) << m;
    EXPECT_EQ(m.find("action="), std::string::npos) << m;
  }
}

TEST(SyslogMessage, HeaderFieldsArePrintableAsciiWithinTheirLimits) {
  EXPECT_EQ(HeaderField("", 48), "-");
  // Replacement goes byte by byte: the two bytes of the accented letter give two underscores.
  EXPECT_EQ(HeaderField("a b\tc\xC3\xA9", 48), "a_b_c__");
  EXPECT_EQ(HeaderField(std::string(300, 'h'), 255).size(), 255u);
  ForwardedEvent e = Sample("x");
  e.sourceName = std::string(60, 'n');
  const std::string m = SyslogMessage(e, 1, std::string(300, 'h'));
  // The host name is cut to 255 characters and the application name to 48, each by its own limit.
  EXPECT_NE(m.find(" " + std::string(255, 'h') + " " + std::string(48, 'n') + " - "), std::string::npos);
  // A date that RFC 3339 cannot write has the NILVALUE.
  e.event.date = 400000000000;
  // This date lies beyond the year 9999, whose last second is 253402300799.
  EXPECT_EQ(SyslogMessage(e, 1, "h").substr(0, 9), "<11>1 - h");
}

TEST(SyslogMessage, ALongTextIsCutAtACharacter) {
  std::string text;
  while (text.size() < 2 * kMaxSyslogMessage) text += "\xC3\xA9x";  // é, x
  const std::string m = SyslogMessage(Sample(text), 1, "h");
  EXPECT_LE(m.size(), kMaxSyslogMessage);
  // The lower bound shows that no more is cut than a whole character needs: the text's longest
  // character has two bytes, so at most one byte of room is lost.
  EXPECT_GT(m.size(), kMaxSyslogMessage - 3);
  // The text begins after the three bytes of the mark; what was sent must be an unchanged
  // beginning of the original.
  const size_t start = m.find("\xEF\xBB\xBF") + 3;
  EXPECT_EQ(text.compare(0, m.size() - start, m, start), 0);
  // 0xC3 is the first byte of the two-byte letter, so a message ending in it would have cut the
  // letter in half.
  EXPECT_NE(static_cast<unsigned char>(m.back()), 0xC3);
  // Parameters too long to go beside the text stay in the text alone.
  ForwardedEvent big = Sample("t");
  // This one parameter fills the whole limit by itself, before any header or text.
  big.event.params = {std::u16string(kMaxSyslogMessage, u'p')};
  const std::string b = SyslogMessage(big, 1, "h");
  EXPECT_LE(b.size(), kMaxSyslogMessage);
  EXPECT_EQ(b.find("param1="), std::string::npos);
}

TEST(OctetCounted, LengthInOctets) {
  // The accented letter counts as two octets, so these three characters have length 4.
  EXPECT_EQ(OctetCounted("\xC3\xA9 x"), "4 \xC3\xA9 x");
  EXPECT_EQ(OctetCounted(""), "0 ");
}

TEST(FacilityNamed, NamesAndNumbers) {
  EXPECT_EQ(FacilityNamed("kern"), 0);
  EXPECT_EQ(FacilityNamed("user"), 1);
  EXPECT_EQ(FacilityNamed("local0"), 16);
  EXPECT_EQ(FacilityNamed("local7"), 23);
  EXPECT_EQ(FacilityNamed("23"), 23);
  // Numbers run from 0 to 23 without sign or leading zero, and names must match in lower case.
  for (const char *bad : {"", "24", "-1", "local8", "USER", "01"}) EXPECT_FALSE(FacilityNamed(bad)) << bad;
}

TEST(JournalEntry, FieldsAndTheBinaryFormOfALineBreak) {
  const std::string entry = JournalEntry(Sample("line one\nline two"), 1);
  const std::string binary = std::string("MESSAGE\n") + std::string("\x11\0\0\0\0\0\0\0", 8) + "line one\nline two\n";
  EXPECT_EQ(entry.substr(0, binary.size()), binary);
  EXPECT_EQ(entry.substr(binary.size()),
            "PRIORITY=3\nSYSLOG_IDENTIFIER=Mail Guard\nSYSLOG_FACILITY=1\nSOURCE=1\nSOURCE_NAME=Mail Guard\nTYPE=3\n"
            "ACTION=2\nMESSAGE_ID=e568e41574df5fe90000000100000003\nMESSAGE_NUMBER=3\nEVENT_ID=7\n"
            "EVENT_DATE=2023-11-14T22:13:20Z\nKELMLOG_FORWARDER=kelmlog\n");
  // Without an action, no ACTION; without a source name, kelmlog names it.
  ForwardedEvent plain = Sample("one line");
  plain.event.action.reset();
  plain.sourceName.clear();
  const std::string p = JournalEntry(plain, 1);
  EXPECT_EQ(p.substr(0, 17), "MESSAGE=one line\n");
  EXPECT_EQ(p.find("ACTION="), std::string::npos);
  EXPECT_EQ(p.find("SOURCE_NAME="), std::string::npos);
  EXPECT_NE(p.find("\nSYSLOG_IDENTIFIER=kelmlog\n"), std::string::npos) << p;
}

Cursor SampleCursor() {
  Cursor c;
  c.database = "/var/lib/kelm/EVENTDB/kelm event.db";
  c.target = "tcp:127.0.0.1:514";
  // The second numbers test the fixed width of 16 hexadecimal digits: one with a leading zero,
  // zero itself and the greatest value. The damage test relies on these ids and their order.
  c.state.known = {{3, 0x0123456789abcdefull}, {5, 0}, {9, UINT64_MAX}};
  c.state.floor = 3;
  c.state.greatest = 11;
  c.state.time = 1700000000;
  return c;
}

TEST(Cursor, ReadsBackWhatItWrote) {
  // Both ends of the 64-bit range and a negative floor must survive being written as text and read
  // again.
  for (int64_t floor : {INT64_MIN, int64_t{-4}, int64_t{3}, INT64_MAX}) {
    Cursor c = SampleCursor();
    c.state.floor = floor;
    const auto back = ParseCursor(CursorText(c));
    ASSERT_TRUE(back) << CursorText(c);
    EXPECT_EQ(back->database, c.database);
    EXPECT_EQ(back->target, c.target);
    EXPECT_EQ(back->state.known, c.state.known);
    EXPECT_EQ(back->state.floor, floor);
    EXPECT_EQ(back->state.greatest, 11);
    EXPECT_EQ(back->state.time, 1700000000);
  }
  Cursor empty = SampleCursor();
  empty.state.known.clear();
  // A cursor that knows no events is still valid and must not be taken for a damaged one.
  ASSERT_TRUE(ParseCursor(CursorText(empty)));
  EXPECT_TRUE(ParseCursor(CursorText(empty))->state.known.empty());
}

// Every damage is found, and the line it is on is named.
TEST(Cursor, RefusesADamagedOne) {
  const std::string good = CursorText(SampleCursor());
  // The text to replace must occur in the good cursor: otherwise find gives npos and replace
  // throws, so a changed format cannot leave a case undamaged unnoticed.
  const auto replaced = [&](const std::string &from, const std::string &to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    size_t line;
  } cases[] = {
      {"", 1},
      {good.substr(0, good.size() - 1), 10},         // the last line cut
      {good.substr(0, good.find("event 9")), 8},     // lines lost
      {replaced("cursor 1", "cursor 2"), 1},         // another version
      {replaced("database ", "data "), 2},
      {replaced("greatest 11", "greatest x"), 4},
      {replaced("floor 3", "floor"), 5},
      {replaced("time 1700000000", "time 17e8"), 6},
      {replaced("event 5 0000000000000000", "event 5 000000000000000"), 8},
      {replaced("event 5 0000000000000000", "event 5 000000000000000G"), 8},
      {replaced("event 5 ", "event 2 "), 8},         // out of order
      {replaced("end 3", "end 2"), 10},
      {"kelmlog forward cursor 1\nsomething else\n", 2},
  };
  for (const Case &c : cases) {
    // Each case expects a line of 1 or more, so a parser that reports none fails here.
    size_t line = 0;
    EXPECT_FALSE(ParseCursor(c.text, &line)) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
  }
}

}  // namespace
}  // namespace kelmlog
