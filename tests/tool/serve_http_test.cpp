// How kelmlog serve reads a request's head: what it takes and what it
// refuses before any rule or answer sees the request.
#include <gtest/gtest.h>

#include <string>

#include "kelmlog/serve/access_rules.h"
#include "kelmlog/serve/http_request.h"

namespace kelmlog {
namespace {

// One head covers the decoding rules together, because they meet in real requests: escapes, '+',
// repeated names and blanks around values.
TEST(ServeRequestHead, ReadsTheRequestLineAndFields) {
  HttpRequest request;
  ASSERT_EQ(ParseRequestHead("GET /api/event%2F7?source=Mail+Guard&grep=a%26b&grep=c&flag HTTP/1.1\r\n"
                             "Host: 127.0.0.1:8080\r\nX-Kelmlog-Token:  abc \r\nAccept: a\r\nAccept: b\r\n\r\n",
                             request),
            HeadParse::kComplete);
  EXPECT_EQ(request.method, "GET");
  // %2F is decoded to a slash, so whoever matches this path sees it as a separator like the
  // others.
  EXPECT_EQ(request.path, "/api/event/7");
  EXPECT_EQ(request.Param("source"), "Mail Guard");
  EXPECT_EQ(request.Param("grep"), "c") << "a later value of a name replaces an earlier one";
  EXPECT_TRUE(request.HasParam("flag"));
  // A name without '=' is present with an empty value, so HasParam is what shows that it was sent.
  EXPECT_EQ(request.Param("flag"), "");
  // Fields are looked up by lower-case names, whatever capitals the request used.
  EXPECT_EQ(request.Header("host"), "127.0.0.1:8080");
  EXPECT_EQ(request.Header("x-kelmlog-token"), "abc");
  // Repeated fields are joined in order with a comma, unlike repeated query names, where the last
  // one wins.
  EXPECT_EQ(request.Header("accept"), "a, b");
}

// kIncomplete means that more bytes may still complete the head; kBad means that none can. The two
// oversized heads mark the border: without its empty line a head would normally be incomplete, but
// past kMostRequestHead it must be bad, or a caller waiting for the end would go on collecting.
// The Host pair differs in case to show that duplicates are found regardless of it.
TEST(ServeRequestHead, RefusesWhatIsNoRequestOfIts) {
  const struct {
    const char *what;
    std::string head;
    HeadParse parse;
  } cases[] = {
      {"no empty line yet", "GET / HTTP/1.1\r\nHost: x\r\n", HeadParse::kIncomplete},
      {"nothing yet", "", HeadParse::kIncomplete},
      {"no version", "GET /\r\n\r\n", HeadParse::kBad},
      {"another protocol", "GET / SPDY/3\r\n\r\n", HeadParse::kBad},
      {"a target that is no path", "GET http://x/ HTTP/1.1\r\n\r\n", HeadParse::kBad},
      {"an escape cut short", "GET /a%4 HTTP/1.1\r\n\r\n", HeadParse::kBad},
      {"an escape cut short at the end of the query", "GET /a?b=%4 HTTP/1.1\r\n\r\n", HeadParse::kBad},
      {"an escape that is no number", "GET /a%zz HTTP/1.1\r\n\r\n", HeadParse::kBad},
      {"a NUL in the path", "GET /a%00b HTTP/1.1\r\n\r\n", HeadParse::kBad},
      {"a field without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", HeadParse::kBad},
      {"a field without a name", "GET / HTTP/1.1\r\n: x\r\n\r\n", HeadParse::kBad},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", HeadParse::kBad},
      {"a head too large", "GET / HTTP/1.1\r\nX: " + std::string(kMostRequestHead, 'x') + "\r\n\r\n", HeadParse::kBad},
      {"a head too large that never ends", "GET / HTTP/1.1\r\nX: " + std::string(kMostRequestHead, 'x'),
       HeadParse::kBad},
  };
  for (const auto &c : cases) {
    // A fresh request for each case, so that nothing parsed from one head can affect the next.
    HttpRequest request;
    EXPECT_EQ(ParseRequestHead(c.head, request), c.parse) << c.what;
  }
}

// The name has to match whole: a longer name that ends or begins with it gives an empty value,
// just as a missing cookie does. The blank after ';' is optional.
TEST(ServeRequestHead, FindsItsCookieAmongOthers) {
  const struct {
    const char *header;
    const char *value;
  } cases[] = {
      {"kelmlog_token=abc", "abc"},
      {"a=1; kelmlog_token=abc; b=2", "abc"},
      {"a=1;kelmlog_token=abc", "abc"},
      {"xkelmlog_token=abc", ""},
      {"kelmlog_token_old=abc", ""},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(CookieValue(c.header, kTokenCookie), c.value) << c.header;
}

// 32 hexadecimal digits of 4 bits each make the 128 bits. Comparing two tokens catches a constant
// or repeated value; it does not measure how random they are.
TEST(ServeAccess, TokensAreNewAndOf128Bits) {
  const std::string one = NewToken(), two = NewToken();
  EXPECT_EQ(one.size(), 32u);
  EXPECT_EQ(one.find_first_not_of("0123456789abcdef"), std::string::npos) << one;
  EXPECT_NE(one, two);
}

}  // namespace
}  // namespace kelmlog
