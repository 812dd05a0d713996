// File-system helpers over POSIX calls.
#include "io/FileSystem.h"

#include "io/Faults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// Fallback for C library headers that lack the flag; bit 0 is the value the renameat2 flags
// argument uses for it.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace snipwell {

bool FileExists(const std::string &path) {
  struct stat st {};
  // stat follows symbolic links, so a dangling link, or a path that cannot be stat'ed, counts as
  // absent.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string &path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FileNamePart(const std::string &path) {
  // For "/roms/game.gba" this gives "game.gba"; a path ending in the separator gives an empty
  // name.
  const auto pos = path.rfind(PathSeparator);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string FolderPart(const std::string &path) {
  const auto pos = path.rfind(PathSeparator);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string FileExtension(const std::string &path) {
  const std::string name = FileNamePart(path);
  // Only the name part is searched, so "v1.2/rom" has no extension, "rom.tar.gz" gives ".gz" and
  // ".hidden" gives ".hidden".
  const auto pos = name.rfind('.');
  return pos == std::string::npos ? std::string() : name.substr(pos);
}

std::string ToLowerAscii(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string WithTrailingSeparator(std::string path) {
  if (path.empty() || path.back() != PathSeparator)
    path += PathSeparator;
  return path;
}

std::string AbsolutePath(const std::string &path) {
  if (path.empty() || path[0] == PathSeparator)
    return path;
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error)
    return path;
  std::string relative = path;
  // "././rom.gba" becomes "rom.gba" and "." becomes empty, which yields the current folder with a
  // trailing separator; ".." parts are kept as they are.
  while (relative.rfind("./", 0) == 0)
    relative.erase(0, 2);
  if (relative == ".")
    relative.clear();
  return WithTrailingSeparator(current.string()) + relative;
}

PathKind InspectPath(const std::string &path) {
  struct stat st {};
  // lstat so that a link is reported as a link, not as whatever it points to.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0)
    return PathKind::Missing;
  if (S_ISLNK(st.st_mode))
    return PathKind::SymbolicLink;
  if (S_ISDIR(st.st_mode))
    return PathKind::Folder;
  return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

unsigned NewFilePermissions() {
  // umask can only be read by setting it, so the old mask is put straight back; with a mask of 022
  // the result is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string RenameResult::Message() const {
  return Ok ? std::string() : std::strerror(Error);
}

namespace {

// Calls the kernel directly through syscall; without SYS_renameat2 it reports ENOSYS so
// RenameNoReplace takes its fallback path.
int RenameAt2NoReplace(const char *from, const char *to) {
#ifdef SYS_renameat2
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
  errno = ENOSYS;
  return -1;
#endif
}

} // namespace

RenameResult RenameNoReplace(const std::string &from, const std::string &to) {
  if (InjectedFault(IoStep::Rename))
    return {false, ENOSPC};
  if (RenameAt2NoReplace(from.c_str(), to.c_str()) == 0)
    return {true, 0};
  const int error = errno;
  // Only these errors mean the no-replace flag is unsupported; any other, such as EEXIST, is the
  // real answer.
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
    return {false, error};
  // The file system cannot rename without replacing in one step. Claim the target name with
  // an exclusive create (which fails if anything is there), then move the file over our own
  // empty placeholder.
  struct stat st {};
  // The source is checked first so that a missing source fails without leaving a placeholder at
  // to.
  if (::lstat(from.c_str(), &st) != 0)
    return {false, errno};
  // O_EXCL makes the create fail with EEXIST when any name, a dangling link included, is already
  // at to.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return {false, errno};
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    // errno is saved before unlink can overwrite it; the placeholder is removed so a failed rename
    // leaves to as it was.
    const int renameError = errno;
    ::unlink(to.c_str());
    return {false, renameError};
  }
  return {true, 0};
}

RenameResult RenameReplacing(const std::string &from, const std::string &to) {
  if (InjectedFault(IoStep::Rename))
    return {false, ENOSPC};
  if (::rename(from.c_str(), to.c_str()) != 0)
    return {false, errno};
  return {true, 0};
}

bool RemoveFile(const std::string &path) {
  // A file already gone (ENOENT) counts as removed, so removing twice still returns true.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::optional<FileStamp> StampOfFile(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  // The time in nanoseconds: 2 s and 5 ns give 2000000005.
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace snipwell
