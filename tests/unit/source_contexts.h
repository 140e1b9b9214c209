// Contexts of source 100 on a case's database, made through the exported
// functions (linked here from the core) with the staged SQLite and the sample
// messages of source 100 (901 is "%1|%2|"). What is still open is closed by
// CloseAll, or when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "db_fixture.h"
#include "kelmevtlog.h"
#include "support/context_inspection.h"
#include "support/string_module.h"

namespace kelm::test {

class SourceContexts {
 public:
  SourceContexts(std::u16string dbPath, std::u16string iniPath)
      : dbPath_(std::move(dbPath)), iniPath_(std::move(iniPath)) {}
  ~SourceContexts() { CloseAll(); }
  SourceContexts(const SourceContexts &) = delete;
  SourceContexts &operator=(const SourceContexts &) = delete;

  // Made and configured, not opened; null when it could not be made.
  EvtLogContext *Init(int32_t asyncMode) {
    contexts_.push_back(nullptr);
    EvtLogContext *&c = contexts_.back();
    EXPECT_EQ(KelmEvtLog_Init(&c, 100, asyncMode), EDBERR_OK);
    if (!c) return nullptr;
    WCopy(SettingsOf(c).sqliteDllPath, kPathChars, StagedSqlite().c_str());
    platform::StringModule &module = MessageModuleOf(c);
    module = platform::LoadStringModule((TestDataModuleDir() + u"evviewres.dll").c_str(), false);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(KelmEvtLog_SetConfig(c, Api(u"set eventdb:" + dbPath_)), EDBERR_OK);
    EXPECT_EQ(KelmEvtLog_SetConfig(c, Api(u"set kelmwinini:" + iniPath_)), EDBERR_OK);
    return c;
  }
  EvtLogContext *Open(int32_t asyncMode) {
    EvtLogContext *c = Init(asyncMode);
    EXPECT_EQ(KelmEvtLog_Open4(c), EDBERR_OK);
    return c;
  }
  void Close(EvtLogContext *c) {
    for (EvtLogContext *&o : contexts_)
      if (o == c) {
        EXPECT_EQ(KelmEvtLog_Close(&o), EDBERR_OK);
      }
  }
  void CloseAll() {
    for (EvtLogContext *&c : contexts_)
      if (c) {
        EXPECT_EQ(KelmEvtLog_Close(&c), EDBERR_OK);
      }
    contexts_.clear();
  }

 private:
  static const KELM_WCHAR *Api(const std::u16string &s) {
    return reinterpret_cast<const KELM_WCHAR *>(s.c_str());
  }

  std::u16string dbPath_, iniPath_;
  std::vector<EvtLogContext *> contexts_;
};

}  // namespace kelm::test
