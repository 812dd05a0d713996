// The libarchive function table, loaded on first use, and the helpers of the ZIP reader and
// the 7z layer.
#include "archives/LibArchive.h"

#include "archives/ArchiveVolumes.h"
#include "archives/EntrySafety.h"
#include "archives/SevenZipHeader.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace snipwell {

namespace {

// Read granularity when libarchive pulls the file. The ZIP reader seeks to every entry's local
// header and reads a whole block there, so a block much larger than the typical entry costs
// copying on every seek; this one still makes a large entry few system calls.
constexpr size_t ReadBlock = 64 * 1024;

// The library's soname on this platform (package libarchive13).
constexpr const char *LibArchiveName = "libarchive.so.13";

struct Loaded {
  void *Handle = nullptr;
  LibArchiveApi Api{};
  bool Complete = false;
};

Loaded Load() {
  Loaded loaded;
  const char *custom = std::getenv("SNIPWELL_LIBARCHIVE_LIBRARY");
  // Never unloaded: the table stays valid for the life of the process.
  loaded.Handle = ::dlopen(custom != nullptr && *custom != '\0' ? custom : LibArchiveName, RTLD_NOW | RTLD_LOCAL);
  if (loaded.Handle == nullptr)
    return loaded;
  bool complete = true;
  auto resolve = [&](auto &entry, const char *name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(loaded.Handle, name));
    complete = complete && entry != nullptr;
  };
  LibArchiveApi &a = loaded.Api;
  resolve(a.read_new, "archive_read_new");
  resolve(a.read_free, "archive_read_free");
  resolve(a.read_support_format_zip_seekable, "archive_read_support_format_zip_seekable");
  resolve(a.read_support_format_7zip, "archive_read_support_format_7zip");
  resolve(a.read_open_filename, "archive_read_open_filename");
  resolve(a.read_open_filenames, "archive_read_open_filenames");
  resolve(a.read_next_header, "archive_read_next_header");
  resolve(a.read_data, "archive_read_data");
  resolve(a.error_string, "archive_error_string");
  resolve(a.entry_size, "archive_entry_size");
  resolve(a.entry_size_is_set, "archive_entry_size_is_set");
  resolve(a.entry_filetype, "archive_entry_filetype");
  resolve(a.entry_pathname, "archive_entry_pathname");
  resolve(a.entry_pathname_utf8, "archive_entry_pathname_utf8");
  resolve(a.entry_symlink, "archive_entry_symlink");
  resolve(a.entry_hardlink, "archive_entry_hardlink");
  resolve(a.entry_is_encrypted, "archive_entry_is_encrypted");
  resolve(a.entry_mtime_is_set, "archive_entry_mtime_is_set");
  resolve(a.entry_mtime, "archive_entry_mtime");
  loaded.Complete = complete;
  return loaded;
}

} // namespace

const LibArchiveApi *LibArchive() {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] { loaded = Load(); });
  return loaded.Complete ? &loaded.Api : nullptr;
}

void ArchiveReadFree::operator()(archive *handle) const {
  // A handle exists only where the table does.
  LibArchive()->read_free(handle);
}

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
  const LibArchiveApi *la = LibArchive();
  if (la == nullptr) {
    error = LibArchiveMissing;
    return nullptr;
  }
  std::vector<std::string> parts{path};
  if (format == ArchiveFormat::SevenZip) {
    parts = SevenZipParts(path);
    // Before libarchive believes what the header declares.
    if (std::string problem = SevenZipHeaderProblem(parts); !problem.empty()) {
      error = std::move(problem);
      return nullptr;
    }
  }
  ArchiveReader reader(la->read_new());
  if (!reader) {
    error = "out of memory";
    return nullptr;
  }
  // The ZIP reader works from the central directory, which also names entries that a
  // streaming reader would miss or misread.
  const int supported = format == ArchiveFormat::Zip ? la->read_support_format_zip_seekable(reader.get())
                                                     : la->read_support_format_7zip(reader.get());
  int opened = ARCHIVE_FATAL;
  if (supported == ARCHIVE_OK && parts.size() == 1) {
    opened = la->read_open_filename(reader.get(), path.c_str(), ReadBlock);
  } else if (supported == ARCHIVE_OK) {
    // The parts of a set are read as one file, in order.
    std::vector<const char *> names;
    for (const std::string &part : parts)
      names.push_back(part.c_str());
    names.push_back(nullptr);
    opened = la->read_open_filenames(reader.get(), names.data(), ReadBlock);
  }
  if (opened != ARCHIVE_OK) {
    error = ArchiveErrorText(reader.get(), "cannot read the archive");
    // libarchive does not recognise one disk of a split ZIP archive; say what it is.
    if (format == ArchiveFormat::Zip)
      if (std::string split = SplitZipProblem(path); !split.empty())
        error = std::move(split);
    return nullptr;
  }
  return reader;
}

std::string EntryPathName(archive_entry *entry, bool &repaired) {
  const LibArchiveApi &la = *LibArchive();
  repaired = false;
  // The UTF-8 form exists only when the stored name converts; otherwise the stored bytes as
  // they are, repaired here. A ZIP name flagged as UTF-8 that is not has neither.
  const char *utf8 = la.entry_pathname_utf8(entry);
  const char *stored = utf8 != nullptr ? utf8 : la.entry_pathname(entry);
  if (stored == nullptr) {
    repaired = true;
    return std::string(ReplacementCharacter);
  }
  size_t replaced = 0;
  std::string name = RepairUtf8(stored, replaced);
  repaired = replaced > 0;
  return name;
}

std::string ArchiveErrorText(archive *handle, const char *fallback) {
  const LibArchiveApi *la = LibArchive();
  const char *text = handle != nullptr && la != nullptr ? la->error_string(handle) : nullptr;
  std::string message = text != nullptr ? text : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? fallback : message;
}

std::string EntryRefusal(archive_entry *entry, const std::string &name) {
  const LibArchiveApi &la = *LibArchive();
  if (!IsSafeEntryName(name))
    return "unsafe name";
  if (la.entry_filetype(entry) != AE_IFREG || la.entry_hardlink(entry) != nullptr || la.entry_symlink(entry) != nullptr)
    return "not a regular file";
  if (la.entry_is_encrypted(entry))
    return "encrypted";
  return {};
}

} // namespace snipwell
