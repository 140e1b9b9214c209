// The INI file's section of the settings, read so that a refresh never takes
// its settings from a file caught in the middle of a rewrite. A program that
// rewrites the file in place (truncates it, then writes it) lets a reader in
// between see an empty file, and the defaults taken from that (an age limit
// of 30 days) would delete events that the file's own settings keep.
//
// The section is read between two stamps of the file (size, time of the last
// write, identity) and read again, a few times within about 50 ms, while the
// file changed during the read, or while it lacks the section in a way that a
// rewrite explains: it was written a moment ago (2 s) and is empty, or the
// caller's last reading found the section. A missing file, and a stable file
// that really has no section, are settled readings: every key's default.
//
// A settled reading of a file is kept with the file's stamp; while the file
// keeps that stamp (a look, no read), the reading stands for it.
#pragma once

#include "common/text.h"
#include "platform/file_probe.h"
#include "platform/ini.h"

namespace kelm {

struct SettingsSection {
  platform::IniSection entries;  // the section's key lines; none: every key's default
  bool found = false;            // the file has the section
  bool settled = false;          // false: the file was still mid-change at the last read
  // A settled reading of a file last written longer ago than the file
  // systems' time step stands for the file while it keeps this stamp.
  bool stands = false;
  platform::FileStamp stamp;
};

// hadSection: the caller's last settled reading of the file found the
// section (a file without it now may be half written).
SettingsSection ReadSettingsSection(const WChar *iniPath, const WChar *section, bool hadSection);

// True when the file at iniPath still has `stamp`, that of a reading that
// stands for it: the reading holds, and the file need not be read again.
bool SectionStillStands(const WChar *iniPath, const platform::FileStamp &stamp);

}  // namespace kelm
