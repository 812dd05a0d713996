// TRAR over the UnRAR library: run-time loading, List and Extract, and the library callbacks.
#include "archives/RARArc.h"

#include "archives/EntrySafety.h"
#include "archives/Utf8Locale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <type_traits>
#include <vector>

namespace snipwell {

namespace {

struct DlCloser {
  void operator()(void *handle) const { ::dlclose(handle); }
};

// The library's callbacks carry no context: they reach the component whose List or Extract
// is running through this reference, so only one operation may run at a time.
TRAR *RunningRar = nullptr;

class RunningScope {
public:
  explicit RunningScope(TRAR &rar) { RunningRar = &rar; }
  ~RunningScope() { RunningRar = nullptr; }
};

std::string HeaderName(const RARHeaderData &header) {
  return std::string(header.FileName, strnlen(header.FileName, sizeof header.FileName));
}

// Unix file types in the mode bits of FileAttr.
constexpr unsigned int UnixTypeMask = 0170000;
constexpr unsigned int UnixRegular = 0100000;
constexpr unsigned int UnixFolder = 0040000;
// Windows attributes: folder, and reparse point (links and junctions).
constexpr unsigned int WindowsFolder = 0x10;
constexpr unsigned int WindowsReparsePoint = 0x400;

} // namespace

bool IgnoreCaseLess::operator()(const std::string &a, const std::string &b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto x = static_cast<unsigned char>(fold(a[i]));
    const auto y = static_cast<unsigned char>(fold(b[i]));
    if (x != y)
      return x < y;
  }
  return a.size() < b.size();
}

struct TRAR::Library {
  std::unique_ptr<void, DlCloser> Handle;
  unrar::OpenArchiveFn RAROpenArchive = nullptr;
  unrar::CloseArchiveFn RARCloseArchive = nullptr;
  unrar::ReadHeaderFn RARReadHeader = nullptr;
  unrar::ProcessFileFn RARProcessFile = nullptr;
  unrar::SetChangeVolProcFn RARSetChangeVolProc = nullptr;
  unrar::SetProcessDataProcFn RARSetProcessDataProc = nullptr;
  unrar::SetPasswordFn RARSetPassword = nullptr;
};

int RarChangeVolume(char *arcName, int mode) {
  TRAR *rar = RunningRar;
  // The library gives up on a volume only when told 0; any other answer to a missing one
  // makes it look again, for ever.
  if (rar == nullptr)
    return 0;
  const std::string volume = arcName != nullptr ? arcName : "";
  if (mode == unrar::VolumeAsk)
    rar->missingVolume_ = volume;
  if (rar->OnVolumeChange)
    return rar->OnVolumeChange(*rar, volume, mode);
  return mode == unrar::VolumeAsk ? 0 : 1;
}

int RarProcessData(unsigned char *address, int size) {
  TRAR *rar = RunningRar;
  if (rar == nullptr || !rar->OnProcessData)
    return 1;
  rar->processed_ += size;
  return rar->OnProcessData(*rar, address, size, rar->processed_);
}

std::string TRAR::DefaultLibraryPath() {
  const char *path = std::getenv("SNIPWELL_UNRAR_LIBRARY");
  // Debian's libunrar5 installs the versioned name only.
  return path != nullptr && *path != '\0' ? path : "libunrar.so.5";
}

TRAR::TRAR(const std::string &libraryPath) : library_(std::make_unique<Library>()) {
  library_->Handle.reset(::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL));
  void *handle = library_->Handle.get();
  loaded_ = handle != nullptr;
  if (!loaded_)
    return;
  auto resolve = [&](auto &entry, const char *name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(handle, name));
    if (entry == nullptr)
      loaded_ = false;
  };
  Library &l = *library_;
  resolve(l.RAROpenArchive, "RAROpenArchive");
  resolve(l.RARCloseArchive, "RARCloseArchive");
  resolve(l.RARReadHeader, "RARReadHeader");
  resolve(l.RARProcessFile, "RARProcessFile");
  resolve(l.RARSetChangeVolProc, "RARSetChangeVolProc");
  resolve(l.RARSetProcessDataProc, "RARSetProcessDataProc");
  resolve(l.RARSetPassword, "RARSetPassword");
}

TRAR::~TRAR() = default;

void TRAR::ArchiveCloser::operator()(void *handle) const {
  if (Close != nullptr)
    Close(handle);
}

