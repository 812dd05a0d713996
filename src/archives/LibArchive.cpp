// Shared libarchive helpers of the ZIP reader and the 7z layer.
#include "archives/LibArchive.h"

#include "archives/EntrySafety.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace snipwell {

namespace {
// Read granularity when libarchive pulls the file; large enough that listing a big archive
// costs few system calls.
constexpr size_t ReadBlock = 128 * 1024;
} // namespace

ArchiveReader OpenArchiveReader(const std::string &path, ArchiveFormat format, std::string &error, int &openErrno) {
  openErrno = 0;
  // Tell a file we cannot open (missing, no permission) from one that is no archive.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    openErrno = errno;
    error = "cannot open \"" + path + "\"";
    return nullptr;
  }
  ::close(fd);
  ArchiveReader reader(archive_read_new());
  if (!reader) {
    error = "out of memory";
    return nullptr;
  }
  // The ZIP reader works from the central directory, which also names entries that a
  // streaming reader would miss or misread.
  const int supported = format == ArchiveFormat::Zip ? archive_read_support_format_zip_seekable(reader.get())
                                                     : archive_read_support_format_7zip(reader.get());
  if (supported != ARCHIVE_OK || archive_read_open_filename(reader.get(), path.c_str(), ReadBlock) != ARCHIVE_OK) {
    error = ArchiveErrorText(reader.get(), "cannot read the archive");
    return nullptr;
  }
  return reader;
}

std::string EntryPathName(archive_entry *entry) {
  const char *utf8 = archive_entry_pathname_utf8(entry);
  if (utf8 != nullptr)
    return utf8;
  const char *plain = archive_entry_pathname(entry);
  return plain != nullptr ? plain : std::string();
}

std::string ArchiveErrorText(archive *handle, const char *fallback) {
  const char *text = handle != nullptr ? archive_error_string(handle) : nullptr;
  std::string message = text != nullptr ? text : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? fallback : message;
}

std::string EntryRefusal(archive_entry *entry, const std::string &name) {
  if (!IsSafeEntryName(name))
    return "unsafe name";
  if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
      archive_entry_symlink(entry) != nullptr)
    return "not a regular file";
  if (archive_entry_is_encrypted(entry))
    return "encrypted";
  return {};
}

} // namespace snipwell
