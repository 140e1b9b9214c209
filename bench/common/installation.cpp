#include "installation.h"

#include <chrono>
#include <fstream>
#include <system_error>

namespace kelm::bench {
namespace {

namespace fs = std::filesystem;

// The sample installation: the text table and every sample message module.
const char16_t *const kStagedFiles[] = {u"txtres.dll",       u"evviewres.dll",   u"kelmscanmsg.dll",
                                        u"kelmguardmsg.dll", u"kelmupdmsg.dll",  u"kelmfwmsg.dll",
                                        u"kelmmailmsg.dll",  u"kelmschedmsg.dll"};

// An absolute path, so that the library finds its own folder whatever the
// current folder is.
fs::path FreshFolder(const fs::path &relativeParent) {
  std::error_code ec;
  const fs::path parent = fs::absolute(relativeParent, ec);
  fs::create_directories(parent, ec);
  // The clock value and the attempt number together make the name.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = parent / ("run-" + std::to_string(stamp) + "-" + std::to_string(attempt));
    // create_directory returns false for a folder that already exists, so a name taken by another
    // run leads to the next attempt. After 100 failures the empty path tells the constructor to
    // give up.
    if (fs::create_directory(candidate, ec)) return candidate;
  }
  return {};
}

}  // namespace

fs::path ProgramStageDir() {
  std::u16string drive, dir;
  platform::SplitDriveDir(platform::ModuleFilePath(nullptr).c_str(), drive, dir);
  return fs::path(drive + dir) / "stage";
}

Installation::Installation(const fs::path &stageDir, const fs::path &parent) {
  dir_ = FreshFolder(parent);
  if (dir_.empty()) {
    error_ = "cannot create a folder under " + parent.string();
    return;
  }
  // The result of LoadLibrary can be dropped here, since it leaves its reason in error_.
  if (Stage(stageDir)) LoadLibrary();
}

Installation::~Installation() {
  // Both libraries are let go before the folder is removed, because Windows does not delete a
  // loaded module. Contexts made through exports_ must be gone by now, as their code is unloaded
  // here. The error code keeps remove_all from throwing out of the destructor.
  sqlite_.reset();
  platform::CloseLibrary(module_);
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool Installation::Stage(const fs::path &stageDir) {
  std::error_code ec;
  const std::u16string names[] = {platform::SharedLibraryFileName(u"kelmevtlog"),
                                  platform::SqliteLibraryFileName()};
  for (const std::u16string &name : names) {
    // copy_file follows a symbolic link (the POSIX SQLite library is one).
    if (!fs::copy_file(stageDir / name, dir_ / name, ec)) {
      error_ = "cannot stage " + (stageDir / name).string() + ": " + ec.message();
      return false;
    }
  }
  for (const char16_t *name : kStagedFiles) {
    if (!fs::copy_file(stageDir / name, dir_ / name, ec)) {
      error_ = "cannot stage " + (stageDir / name).string() + ": " + ec.message();
      return false;
    }
  }
  // An INI file with no limit is in place before the library is loaded.
  WriteSettings(Retention{});
  return true;
}

bool Installation::LoadLibrary() {
  const fs::path library = dir_ / platform::SharedLibraryFileName(u"kelmevtlog");
  module_ = platform::OpenLibrary(library.u16string().c_str());
  if (!module_) {
    error_ = "cannot load " + library.string();
    return false;
  }
  // BindExports hands back the name of an export it could not find, or null when it found them
  // all.
  if (const char *missing = BindExports(module_, exports_)) {
    error_ = std::string(missing) + " is missing from " + library.string();
    return false;
  }
  // sqlite() dereferences this pointer, so it may be called only after ok() has returned true.
  sqlite_ = std::make_unique<SqliteLibrary>((dir_ / platform::SqliteLibraryFileName()).u16string());
  if (!sqlite_->ok()) {
    error_ = "cannot load the SQLite library of the installation";
    return false;
  }
  return true;
}

fs::path Installation::databasePath() const { return dir_ / "EVENTDB" / "kelmevent.db"; }

fs::path Installation::referencePath(const std::string &name) const {
  return dir_ / (name + ".db");
}

void Installation::WriteSettings(const Retention &retention) const {
  WriteSettingsFile(dir_ / "kelmwin.ini", retention);
}

// The file dated an hour back, as an installation's file is that was written
// long before the host started: the library reads it at the first write and
// then only looks at its stamp. Each rewrite still gets a time of its own.
void Installation::WriteSettingsFile(const fs::path &path, const Retention &retention) {
  {
    std::ofstream ini(path, std::ios::binary | std::ios::trunc);
    ini << "[EVENTLOG]\r\n"
        << "LimitEventLogDatabase=" << retention.limitMode << "\r\n"
        << "MaxCountOfEventLogEntries=" << retention.maxCount << "\r\n"
        << "MaxAgeOfEventLogEntries=" << retention.maxAgeDays << "\r\n";
  }
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(path, ec);
  if (!ec) fs::last_write_time(path, written - std::chrono::hours(1), ec);
}

void Installation::RemoveDatabase(const fs::path &path) {
  std::error_code ec;
  fs::remove(path, ec);
  fs::path journal = path;
  // += extends the file name itself, giving kelmevent.db-journal, where / would add a path
  // component. A journal left behind belongs to the removed file and must not meet a new database
  // of the same name.
  journal += "-journal";
  fs::remove(journal, ec);
}

}  // namespace kelm::bench
