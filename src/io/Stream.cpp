// Seekable byte streams over POSIX file descriptors and memory.
#include "io/Stream.h"

#include "io/Faults.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snipwell {

namespace {
// The system's text for an errno value, appended to FileError messages.
std::string ErrnoText(int error) {
  return std::strerror(error);
}
} // namespace

void Stream::ReadExact(void *destination, size_t count) {
  const size_t got = Read(destination, count);
  // A short read, such as 100 of 256 bytes at the end of the data, throws; the bytes read stay in
  // destination and the position has already moved past them.
  if (got != count)
    throw FileError("Stream read error: " + std::to_string(got) + " of " + std::to_string(count) + " bytes read");
}

// ---- MemoryStream ----

void MemoryStream::Seek(int64_t position) {
  if (position < 0)
    throw FileError("Stream seek error: negative position");
  // A position past the end is allowed: Read there returns 0 and Write grows the data up to it.
  position_ = position;
}

size_t MemoryStream::Read(void *destination, size_t count) {
  const int64_t size = Size();
  if (position_ >= size)
    return 0;
  // n is min(count, size - position): size 10, position 7 and count 8 give 3.
  const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size - position_));
  std::memcpy(destination, data_.data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

void MemoryStream::Write(const void *source, size_t count) {
  if (count == 0)
    return;
  const int64_t end = position_ + static_cast<int64_t>(count);
  // Writing past the end resizes the vector, which zero-fills any gap between the old end and
  // position_.
  if (end > Size())
    data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, source, count);
  position_ = end;
}

void MemoryStream::SetSize(int64_t size) {
  if (size < 0)
    throw FileError("Stream size error: negative size");
  data_.resize(static_cast<size_t>(size));
  // The position is clamped so that it never points past the end.
  if (position_ > size)
    position_ = size;
}

// ---- FileStream ----

std::unique_ptr<FileStream> FileStream::Open(const std::string &path, FileMode mode) {
  // O_NONBLOCK: a FIFO or device named like an image must not hang the open; only regular
  // files are accepted below.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
  case FileMode::Read:
    flags |= O_RDONLY;
    break;
  case FileMode::ReadWrite:
    // O_NOFOLLOW makes a symbolic link at path fail with ELOOP instead of being written through;
    // Read mode follows links.
    flags |= O_RDWR | O_NOFOLLOW;
    break;
  case FileMode::Create:
    // O_TRUNC only after the lock is held: emptying a file that another program holds
    // would destroy its content before we learn that it is busy.
    flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
    break;
  }
  // The injected fault comes before open, so nothing is created on disk.
  if (mode == FileMode::Create && InjectedFault(IoStep::Create))
    throw FileError("Cannot create file \"" + path + "\". " + ErrnoText(ENOSPC));
  const std::string verb = mode == FileMode::Create ? "Cannot create file \"" : "Cannot open file \"";
  // 0666 is reduced by the umask when the file is created.
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0)
    throw FileError(verb + path + "\". " +
                    (errno == ELOOP && mode != FileMode::Read ? "It is a symbolic link." : ErrnoText(errno)));
  struct stat st {};
  // fstat on the descriptor checks the file actually opened, not whatever the name points to now;
  // a folder reports EISDIR, a FIFO or device "Not a regular file".
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    ::close(fd);
    throw FileError(verb + path + "\". " +
                    (S_ISDIR(st.st_mode)   ? ErrnoText(EISDIR)
                     : S_ISREG(st.st_mode) ? ErrnoText(error)
                                           : "Not a regular file"));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Exclusive sharing: refuse a file that another instance holds.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    // EWOULDBLOCK means another descriptor holds the flock; flock is advisory, so only programs
    // that also lock are kept out.
    if (error == EWOULDBLOCK)
      throw FileError(verb + path +
                      "\". The process cannot access the file because it is being used by another process.");
    throw FileError(verb + path + "\". " + ErrnoText(error));
  }
  // Only a file that holds something is emptied: a truncation marks the file on some file
  // systems (ext4) for a forced flush at close, which a new file does not need.
  if (mode == FileMode::Create && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    throw FileError(verb + path + "\". " + ErrnoText(error));
  }
  // The stream takes ownership of fd, closed by Close or the destructor.
  return std::unique_ptr<FileStream>(new FileStream(fd, path));
}

std::unique_ptr<FileStream> FileStream::CreateTemporary(const std::string &folder) {
  // folder is expected to end in the separator: "/out/" gives "/out/.snipwell-XXXXXX", where
  // mkostemp replaces the six X's to make a new, unique name.
  std::string path = folder + ".snipwell-XXXXXX";
  if (InjectedFault(IoStep::Create))
    throw FileError("Cannot create a file in \"" + folder + "\". " + ErrnoText(ENOSPC));
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0)
    throw FileError("Cannot create a file in \"" + folder + "\". " + ErrnoText(errno));
  // Held like any output, so another instance cannot take it meanwhile.
  ::flock(fd, LOCK_EX | LOCK_NB);
  return std::unique_ptr<FileStream>(new FileStream(fd, path));
}

FileStream::~FileStream() {
  // Close errors are not reported here; call Close to learn of them.
  if (fd_ >= 0)
    ::close(fd_);
}

