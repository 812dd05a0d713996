// File-system helpers: existence tests, path parts and a rename that never replaces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace snipwell {

// The folder separator of this platform; a folder path ends in it.
inline constexpr char PathSeparator = '/';

// What tells a file apart without reading it: device, inode, size and modification time. A file
// replaced or written to since gets another stamp.
struct FileStamp {
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0, ModifiedNs = 0;
  bool operator==(const FileStamp &) const = default;
};
// The stamp of the file at path (a symbolic link followed); none when it cannot be read.
std::optional<FileStamp> StampOfFile(const std::string &path);

// True when path names something that is not a folder (a file, or a link to one).
bool FileExists(const std::string &path);
bool DirectoryExists(const std::string &path);

// The text after the last separator (the whole text when there is none).
std::string FileNamePart(const std::string &path);
// The text up to and including the last separator (empty when there is none).
std::string FolderPart(const std::string &path);
// The extension from the last "." of the file-name part, "." included; empty when none.
std::string FileExtension(const std::string &path);
std::string ToLowerAscii(std::string text);
// A relative path taken from the current folder ("./" prefixes dropped); an absolute path, or
// any path when the current folder cannot be told, comes back as it is.
std::string AbsolutePath(const std::string &path);
// path with a separator appended unless it already ends in one.
std::string WithTrailingSeparator(std::string path);

// What a name is, without following a symbolic link.
enum class PathKind { Missing, File, Folder, SymbolicLink, Other };
PathKind InspectPath(const std::string &path);

// The permission bits a newly created file gets here (0666 less the process's umask).
unsigned NewFilePermissions();

struct RenameResult {
  bool Ok = false;
  int Error = 0; // errno of the failure
  std::string Message() const;
};

// Renames from to to, failing when anything already exists at to. The check and the rename
// are one atomic step (renameat2 with RENAME_NOREPLACE); where the file system lacks that
// flag, the target name is first claimed with an exclusive create, so an existing file
// is never replaced either way.
RenameResult RenameNoReplace(const std::string &from, const std::string &to);
// Renames from to to in one step, replacing a file at to (a symbolic link there is replaced
// itself, never written through).
RenameResult RenameReplacing(const std::string &from, const std::string &to);
// Removes a file (not a folder); true when it is gone.
bool RemoveFile(const std::string &path);

} // namespace snipwell
