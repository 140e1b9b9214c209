// The database file together with its rollback journal (<path>-journal):
// whenever the file is copied aside or deleted, its journal goes with it, so
// an old journal is never played into another file.
#pragma once

#include <string>

#include "common/text.h"
#include "db/database.h"

namespace kelm {

// True when the path and its journal name each hold a regular file or
// nothing, reached through no link that the rule of protected links refuses
// (platform/files.h). SQLite opens both as files and deletes the journal, so
// a device or a FIFO at either name (which would block it, or be replaced),
// or a link another account planted to steer its writes, is never handed
// to it.
// With `found`, what the path names is kept there (the same look).
bool DatabaseFilesAreRegular(const WChar *path, FileAtEntry *found = nullptr);

// Whether a file is at the path, which one, and its size: one look, the file
// not opened for reading or writing.
FileAtEntry LookAtDatabaseFile(const WChar *path);

// Copies the file to the first free name of <path>.0 to <path>.19, and its
// journal beside the copy. A name is free when neither it nor its journal
// name exists. False when no copy was made; else the copy's name is in
// *copyName when given.
bool CopyDatabaseAside(const WChar *path, std::u16string *copyName = nullptr);

// Deletes the file, then its journal. True when neither remains.
bool DeleteDatabaseFile(const WChar *path);

}  // namespace kelm
