// TRAR: listing and extraction of RAR archives over the UnRAR library, loaded at run time,
// with the library's header-by-header protocol turned into events.
#pragma once

#include "archives/UnrarApi.h"
#include "io/FileSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace snipwell {

// The archive comment of a running operation: its size and a 64 KiB text buffer, which the
// library fills through the open call and every header read.
struct TComment {
  uint32_t Size = 0;
  char Text[65536] = {};
};

// Orders names ignoring the case of ASCII letters, so that a lookup ignores it too.
struct IgnoreCaseLess {
  bool operator()(const std::string &a, const std::string &b) const;
};

class TRAR {
public:
  // Error codes of the component itself, besides the library's own (unrar::BadData ...).
  static constexpr int LibraryMissing = 50;
  static constexpr int NoArchiveName = 13;
  // What an OnProcessData handler answers to cancel the running Extract (any other value goes
  // on): the library then abandons the entry and reports an error for it.
  static constexpr int CancelOperation = 0;

  // A few words for a result code of the library or the component (for log lines).
  static std::string ErrorText(int code);

  // The library file: $SNIPWELL_UNRAR_LIBRARY when set, else the system's libunrar.
  static std::string DefaultLibraryPath();

  using TProcessDataProcN = std::function<int(TRAR &sender, const uint8_t *address, int size, int64_t position)>;
  using TChangeVolProcN = std::function<int(TRAR &sender, const std::string &volume, int mode)>;
  using TErrorProc = std::function<void(TRAR &sender, int code)>;
  using TCommentProc = std::function<void(TRAR &sender, const TComment &comment)>;
  using TListFileProc = std::function<void(TRAR &sender, const RARHeaderData &header)>;
  using TFileBeingExtracted = std::function<void(TRAR &sender, const RARHeaderData &header)>;
  using TFileExtracted = std::function<void(TRAR &sender, const RARHeaderData &header, bool success)>;
  using TReqPassword = std::function<void(TRAR &sender, const RARHeaderData &header, std::string &password)>;

  // Loads the library from libraryPath; LoadedDLL tells whether it and all seven entry points
  // were found.
  explicit TRAR(const std::string &libraryPath = DefaultLibraryPath());
  ~TRAR();
  TRAR(const TRAR &) = delete;
  TRAR &operator=(const TRAR &) = delete;

  std::string ArchiveName;
  // Entry names that Extract extracts; empty means all.
  std::set<std::string, IgnoreCaseLess> FilesToExtract;
  // Destination folder of Extract; empty means the current folder.
  std::string TargetDir;
  // Set by a handler to end a running List or Extract at the next header.
  bool Stop = false;

  bool LoadedDLL() const { return loaded_; }
  // Why the last List or Extract failed, in a few words (empty when nothing failed): the first
  // refusal or library error it met.
  std::string LastProblem;

  TProcessDataProcN OnProcessData;
  // A set's next volume is needed: mode unrar::VolumeAsk when it is missing (answer 0 to give
  // up, anything else to look again), unrar::VolumeNotify once it is opened (answer 0 to stop).
  // Without a handler a missing volume ends the operation (LastProblem names it).
  TChangeVolProcN OnVolumeChange;
  TErrorProc OnError;
  TCommentProc OnComment;
  TListFileProc OnListFile;
  TFileBeingExtracted OnExtracting;
  TFileExtracted OnExtract;
  TReqPassword OnReqPassword;

  // Reports every header of ArchiveName through OnListFile; a volume set's later volumes are
  // followed. Damage or a missing volume ends the list there (OnError, LastProblem).
  void List();
  // Extracts the entries named in FilesToExtract into TargetDir (the first entry of each name;
  // the archive is read no further once each was extracted); true when nothing failed.
  // An entry whose name could leave TargetDir, that would be written through a symbolic link,
  // or that is a link or a device is never written: it fails with unrar::CreateError.
  // The library reads forward only (in a solid archive, passing an entry means unpacking it),
  // so after a named extraction that went through the archive stays open where it stopped, and
  // the next Extract of the same archive goes on from there when every name it wants lies
  // ahead. It opens the archive anew when a wanted name was passed already, when the file
  // changed since it was opened, or after anything failed or stopped.
  bool Extract();
  // Closes the archive an Extract left open.
  void Close();
  // How often Extract opened an archive so far (a run over entries in stored order opens once).
  size_t Opens() const { return opens_; }

private:
  struct Library;
  struct ArchiveCloser {
    unrar::CloseArchiveFn Close = nullptr;
    void operator()(void *handle) const;
  };
  using ArchiveHandle = std::unique_ptr<void, ArchiveCloser>;

  ArchiveHandle Open(const std::string &name, unsigned int mode, TComment &comment, unsigned int &result);
  // Extract's body, over the archive kept open (opened anew when it cannot go on); keep is set
  // when it may stay open for the next Extract.
  bool ExtractFromSession(bool &keep);
  void Error(int code);
  // Why the entry must not be written (empty when it may).
  std::string RefusalReason(const RARHeaderData &header, const std::string &name) const;

  friend int RarChangeVolume(char *, int);
  friend int RarProcessData(unsigned char *, int);

  std::unique_ptr<Library> library_;
  bool loaded_ = false;
  int64_t processed_ = 0;     // bytes of the current entry, for OnProcessData
  std::string missingVolume_; // the volume the library last asked for in vain

  // The archive Extract keeps open between calls, and what identifies it.
  ArchiveHandle session_{nullptr, ArchiveCloser{nullptr}};
  std::string sessionName_;
  std::optional<FileStamp> sessionStamp_; // none: the file could not be stamped
  std::unique_ptr<TComment> sessionComment_;
  // Every name whose header the open archive has passed.
  std::set<std::string, IgnoreCaseLess> passed_;
  size_t opens_ = 0;
};

} // namespace snipwell