std::string TRAR::ErrorText(int code) {
  switch (code) {
  case unrar::NoMemory:
    return "out of memory";
  case unrar::BadData:
    return "bad data (CRC)";
  case unrar::BadArchive:
    return "not a valid RAR archive";
  case unrar::UnknownFormat:
    return "unknown archive format";
  case unrar::OpenError:
    return "cannot open the archive";
  case unrar::CreateError:
    return "cannot create the file";
  case unrar::CloseError:
    return "cannot close a file";
  case unrar::ReadError:
    return "read error";
  case unrar::WriteError:
    return "write error";
  case unrar::SmallBuffer:
    return "buffer too small";
  case unrar::Unknown:
    return "unknown error";
  case unrar::MissingPassword:
    return "a password is needed";
  case unrar::BadPassword:
    return "wrong password";
  case LibraryMissing:
    return "the UnRAR library is not available";
  default:
    return "RAR error " + std::to_string(code);
  }
}

void TRAR::Error(int code) {
  // The library reports a volume it could not find as an archive it could not open.
  if (LastProblem.empty() && code == unrar::OpenError && !missingVolume_.empty())
    LastProblem = "the next volume is missing: " + missingVolume_.substr(missingVolume_.rfind('/') + 1);
  else if (LastProblem.empty())
    LastProblem = ErrorText(code);
  if (OnError)
    OnError(*this, code);
}

TRAR::ArchiveHandle TRAR::Open(const std::string &name, unsigned int mode, TComment &comment, unsigned int &result) {
  std::vector<char> arcName(name.begin(), name.end());
  arcName.push_back('\0');
  RAROpenArchiveData data{};
  data.ArcName = arcName.data();
  data.OpenMode = mode;
  data.CmtBuf = comment.Text;
  data.CmtBufSize = sizeof comment.Text - 1;
  ArchiveHandle handle(library_->RAROpenArchive(&data), ArchiveCloser{library_->RARCloseArchive});
  result = data.OpenResult;
  if (handle == nullptr && result == 0)
    result = unrar::OpenError;
  if (result == 0) {
    comment.Size = data.CmtSize;
    if (data.CmtState == 1 && OnComment)
      OnComment(*this, comment);
  }
  return handle;
}

void TRAR::List() {
  LastProblem.clear();
  missingVolume_.clear();
  if (!loaded_) {
    Error(LibraryMissing);
    return;
  }
  Utf8Scope utf8;
  RunningScope running(*this);
  auto comment = std::make_unique<TComment>();
  unsigned int result = 0;
  ArchiveHandle archive = Open(ArchiveName, unrar::OpenList, *comment, result);
  if (result != 0) {
    Error(static_cast<int>(result));
    return;
  }
  library_->RARSetChangeVolProc(archive.get(), RarChangeVolume);

  RARHeaderData header{};
  header.CmtBuf = comment->Text;
  header.CmtBufSize = sizeof comment->Text - 1;
  int read = library_->RARReadHeader(archive.get(), &header);
  while (read == 0) {
    if (OnListFile)
      OnListFile(*this, header);
    if (Stop) {
      Stop = false;
      return;
    }
    if (header.CmtState == 1 && OnComment) {
      comment->Size = header.CmtSize;
      OnComment(*this, *comment);
    }
    const int skipped = library_->RARProcessFile(archive.get(), unrar::Skip, nullptr, nullptr);
    if (skipped != 0) {
      Error(skipped);
      return;
    }
    read = library_->RARReadHeader(archive.get(), &header);
  }
  // Anything but the end: damage, a missing volume, a header cut short.
  if (read != unrar::EndArchive)
    Error(read);
}

std::string TRAR::RefusalReason(const RARHeaderData &header, const std::string &name) const {
  if (!IsSafeEntryName(name))
    return "unsafe name";
  const bool folder = (header.Flags & unrar::Directory) != 0;
  if (header.HostOS == unrar::HostUnix) {
    const unsigned int type = header.FileAttr & UnixTypeMask;
    // Some archivers leave the type bits empty for plain files.
    if (type != 0 && type != UnixRegular && !(folder && type == UnixFolder))
      return "link or device";
  } else if ((header.FileAttr & WindowsReparsePoint) != 0 || (!folder && (header.FileAttr & WindowsFolder) != 0)) {
    return "link or device";
  }
  std::string relative = name;
  for (char &c : relative)
    if (c == '\\')
      c = '/';
  const std::string problem =
      ExtractionTargetProblem(TargetDir.empty() ? std::string(".") : TargetDir, relative, folder);
  return problem;
}

