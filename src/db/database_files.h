// The database file together with its rollback journal (<path>-journal):
// whenever the file is copied aside or deleted, its journal goes with it, so
// an old journal is never played into another file.
#pragma once

#include "common/text.h"

namespace kelm {

// True when the path and its journal name each hold a regular file or
// nothing, reached through no link that the rule of protected links refuses
// (platform/files.h). SQLite opens both as files and deletes the journal, so
// a device or a FIFO at either name (which would block it, or be replaced),
// or a link another account planted to steer its writes, is never handed
// to it.
bool DatabaseFilesAreRegular(const WChar *path);

// Copies the file to the first free name of <path>.0 to <path>.19, and its
// journal beside the copy. A name is free when neither it nor its journal
// name exists. False when no copy was made.
bool CopyDatabaseAside(const WChar *path);

// Deletes the file, then its journal. True when neither remains.
bool DeleteDatabaseFile(const WChar *path);

}  // namespace kelm
