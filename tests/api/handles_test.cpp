// Handles that are not contexts of the library: a released (dangling) handle,
// and the address of the handle variable given in place of the handle (or
// the handle in place of that address). Every export that takes one answers
// EDBERR_NOTINITED without reading or writing through it; under the
// sanitizers a single access would end the program.
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "event_log.h"

namespace kelm::test {
namespace {

class Handles : public EventLogTest {
 public:
  int32_t WriteOne(EvtLogContext *c, ...) {
    va_list args;
    va_start(args, c);
    const int32_t r = api.writeEvent(c, 1, 1, 901, args);
    va_end(args);
    return r;
  }
  // A context opened and closed again: its address names freed memory.
  EvtLogContext *Dangling() {
    EvtLogContext *gone = nullptr;
    EXPECT_EQ(api.open3(&gone, 100, 0), EDBERR_OK);
    EvtLogContext *dangling = gone;
    EXPECT_EQ(api.close(&gone), EDBERR_OK);
    EXPECT_EQ(gone, nullptr);
    return dangling;
  }
};

struct ContextCall {
  const char *name;
  std::function<int32_t(EvtLogContext *)> call;
};

struct VariableCall {
  const char *name;
  std::function<int32_t(EvtLogContext **)> call;
};

TEST_F(Handles, EveryExportRefusesWhatIsNoContext) {
  EvtLogContext *live = Open(100);
  ASSERT_NE(live, nullptr);
  EvtLogContext *dangling = Dangling();
  const std::u16string setDb = u"set eventdb:" + folder.Dir() + u"other.db";
  const std::vector<ContextCall> contextCalls = {
      {"Open4", [&](EvtLogContext *c) { return api.open4(c); }},
      {"Close2", [&](EvtLogContext *c) { return api.close2(c); }},
      {"SetConfig", [&](EvtLogContext *c) { return api.setConfig(c, Api(setDb)); }},
      {"ExecSQLQuery", [&](EvtLogContext *c) { return Exec(c, u"delete from Events;"); }},
      {"WriteEvent", [&](EvtLogContext *c) { return WriteOne(c, u"C:\\x.exe", u"1"); }},
      {"WriteEvent2", [&](EvtLogContext *c) { return Write(c, 0, 1, 1, 901, u"C:\\x.exe", u"1"); }},
  };
  for (const ContextCall &c : contextCalls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(dangling), EDBERR_NOTINITED) << "a released handle";
    EXPECT_EQ(c.call(reinterpret_cast<EvtLogContext *>(&live)), EDBERR_NOTINITED)
        << "the handle variable's address";
  }

  const std::vector<VariableCall> variableCalls = {
      {"Init", [&](EvtLogContext **h) { return api.init(h, 100, 0); }},
      {"Done", [&](EvtLogContext **h) { return api.done(h); }},
      {"Close", [&](EvtLogContext **h) { return api.close(h); }},
      {"Open", [&](EvtLogContext **h) { return api.open(h, 0, 0, 245); }},
      {"Open2", [&](EvtLogContext **h) { return api.open2(h, 100); }},
      {"Open3", [&](EvtLogContext **h) { return api.open3(h, 100, 0); }},
  };
  for (const VariableCall &c : variableCalls) {
    SCOPED_TRACE(c.name);
    EvtLogContext *holder = dangling;
    EXPECT_EQ(c.call(&holder), EDBERR_NOTINITED) << "a variable holding a released handle";
    EXPECT_EQ(holder, dangling);  // neither overwritten nor cleared
    EXPECT_EQ(c.call(reinterpret_cast<EvtLogContext **>(live)), EDBERR_NOTINITED)
        << "the handle in place of its variable's address";
  }

  // The live context went through all of it untouched, and nothing was
  // written, deleted or configured by the refused calls.
  EXPECT_TRUE(DatabaseOpen(live));
  EXPECT_EQ(std::u16string(SettingsOf(live).dbPath), DbPath());
  ASSERT_EQ(Write(live, 0, 1, 1, 901, u"C:\\x.exe", u"1"), EDBERR_OK);
  EXPECT_EQ(Events(live).size(), 1u);
}

TEST_F(Handles, ReleasingOneContextLeavesTheOthersKnown) {
  std::vector<EvtLogContext *> contexts;
  for (int i = 0; i < 4; ++i) contexts.push_back(Open(100));
  EvtLogContext *released = contexts[1];
  CloseEarly(released);
  for (EvtLogContext *c : contexts) {
    if (c == released) {
      EXPECT_EQ(Write(c, 0, 1, 1, 901, u"C:\\x.exe", u"1"), EDBERR_NOTINITED);
    } else {
      EXPECT_EQ(Write(c, 0, 1, 1, 901, u"C:\\x.exe", u"1"), EDBERR_OK);
    }
  }
  EXPECT_EQ(Events(contexts[0]).size(), 3u);
}

}  // namespace
}  // namespace kelm::test
