#include "kelmlog/host/default_database.h"

#include "common/buffer_sizes.h"
#include "common/text.h"
#include "config/settings.h"
#include "config/text_table.h"
#include "platform/strings.h"

namespace kelmlog {
namespace {

// The names that a context takes from the text table when it is created.
void ReadNames(const std::u16string &libraryFolder, kelm::ContextSettings &settings) {
  const std::u16string path = libraryFolder + u"txtres.dll";
  kelm::platform::StringModule module = kelm::platform::LoadStringModule(path.c_str(), true);
  if (!module) return;
  kelm::TextResourceTable *table = kelm::LoadTextTableOf(module, nullptr);
  if (!table) return;
  kelm::SelectRegMasterKey(table, settings.regMasterKey, kelm::kPathChars);
  kelm::GetTextValue(table, u"#REG_APPDATADIR", settings.appDataValueName, kelm::kPathChars);
  kelm::GetTextValue(table, u"#DEF_INI_FILENAME", settings.iniFileName, kelm::kPathChars);
  kelm::GetTextValue(table, u"#DEF_FN_FW_LOGFILE", settings.dbFileName, kelm::kPathChars);
  kelm::FreeTextTable(table);
}

}  // namespace

std::u16string DefaultDatabasePath(const std::u16string &libraryFolder) {
  kelm::ContextSettings settings;
  if (libraryFolder.size() >= kelm::kPathChars) return {};
  kelm::WCopy(settings.moduleDir, kelm::kPathChars, libraryFolder.c_str());
  kelm::WCopy(settings.iniFileName, kelm::kPathChars, u"kelmwin.ini");
  kelm::WCopy(settings.dbFileName, kelm::kPathChars, u"kelmevent.db");
  ReadNames(libraryFolder, settings);
  if (!kelm::RefreshSettings(&settings)) return {};
  return settings.dbPath;
}

}  // namespace kelmlog
