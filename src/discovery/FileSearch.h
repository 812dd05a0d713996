// TFileSearch: walks a folder (and optionally its subtree) for ";"-separated file-name masks,
// reporting each hit through an event and pumping the window while it walks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace snipwell {

// Attribute bits of a directory-entry record.
inline constexpr uint32_t FaHidden = 0x02;    // the name starts with "."
inline constexpr uint32_t FaDirectory = 0x10; // a folder, or a link to one
inline constexpr uint32_t FaSymLink = 0x400;  // the entry itself is a symbolic link

// The directory-entry record handed to the events: the entry's own name and attributes, and
// its size and time, which are read from the file system only when first asked for (a walk
// passes many more entries than anyone looks at closely). Of a link, size and time describe
// what it points to.
struct TSearchRec {
  std::string Name;
  uint32_t Attr = 0;
  // Where Size and Time are read from; empty for a record of nothing (both are then 0).
  std::string Location;

  int64_t Size() const;
  int64_t Time() const; // last modification, seconds since 1970-01-01 UTC

private:
  void LoadDetails() const;
  mutable bool loaded_ = false;
  mutable int64_t size_ = 0;
  mutable int64_t time_ = 0;
};

// True when name matches the wildcard mask: "*" stands for any run of characters, "?" for
// exactly one (a whole UTF-8 sequence), ASCII letters match either case, a leading "." needs
// no special match. An empty mask matches nothing.
bool MaskMatches(std::string_view mask, std::string_view name);

class TFileSearch {
public:
  using TFindFileEvent = std::function<void(const std::string &fullpath, const TSearchRec &info)>;
  using TChangeFolderEvent = std::function<void(const std::string &fullpath, const TSearchRec &info)>;
  using TNotifyEvent = std::function<void(TFileSearch &sender)>;

  // The mask list holds at most this many characters; a longer text is cut.
  static constexpr size_t MaxSearchFile = 255;
  // The walk keeps the folders on its way down open up to this depth (to open their
  // subfolders relative to them); deeper ones are closed once read, so a very deep tree cannot
  // use up the process's file handles.
  static constexpr size_t MaxOpenLevels = 64;

  // pump hands control to the window's message loop; the walk calls it after every entry.
  explicit TFileSearch(std::function<void()> pump) : pump_(std::move(pump)) {}

  // A folder path whose file-name part is a mask, optionally followed by further masks after
  // ";" (e.g. "/roms/*.nds;*.gba"), cut to MaxSearchFile characters. Each further piece is put
  // behind the folder part of the mask before it, so a piece with its own folder part moves
  // the following masks into that folder.
  void SetSearchFile(const std::string &text);
  // The same search given as folder (ending in the separator) and mask list apart. The folder
  // is taken as it stands: it is never cut and a ";" inside it separates nothing. Callers
  // that search a folder chosen by the user use this, so a long path or an odd name searches
  // exactly that folder for every mask.
  void SetSearchIn(const std::string &folder, const std::string &masks);
  const std::string &SearchFile() const { return searchFile_; }

  bool Stop = false;
  bool RecurseSubFolders = true;
  // Full path of every hit of the last search, in the order reported.
  std::vector<std::string> FilesFound;

  TFindFileEvent OnFileFind;
  TChangeFolderEvent OnChangeFolder;
  TNotifyEvent OnFinish;

  // Walks the tree once per mask, depth first: within one mask a folder's own hits come before
  // those of its subfolders, which are taken in the file system's order. Links to folders are
  // reported when their name matches but never walked into. OnFinish fires once at the end,
  // also after a stop; an exception from a handler ends the search without it.
  void Search();

  // The full masks of the mask list, each split into its folder and its name mask.
  struct FullMask {
    std::string Folder;
    std::string Name;
  };
  std::vector<FullMask> FullMasks() const;

private:
  struct Level;
  void Walk(const FullMask &mask);
  bool EnterFolder(std::vector<Level> &levels, const TSearchRec &record, std::string_view mask);
  int OpenChildFolder(std::vector<Level> &levels, const char *name);
  bool IsFolder(const Level &level, const char *name, unsigned char type) const;
  void Pump() {
    if (pump_)
      pump_();
  }

  std::function<void()> pump_;
  std::string searchFile_;
  size_t maskListStart_ = std::string::npos; // set by SetSearchIn: where the masks begin
  std::string path_;                         // the folder being walked, ending in the separator
};

} // namespace snipwell
