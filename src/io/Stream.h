// Seekable byte streams: files on disk (POSIX descriptors) and growable memory buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace snipwell {

// An error of the file layer: a file that cannot be opened, created, resized, read or written.
// It ends the operation in progress; the front shows its text in a message box.
class FileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Stream {
public:
  virtual ~Stream() = default;
  virtual int64_t Size() const = 0;
  virtual int64_t Position() const = 0;
  virtual void Seek(int64_t position) = 0;
  // Reads up to count bytes at the position and advances it; returns the number of bytes
  // delivered, fewer than count only at the end of the stream.
  virtual size_t Read(void *destination, size_t count) = 0;
  // Writes all count bytes at the position, growing the stream if needed; throws FileError.
  virtual void Write(const void *source, size_t count) = 0;
  // Sets the length; bytes that a growth adds read as zero.
  virtual void SetSize(int64_t size) = 0;

  // Reads exactly count bytes or throws FileError naming what was short.
  void ReadExact(void *destination, size_t count);
};

class MemoryStream final : public Stream {
public:
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override;
  size_t Read(void *destination, size_t count) override;
  void Write(const void *source, size_t count) override;
  void SetSize(int64_t size) override;

  const uint8_t *Data() const { return data_.data(); }
  uint8_t *Data() { return data_.data(); }
  std::vector<uint8_t> &Bytes() { return data_; }
  // Room for size bytes without changing the length, so a later fill does not reallocate.
  void Reserve(int64_t size) { data_.reserve(static_cast<size_t>(size)); }

private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

enum class FileMode {
  Read,      // existing file, read only (a symbolic link is followed)
  ReadWrite, // existing file, read and write; never through a symbolic link
  Create,    // create or empty the file, read and write; never through a symbolic link
};

// Which file a name leads to: the same identity means the same data.
struct FileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const FileIdentity &) const = default;
};

// A file held with exclusive sharing: while it is open, another program that asks for
// exclusive access (as this one does) is refused. Closing happens in the destructor or Close().
class FileStream final : public Stream {
public:
  // Throws FileError with the reason ("Cannot open file ..." / "Cannot create file ...").
  static std::unique_ptr<FileStream> Open(const std::string &path, FileMode mode);
  // A new, empty file under a name of its own (".snipwell-XXXXXX") in folder (empty: the
  // current folder), created exclusively: nothing that was there is ever opened.
  static std::unique_ptr<FileStream> CreateTemporary(const std::string &folder);
  ~FileStream() override;
  FileStream(const FileStream &) = delete;
  FileStream &operator=(const FileStream &) = delete;

  int64_t Size() const override;
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override;
  size_t Read(void *destination, size_t count) override;
  void Write(const void *source, size_t count) override;
  void SetSize(int64_t size) override;
  // Copies up to count bytes from this file's position to target's position, advancing both;
  // returns the bytes copied, 0 at the end of this file. Throws FileError.
  int64_t CopyTo(FileStream &target, int64_t count);
  // True when path names this very file (the same inode, also through a link).
  bool IsSameFileAs(const std::string &path) const;
  FileIdentity Identity() const;
  // The permission bits (rwx for user, group, others).
  unsigned Permissions() const;
  void SetPermissions(unsigned permissions);
  // Flushes the file's data to the disk.
  void Sync();
  // Closes the file, reporting a failure of the final close (delayed write errors).
  void Close();
  const std::string &Path() const { return path_; }

private:
  FileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  int64_t position_ = 0;
};

} // namespace snipwell