void TRAR::Close() {
  session_.reset();
  sessionName_.clear();
  passed_.clear();
}

bool TRAR::Extract() {
  LastProblem.clear();
  missingVolume_.clear();
  if (!loaded_) {
    Error(LibraryMissing);
    return false;
  }
  if (ArchiveName.empty()) {
    Error(NoArchiveName);
    return false;
  }
  Utf8Scope utf8;
  RunningScope running(*this);
  bool keep = false;
  const bool result = ExtractFromSession(keep);
  if (!keep)
    Close();
  return result;
}

bool TRAR::ExtractFromSession(bool &keep) {
  // Go on from where the last Extract stopped only when that is the same file, unchanged, and
  // no wanted name was passed (each name means its first entry).
  const std::optional<FileStamp> stamp = StampOfFile(ArchiveName);
  bool goOn =
      session_ != nullptr && !FilesToExtract.empty() && stamp && sessionName_ == ArchiveName && sessionStamp_ == stamp;
  for (auto it = FilesToExtract.begin(); goOn && it != FilesToExtract.end(); ++it)
    goOn = passed_.count(*it) == 0;
  if (!goOn) {
    Close();
    sessionComment_ = std::make_unique<TComment>();
    unsigned int opened = 0;
    ArchiveHandle archive = Open(ArchiveName, unrar::OpenExtract, *sessionComment_, opened);
    ++opens_;
    if (opened != 0) {
      archive.reset();
      Error(static_cast<int>(opened));
      return false;
    }
    library_->RARSetChangeVolProc(archive.get(), RarChangeVolume);
    // Progress goes to OnProcessData when there is a handler; RarProcessData asks each time.
    library_->RARSetProcessDataProc(archive.get(), RarProcessData);
    session_ = std::move(archive);
    sessionName_ = ArchiveName;
    // A file that cannot be stamped is never gone on with.
    sessionStamp_ = stamp;
  }
  void *archive = session_.get();
  std::vector<char> destination(TargetDir.begin(), TargetDir.end());
  destination.push_back('\0');
  char *destPath = TargetDir.empty() ? nullptr : destination.data();

  bool result = true;
  std::string password;
  RARHeaderData header{};
  header.CmtBuf = sessionComment_->Text;
  header.CmtBufSize = sizeof sessionComment_->Text - 1;
  // Names extracted so far: once every named entry is out, the rest of the archive (and the
  // later volumes of a set, which may be missing) is not read.
  std::set<std::string, IgnoreCaseLess> extracted;
  int read = 0;
  while ((read = library_->RARReadHeader(archive, &header)) == 0) {
    const std::string name = HeaderName(header);
    passed_.insert(name);
    if (Stop) {
      Stop = false;
      return result;
    }
    const bool wanted = FilesToExtract.empty() || FilesToExtract.count(name) != 0;
    if (!wanted || extracted.count(name) != 0) {
      const int code = library_->RARProcessFile(archive, unrar::Skip, destPath, nullptr);
      if (code != 0) {
        Error(code);
        return false;
      }
      continue;
    }

    if (OnExtracting)
      OnExtracting(*this, header);
    processed_ = 0;
    int code = 0;
    if (const std::string refusal = RefusalReason(header, name); !refusal.empty()) {
      if (LastProblem.empty())
        LastProblem = refusal;
      // Never handed to the library for writing; its data is passed over.
      const int skipped = library_->RARProcessFile(archive, unrar::Skip, destPath, nullptr);
      code = skipped != 0 ? skipped : unrar::CreateError;
    } else {
      if ((header.Flags & unrar::Encrypted) != 0 && OnReqPassword) {
        OnReqPassword(*this, header, password);
        if (!password.empty()) {
          std::vector<char> text(password.begin(), password.end());
          text.push_back('\0');
          library_->RARSetPassword(archive, text.data());
        }
      }
      code = library_->RARProcessFile(archive, unrar::Extract, destPath, nullptr);
    }
    if (OnExtract)
      OnExtract(*this, header, code == 0);
    if (code != 0) {
      result = false;
      Error(code);
      if (code != unrar::CreateError && code != unrar::BadData)
        return false;
    } else if (!FilesToExtract.empty() && extracted.insert(name).second && extracted.size() == FilesToExtract.size()) {
      // The archive stands just after this entry: the next Extract may go on from here.
      keep = result;
      return result;
    }
  }
  // Damage or a missing volume before the end.
  if (read != unrar::EndArchive)
    Error(read);
  return result;
}

} // namespace snipwell
