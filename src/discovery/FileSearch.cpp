// The folder walker over POSIX directory streams.
#include "discovery/FileSearch.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace snipwell {

namespace {

char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes of the UTF-8 character starting at i; a broken sequence counts byte by byte.
size_t CharLength(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const size_t expected = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  size_t length = 1;
  while (length < expected && i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
    ++length;
  return length;
}

bool IsDots(const char *name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A mask prepared for many names. "*" followed by wildcard-free text (the common "*.nds") is
// a case-insensitive suffix test; anything else goes through the general matcher.
class CompiledMask {
public:
  explicit CompiledMask(std::string_view mask) : mask_(mask) {
    if (mask.size() > 1 && mask[0] == '*' && mask.find_first_of("*?", 1) == std::string_view::npos) {
      suffixOnly_ = true;
      for (char c : mask.substr(1))
        suffix_ += FoldAscii(c);
    }
  }
  bool Matches(std::string_view name) const {
    if (!suffixOnly_)
      return MaskMatches(mask_, name);
    if (name.size() < suffix_.size())
      return false;
    const char *tail = name.data() + (name.size() - suffix_.size());
    for (size_t i = 0; i < suffix_.size(); ++i)
      if (FoldAscii(tail[i]) != suffix_[i])
        return false;
    return true;
  }

private:
  std::string_view mask_;
  bool suffixOnly_ = false;
  std::string suffix_;
};

struct DirCloser {
  void operator()(DIR *dir) const { ::closedir(dir); }
};

// The record of an entry of the folder open as at (AT_FDCWD: name is a path), located at
// location. The stream's type saves a look-up for all but links and file systems that do not
// report types.
TSearchRec EntryRecord(int at, const char *name, unsigned char type, std::string location) {
  TSearchRec record;
  const char *ownName = std::strrchr(name, '/') != nullptr ? std::strrchr(name, '/') + 1 : name;
  record.Name = ownName;
  record.Location = std::move(location);
  record.Attr = ownName[0] == '.' ? FaHidden : 0;
  struct stat st {};
  if (type == DT_UNKNOWN) {
    if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return record;
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
  }
  if (type == DT_DIR)
    record.Attr |= FaDirectory;
  if (type == DT_LNK) {
    record.Attr |= FaSymLink;
    if (::fstatat(at, name, &st, 0) == 0 && S_ISDIR(st.st_mode))
      record.Attr |= FaDirectory;
  }
  return record;
}

constexpr int FolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

} // namespace

int64_t TSearchRec::Size() const {
  LoadDetails();
  return size_;
}

int64_t TSearchRec::Time() const {
  LoadDetails();
  return time_;
}

void TSearchRec::LoadDetails() const {
  if (loaded_)
    return;
  loaded_ = true;
  struct stat st {};
  if (Location.empty() || (::stat(Location.c_str(), &st) != 0 && ::lstat(Location.c_str(), &st) != 0))
    return;
  size_ = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  time_ = static_cast<int64_t>(st.st_mtime);
}

bool MaskMatches(std::string_view mask, std::string_view name) {
  if (mask.empty())
    return false;
  size_t m = 0;
  size_t n = 0;
  size_t starMask = std::string_view::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (m < mask.size()) {
      const char c = mask[m];
      if (c == '*') {
        starMask = m++;
        starName = n;
        continue;
      }
      if (c == '?') {
        ++m;
        n += CharLength(name, n);
        continue;
      }
      if (FoldAscii(c) == FoldAscii(name[n])) {
        ++m;
        ++n;
        continue;
      }
    }
    if (starMask == std::string_view::npos)
      return false;
    // Let the last "*" take one more character and try the rest again.
    m = starMask + 1;
    starName += CharLength(name, starName);
    n = starName;
  }
  while (m < mask.size() && mask[m] == '*')
    ++m;
  return m == mask.size();
}

void TFileSearch::SetSearchFile(const std::string &text) {
  // Cut after MaxSearchFile characters, counting a UTF-8 sequence as one.
  size_t characters = 0;
  size_t end = 0;
  while (end < text.size()) {
    const size_t length = CharLength(text, end);
    if (++characters > MaxSearchFile)
      break;
    end += length;
  }
  searchFile_ = text.substr(0, end);
  maskListStart_ = std::string::npos;
}

void TFileSearch::SetSearchIn(const std::string &folder, const std::string &masks) {
  searchFile_ = folder + masks;
  maskListStart_ = folder.size();
}

std::vector<TFileSearch::FullMask> TFileSearch::FullMasks() const {
  std::vector<FullMask> masks;
  auto folderOf = [](const std::string &full) {
    const auto slash = full.rfind('/');
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
  };
  auto add = [&](const std::string &full) {
    const std::string folder = folderOf(full);
    masks.push_back({folder, full.substr(folder.size())});
  };
  const std::string &text = searchFile_;
  const size_t firstSemicolon = text.find(';', maskListStart_ == std::string::npos ? 0 : maskListStart_);
  if (firstSemicolon == std::string::npos) {
    add(text);
    return masks;
  }
  std::string previous = text.substr(0, firstSemicolon);
  add(previous);
  size_t position = firstSemicolon + 1;
  while (position < text.size()) {
    const size_t semicolon = text.find(';', position);
    const size_t end = semicolon == std::string::npos ? text.size() : semicolon;
    std::string full = folderOf(previous) + text.substr(position, end - position);
    add(full);
    previous = std::move(full);
    if (semicolon == std::string::npos)
      break;
    position = semicolon + 1;
  }
  return masks;
}

// One folder on the way down. The match pass reads the folder's entries once and keeps what
// the descent pass needs: how many there are, and which of them may be subfolders (names and
// types), so the folder is not read a second time. The enumeration stays open while the walk
// is below it, to open subfolders relative to it; once closed (too deep, or the process ran
// out of handles), subfolders are opened by their paths.
struct TFileSearch::Level {
  struct Candidate {
    size_t Index;      // position among the folder's entries
    size_t NameOffset; // into Names
    unsigned char Type;
  };

