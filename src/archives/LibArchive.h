// libarchive as the ZIP reader and the 7z layer use it: a table of its functions, loaded on
// first use, owned read handles, and the helpers both share.
#pragma once

// Types and constants only: nothing of libarchive is linked, its functions come from the table.
#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

namespace snipwell {

// The libarchive functions the program calls, resolved from the shared library. Loading it
// when an archive is first read, rather than linking it, keeps it (and its own libraries:
// ICU, libxml2, ...) out of the start-up of every command-line call.
struct LibArchiveApi {
  archive *(*read_new)();
  int (*read_free)(archive *);
  int (*read_support_format_zip_seekable)(archive *);
  int (*read_support_format_7zip)(archive *);
  int (*read_open_filename)(archive *, const char *name, size_t blockSize);
  int (*read_open_filenames)(archive *, const char **names, size_t blockSize);
  int (*read_next_header)(archive *, archive_entry **);
  la_ssize_t (*read_data)(archive *, void *buffer, size_t size);
  const char *(*error_string)(archive *);
  la_int64_t (*entry_size)(archive_entry *);
  int (*entry_size_is_set)(archive_entry *);
  __LA_MODE_T (*entry_filetype)(archive_entry *);
  const char *(*entry_pathname)(archive_entry *);
  const char *(*entry_pathname_utf8)(archive_entry *);
  const char *(*entry_symlink)(archive_entry *);
  const char *(*entry_hardlink)(archive_entry *);
  int (*entry_is_encrypted)(archive_entry *);
  int (*entry_mtime_is_set)(archive_entry *);
  time_t (*entry_mtime)(archive_entry *);
};

// The table, loading the library on the first call ($SNIPWELL_LIBARCHIVE_LIBRARY when set,
// else the system's libarchive.so.13). Null when the library or one of its functions is
// missing: archives then cannot be read.
const LibArchiveApi *LibArchive();

// Why LibArchive() is null, for messages.
inline constexpr const char *LibArchiveMissing = "libarchive is not available";

struct ArchiveReadFree {
  void operator()(archive *handle) const;
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

enum class ArchiveFormat { Zip, SevenZip };

// A reader for one format, opened on path. Null when libarchive cannot start on the file at
// all; error then holds the reason and openErrno the system's error (0 when the file itself
// could be opened). A 7z archive is read with the later parts of its set when path is its
// ".7z.001" part (see SevenZipParts), and only once its header passed SevenZipHeaderProblem.
// Call inside a Utf8Scope, as every use of the reader.
ArchiveReader OpenArchiveReader(const std::string &path, ArchiveFormat format, std::string &error, int &openErrno);

// The entry's name in UTF-8. A name that is not valid UTF-8 comes back with U+FFFD for each
// bad byte sequence and repaired set; one the library could not give at all is U+FFFD alone.
std::string EntryPathName(archive_entry *entry, bool &repaired);

// libarchive's message for the last failure, or fallback when it has none.
std::string ArchiveErrorText(archive *handle, const char *fallback);

// Why an entry must not be read out: an unsafe name, anything but a regular file, or
// encryption. Empty when it may.
std::string EntryRefusal(archive_entry *entry, const std::string &name);

} // namespace snipwell
