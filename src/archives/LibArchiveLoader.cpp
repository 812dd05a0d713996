// Loads libarchive when an archive is first read, not when the program starts: linked in, it
// and its own libraries (ICU, libxml2, ...) double the start-up time of every command-line call.
// Each libarchive function the program uses is defined here and forwards to the loaded library.
#include <archive.h>
#include <archive_entry.h>

#include <dlfcn.h>
#include <mutex>

namespace {

// The library's soname on this platform (package libarchive13).
constexpr const char *LibArchiveName = "libarchive.so.13";

void *Library() {
  static void *handle = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { handle = ::dlopen(LibArchiveName, RTLD_NOW | RTLD_LOCAL); });
  return handle;
}

// The loaded function of that name, or nullptr when the library or the function is missing.
template <typename Function> Function *Resolve(const char *name) {
  void *library = Library();
  return library == nullptr ? nullptr : reinterpret_cast<Function *>(::dlsym(library, name));
}

} // namespace

// Without the library every reader fails at archive_read_new (nullptr), which the readers
// already treat as an archive that cannot be opened; the other functions are only reached
// through a reader, and answer as for an empty or failed read.
#define SNIPWELL_FORWARD(Result, Name, Fallback, Parameters, Arguments)                                                \
  extern "C" Result Name Parameters {                                                                                  \
    static auto *const function = Resolve<Result Parameters>(#Name);                                                   \
    return function == nullptr ? Fallback : function Arguments;                                                        \
  }

SNIPWELL_FORWARD(struct archive *, archive_read_new, nullptr, (void), ())
SNIPWELL_FORWARD(int, archive_read_free, ARCHIVE_FATAL, (struct archive * a), (a))
SNIPWELL_FORWARD(int, archive_read_support_format_zip_seekable, ARCHIVE_FATAL, (struct archive * a), (a))
SNIPWELL_FORWARD(int, archive_read_support_format_7zip, ARCHIVE_FATAL, (struct archive * a), (a))
SNIPWELL_FORWARD(int, archive_read_open_filename, ARCHIVE_FATAL,
                 (struct archive * a, const char *name, size_t blockSize), (a, name, blockSize))
SNIPWELL_FORWARD(int, archive_read_next_header, ARCHIVE_FATAL, (struct archive * a, struct archive_entry **entry),
                 (a, entry))
SNIPWELL_FORWARD(la_ssize_t, archive_read_data, ARCHIVE_FATAL, (struct archive * a, void *buffer, size_t size),
                 (a, buffer, size))
SNIPWELL_FORWARD(const char *, archive_error_string, "libarchive is not available", (struct archive * a), (a))
SNIPWELL_FORWARD(la_int64_t, archive_entry_size, 0, (struct archive_entry * e), (e))
SNIPWELL_FORWARD(int, archive_entry_size_is_set, 0, (struct archive_entry * e), (e))
SNIPWELL_FORWARD(__LA_MODE_T, archive_entry_filetype, 0, (struct archive_entry * e), (e))
SNIPWELL_FORWARD(const char *, archive_entry_pathname, nullptr, (struct archive_entry * e), (e))
SNIPWELL_FORWARD(const char *, archive_entry_pathname_utf8, nullptr, (struct archive_entry * e), (e))
SNIPWELL_FORWARD(const char *, archive_entry_symlink, nullptr, (struct archive_entry * e), (e))
SNIPWELL_FORWARD(const char *, archive_entry_hardlink, nullptr, (struct archive_entry * e), (e))
SNIPWELL_FORWARD(int, archive_entry_is_encrypted, 1, (struct archive_entry * e), (e))
SNIPWELL_FORWARD(int, archive_entry_mtime_is_set, 0, (struct archive_entry * e), (e))
SNIPWELL_FORWARD(time_t, archive_entry_mtime, 0, (struct archive_entry * e), (e))
