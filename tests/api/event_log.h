// An installation of the event log for one case: the staged folder with the
// sample text table (its master key moved to the case's own registry key),
// the message modules and SQLite, the library's seventeen exports, and small
// readers of what ended up in the database.
//
//   EventLogTest: ctx = Open(100);  Write(ctx, 0, 1, 1, 903, u"A", u"B", u"C");
//   Events(ctx) -> EventsId, source, type row, dates and parameters.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/export_table.h"
#include "kelmevtlog.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "staged_folder.h"
#include "support/context_inspection.h"

namespace kelm::test {

// The exports, resolved by name from a loaded library.
struct EventLogApi : ExportTable {
  bool Bind(const StagedLibrary &lib) { return BindExports(lib.module(), *this) == nullptr; }
};

inline const KELM_WCHAR *Api(const std::u16string &s) {
  return reinterpret_cast<const KELM_WCHAR *>(s.c_str());
}
inline const KELM_WCHAR *Api(const char16_t *s) { return reinterpret_cast<const KELM_WCHAR *>(s); }

inline bool OnWindowsBuild() { return platform::PathSeparator() == u'\\'; }

// A result row: one value per column, none for SQL NULL.
using Row = std::vector<std::optional<std::u16string>>;

struct RowSink {
  std::vector<Row> rows;
  std::vector<int32_t> columnCounts;
  int stopAfter = -1;  // rows after which the callback asks to stop
};

inline int32_t KELM_CALL CollectRow(int32_t columns, KELM_WCHAR **values, void *data) {
  auto *sink = static_cast<RowSink *>(data);
  Row row;
  for (int32_t i = 0; i < columns; ++i)
    row.push_back(values[i] ? std::optional<std::u16string>(reinterpret_cast<const char16_t *>(values[i]))
                            : std::nullopt);
  sink->rows.push_back(row);
  sink->columnCounts.push_back(columns);
  return sink->stopAfter >= 0 && static_cast<int>(sink->rows.size()) >= sink->stopAfter ? 1 : 0;
}

// One stored event with its parameters in SortNumber order.
struct StoredEvent {
  int32_t id, source, typeId, type;
  int64_t date;  // seconds since 1970 UTC, in 64 bits as stored
  int32_t msg;
  std::vector<std::u16string> params;
};

inline int32_t Number(const std::optional<std::u16string> &v) {
  return v ? static_cast<int32_t>(std::stol(Utf16ToUtf8(*v))) : -1;
}
inline int64_t Number64(const std::optional<std::u16string> &v) {
  return v ? static_cast<int64_t>(std::stoll(Utf16ToUtf8(*v))) : -1;
}

class EventLogTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(folder.AddSampleInstallation());
    ASSERT_TRUE(folder.AddSqliteLibrary());
    masterKey = folder.registry().Root() + u"\\Suite";
    ASSERT_TRUE(folder.registry().CreateKey(masterKey));
    ASSERT_TRUE(folder.WriteTextTable(
        SampleTextTable({{u"#REGMASTERKEY", masterKey}, {u"#REG_MASTERKEY_NEW", masterKey}})));
    ASSERT_TRUE(api.Bind(folder.library()));
  }

  void TearDown() override {
    for (EvtLogContext *&c : opened) {
      if (c) {
        EXPECT_EQ(api.close(&c), EDBERR_OK);
      }
    }
  }

  // Open3 with the case's installation; the context is closed at the end.
  EvtLogContext *Open(int32_t source = 100, int32_t asyncMode = 0) {
    opened.push_back(nullptr);
    const int32_t r = api.open3(&opened.back(), source, asyncMode);
    EXPECT_EQ(r, EDBERR_OK);
    return opened.back();
  }
  // Closes a context of Open early.
  void CloseEarly(EvtLogContext *c) {
    for (EvtLogContext *&o : opened) {
      if (o == c) {
        EXPECT_EQ(api.close(&o), EDBERR_OK);
      }
    }
  }

  int32_t Write(EvtLogContext *c, int32_t fennId, int32_t eventType, int32_t action, int32_t messageId,
                ...) {
    va_list args;
    va_start(args, messageId);
    const int32_t r = api.writeEvent2(c, fennId, eventType, action, messageId, args);
    va_end(args);
    return r;
  }

  // EvtDB_WriteEventW with the source code, event type 1, action 1.
  int32_t LegacyWrite(int32_t sourceCode, int32_t messageId, ...) {
    va_list args;
    va_start(args, messageId);
    const int32_t r = api.dbWrite(11, 12, sourceCode, 1, 1, messageId, 13, args);
    va_end(args);
    return r;
  }

  int32_t Exec(EvtLogContext *c, const std::u16string &sql, RowSink *sink = nullptr) {
    return api.execSql(c, Api(sql), sink ? CollectRow : nullptr, sink);
  }
  std::vector<Row> Select(EvtLogContext *c, const std::u16string &sql) {
    RowSink sink;
    EXPECT_EQ(Exec(c, sql, &sink), EDBERR_OK) << Utf16ToUtf8(sql);
    return sink.rows;
  }
  int32_t Count(EvtLogContext *c, const std::u16string &table) {
    auto rows = Select(c, u"select count(*) from " + table + u";");
    return rows.size() == 1 ? Number(rows[0][0]) : -1;
  }

  // The events in EventsId order, each with its parameters.
  std::vector<StoredEvent> Events(EvtLogContext *c) {
    std::vector<StoredEvent> events;
    for (const Row &r : Select(c, u"select EventsId, SourceId, TypeId, Type, Date, Msg from Events order by EventsId;"))
      events.push_back({Number(r[0]), Number(r[1]), Number(r[2]), Number(r[3]), Number64(r[4]), Number(r[5]), {}});
    for (StoredEvent &e : events)
      for (const Row &r : Select(c, u"select Value from Params where EventId = " +
                                        Utf8ToUtf16(std::to_string(e.id)) + u" order by SortNumber;"))
        e.params.push_back(r[0].value_or(u"(null)"));
    return events;
  }

  // The retention settings in the installation's INI file.
  void WriteLimits(int32_t limitMode, int32_t maxCount = 1000, int32_t maxAgeDays = 30) {
    const std::string text = "[EVENTLOG]\r\nLimitEventLogDatabase=" + std::to_string(limitMode) +
                             "\r\nMaxCountOfEventLogEntries=" + std::to_string(maxCount) +
                             "\r\nMaxAgeOfEventLogEntries=" + std::to_string(maxAgeDays) + "\r\n";
    ASSERT_TRUE(folder.WriteFile(u"kelmwin.ini", text));
  }

  // Runs SQL that must succeed (triggers, test rows).
  void Install(EvtLogContext *c, const std::u16string &sql) {
    ASSERT_EQ(Exec(c, sql), EDBERR_OK) << Utf16ToUtf8(sql);
  }

  std::u16string Sep() const { return std::u16string(1, platform::PathSeparator()); }
  std::u16string DbFolder() const { return folder.Dir() + u"EVENTDB"; }
  std::u16string DbPath() const { return DbFolder() + Sep() + u"kelmevent.db"; }
  std::u16string ReportFolder() const { return folder.Dir() + u"EVENTS"; }

  StagedFolder folder;
  EventLogApi api;
  std::u16string masterKey;
  std::vector<EvtLogContext *> opened;
};

}  // namespace kelm::test