void FileStream::Close() {
  if (fd_ < 0)
    return;
  const int fd = fd_;
  // fd_ is cleared before closing, so even when Close throws the stream counts as closed and the
  // destructor does not close the descriptor again.
  fd_ = -1;
  if (InjectedFault(IoStep::Close)) {
    ::close(fd);
    throw FileError("Cannot close file \"" + path_ + "\". " + ErrnoText(ENOSPC));
  }
  if (::close(fd) != 0)
    throw FileError("Cannot close file \"" + path_ + "\". " + ErrnoText(errno));
}

int64_t FileStream::Size() const {
  // Asked from the file each time, so a Write or SetSize is reflected at once.
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    throw FileError("Cannot read the size of \"" + path_ + "\". " + ErrnoText(errno));
  return static_cast<int64_t>(st.st_size);
}

void FileStream::Seek(int64_t position) {
  if (position < 0)
    throw FileError("Stream seek error on \"" + path_ + "\"");
  // The position is kept here, not in the kernel file offset: pread and pwrite are given it on
  // every call.
  position_ = position;
}

size_t FileStream::Read(void *destination, size_t count) {
  auto *out = static_cast<uint8_t *>(destination);
  size_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked; the loop retries after EINTR and stops at 0, the
    // end of the file, returning a short count.
    const ssize_t n = ::pread(fd_, out + done, count - done, position_ + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw FileError("Stream read error on \"" + path_ + "\". " + ErrnoText(errno));
    }
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
  }
  position_ += static_cast<int64_t>(done);
  return done;
}

void FileStream::Write(const void *source, size_t count) {
  // A zero-length write never consults the fault hook.
  if (count > 0 && InjectedFault(IoStep::Write))
    throw FileError("Stream write error on \"" + path_ + "\". " + ErrnoText(ENOSPC));
  const auto *in = static_cast<const uint8_t *>(source);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, in + done, count - done, position_ + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw FileError("Stream write error on \"" + path_ + "\". " + ErrnoText(errno));
    }
    // A write of zero bytes would make the loop spin forever, so it is treated as a failure.
    if (n == 0)
      throw FileError("Stream write error on \"" + path_ + "\". No bytes written");
    done += static_cast<size_t>(n);
  }
  // After a throw inside the loop the position is not advanced, though some bytes may already be
  // in the file.
  position_ += static_cast<int64_t>(done);
}

int64_t FileStream::CopyTo(FileStream &target, int64_t count) {
  if (count <= 0)
    return 0;
  if (InjectedFault(IoStep::Write))
    throw FileError("Cannot copy \"" + path_ + "\" to \"" + target.path_ + "\". " + ErrnoText(ENOSPC));
  // Local offsets are passed, so copy_file_range moves these copies rather than the kernel file
  // offsets; both stream positions advance by n afterwards.
  loff_t from = position_, to = target.position_;
  ssize_t n;
  do
    n = ::copy_file_range(fd_, &from, target.fd_, &to, static_cast<size_t>(count), 0);
  while (n < 0 && errno == EINTR);
  // These errors mean the kernel cannot copy between this pair of files; the memory path moves at
  // most 1 MiB per call, so a 3 MiB count returns 1048576 and the caller repeats.
  if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
    // No kernel copy between these files: through memory.
    std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    const size_t got = Read(block.data(), block.size());
    target.Write(block.data(), got);
    // May be fewer bytes than count, 0 at the end of the source.
    return static_cast<int64_t>(got);
  }
  if (n < 0)
    throw FileError("Cannot copy \"" + path_ + "\" to \"" + target.path_ + "\". " + ErrnoText(errno));
  position_ += n;
  target.position_ += n;
  return n;
}

bool FileStream::IsSameFileAs(const std::string &path) const {
  struct stat mine {
  }, other{};
  // Same device and inode means the same file; stat follows links at path, and a failure of either
  // stat gives false.
  return ::fstat(fd_, &mine) == 0 && ::stat(path.c_str(), &other) == 0 && mine.st_dev == other.st_dev &&
         mine.st_ino == other.st_ino;
}

FileIdentity FileStream::Identity() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    throw FileError("Cannot read the details of \"" + path_ + "\". " + ErrnoText(errno));
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

unsigned FileStream::Permissions() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    throw FileError("Cannot read the details of \"" + path_ + "\". " + ErrnoText(errno));
  // Only the rwx bits; setuid, setgid and sticky are masked off, as SetPermissions also does.
  return static_cast<unsigned>(st.st_mode) & 0777;
}

void FileStream::SetPermissions(unsigned permissions) {
  if (::fchmod(fd_, static_cast<mode_t>(permissions & 0777)) != 0)
    throw FileError("Cannot set the permissions of \"" + path_ + "\". " + ErrnoText(errno));
}

void FileStream::Sync() {
  // An injected fault stands in for the fsync call, which is then not made.
  const int error = InjectedFault(IoStep::Sync) ? ENOSPC : ::fsync(fd_) != 0 ? errno : 0;
  if (error != 0)
    throw FileError("Cannot write \"" + path_ + "\" to the disk. " + ErrnoText(error));
}

void FileStream::SetSize(int64_t size) {
  if (InjectedFault(IoStep::Resize))
    throw FileError("Cannot set the size of \"" + path_ + "\". " + ErrnoText(ENOSPC));
  // A negative size is refused as EINVAL without calling ftruncate; growing the file zero-fills
  // the new bytes.
  if (size < 0 || ::ftruncate(fd_, size) != 0)
    throw FileError("Cannot set the size of \"" + path_ + "\". " + ErrnoText(size < 0 ? EINVAL : errno));
  // The position is clamped so that it never points past the new end.
  if (position_ > size)
    position_ = size;
}

} // namespace snipwell
