// Owned libarchive read handles and the small helpers the ZIP reader and the 7z layer share.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

namespace snipwell {

struct ArchiveReadFree {
  void operator()(archive *handle) const { archive_read_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

enum class ArchiveFormat { Zip, SevenZip };

// A reader for one format, opened on path. Null when libarchive cannot start on the file at
// all; error then holds the reason and openErrno the system's error (0 when the file itself
// could be opened).
ArchiveReader OpenArchiveReader(const std::string &path, ArchiveFormat format, std::string &error, int &openErrno);

// The entry's name in UTF-8 (libarchive converts stored names itself).
std::string EntryPathName(archive_entry *entry);

// libarchive's message for the last failure, or fallback when it has none.
std::string ArchiveErrorText(archive *handle, const char *fallback);

// Why an entry must not be read out: an unsafe name, anything but a regular file, or
// encryption. Empty when it may.
std::string EntryRefusal(archive_entry *entry, const std::string &name);

} // namespace snipwell