  std::unique_ptr<DIR, DirCloser> Dir;
  size_t FolderLength = 0; // of path_ while walking this folder
  size_t EntryCount = 0;
  std::string Names; // the candidates' names, each ended by a NUL
  std::vector<Candidate> Candidates;
  size_t Position = 0; // entries the descent pass is done with
  size_t NextCandidate = 0;
  bool ChildWalked = false;
};

int TFileSearch::OpenChildFolder(std::vector<Level> &levels, const char *name) {
  Level &parent = levels.back();
  if (parent.Dir) {
    const int fd = ::openat(::dirfd(parent.Dir.get()), name, FolderOpenFlags | O_NOFOLLOW);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE))
      return fd;
    // Out of handles: give up this level's handle and reach the subfolder by its path.
    parent.Dir.reset();
  }
  // No trailing separator, so that O_NOFOLLOW sees a link that took the folder's place.
  const std::string path = path_.substr(0, path_.size() - 1);
  return ::open(path.c_str(), FolderOpenFlags | O_NOFOLLOW);
}

bool TFileSearch::EnterFolder(std::vector<Level> &levels, const TSearchRec &record, std::string_view mask) {
  if (OnChangeFolder)
    OnChangeFolder(path_, record);
  const int fd = levels.empty() ? ::open(path_.empty() ? "." : path_.c_str(), FolderOpenFlags)
                                : OpenChildFolder(levels, record.Name.c_str());
  if (fd < 0)
    return false;
  Level level;
  level.Dir.reset(::fdopendir(fd));
  if (!level.Dir) {
    ::close(fd);
    return false;
  }
  level.FolderLength = path_.size();

  // Match pass: the folder's own hits, reported as they are read.
  const CompiledMask compiled(mask);
  while (!Stop) {
    const dirent *entry = ::readdir(level.Dir.get());
    if (entry == nullptr)
      break;
    const bool dots = IsDots(entry->d_name);
    if (!dots && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)) {
      level.Candidates.push_back({level.EntryCount, level.Names.size(), entry->d_type});
      level.Names.append(entry->d_name).push_back('\0');
    }
    ++level.EntryCount;
    if (!compiled.Matches(entry->d_name))
      continue;
    if (!dots && OnFileFind) {
      std::string location = path_ + entry->d_name;
      const TSearchRec hit = EntryRecord(::dirfd(level.Dir.get()), entry->d_name, entry->d_type, location);
      OnFileFind(path_, hit);
      FilesFound.push_back(std::move(location));
    }
    Pump();
  }

  levels.push_back(std::move(level));
  if (levels.size() > MaxOpenLevels)
    levels.back().Dir.reset();
  return true;
}

void TFileSearch::Walk(const FullMask &mask) {
  path_ = mask.Folder;
  std::vector<Level> levels;
  TSearchRec top;
  if (OnChangeFolder) {
    // The folder's own entry, looked up by its path without the trailing separator; the root
    // has none.
    std::string self = path_;
    while (!self.empty() && self.back() == '/')
      self.pop_back();
    if (!self.empty())
      top = EntryRecord(AT_FDCWD, self.c_str(), DT_UNKNOWN, self);
  }
  EnterFolder(levels, top, mask.Name);

  // Descent pass of the innermost folder: per entry a pump, the subfolder's own walk if it is
  // one, and a pump after stepping on.
  while (!levels.empty()) {
    Level &level = levels.back();
    if (level.ChildWalked) {
      level.ChildWalked = false;
      ++level.Position;
      Pump();
    }
    if (level.Position >= level.EntryCount || Stop) {
      levels.pop_back();
      continue;
    }
    Pump();
    if (level.NextCandidate < level.Candidates.size() &&
        level.Candidates[level.NextCandidate].Index == level.Position) {
      const Level::Candidate &candidate = level.Candidates[level.NextCandidate++];
      const char *name = level.Names.c_str() + candidate.NameOffset;
      if (RecurseSubFolders && IsFolder(level, name, candidate.Type)) {
        level.ChildWalked = true;
        path_.resize(level.FolderLength);
        path_ += name;
        path_ += '/';
        TSearchRec record;
        record.Name = name;
        record.Attr = FaDirectory | (name[0] == '.' ? FaHidden : 0);
        record.Location = path_.substr(0, path_.size() - 1);
        EnterFolder(levels, record, mask.Name);
        continue;
      }
    }
    ++level.Position;
    Pump();
  }
}

bool TFileSearch::IsFolder(const Level &level, const char *name, unsigned char type) const {
  if (type != DT_UNKNOWN)
    return type == DT_DIR;
  struct stat st {};
  if (level.Dir)
    return ::fstatat(::dirfd(level.Dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
  const std::string path = path_.substr(0, level.FolderLength) + name;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void TFileSearch::Search() {
  Stop = false;
  FilesFound.clear();
  for (const FullMask &mask : FullMasks())
    Walk(mask);
  if (OnFinish)
    OnFinish(*this);
}

} // namespace snipwell
