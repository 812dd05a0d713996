// The archive scan: ZIP through the ZIP reader, RAR through the RAR component, 7z through the
// 7z layer; each entry that names a ROM image becomes one line of RomsList, and an archive that
// cannot be listed whole is reported in the log.
#include "discovery/ArchiveScan.h"

#include "archives/ArchiveVolumes.h"
#include "archives/SevenZip.h"
#include "archives/ZipReader.h"
#include "io/FileSystem.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace snipwell {

namespace {

int Unreadable = 0;

bool IsRomExtension(const std::string &extension) {
  const std::string lower = ToLowerAscii(extension);
  return lower == ".nds" || lower == ".gba";
}

void Append(WindowCore &window, ArchiveKind kind, const std::string &archivePath, const std::string &name) {
  window.AppendEntry(RomListItem::InArchive(kind, archivePath, name));
}

// What kept an archive's listing from being whole: logged, one line for each kind of problem.
struct ListingProblems {
  std::string Error;
  size_t RepairedNames = 0;
};

void Report(WindowCore &window, const std::string &archivePath, const ListingProblems &problems) {
  if (problems.Error.empty() && problems.RepairedNames == 0)
    return;
  const std::string archive = ShownName(FileNamePart(archivePath));
  if (!problems.Error.empty())
    window.AddLog("ERROR: Archive cannot be read (" + ShownName(problems.Error) + "): " + archive);
  if (problems.RepairedNames > 0)
    window.AddLog("ERROR: Archive entry names are not valid UTF-8 (" + std::to_string(problems.RepairedNames) +
                  " listed with \xEF\xBF\xBD): " + archive);
  ++Unreadable;
}

ListingProblems ListZip(WindowCore &window, const std::string &archivePath) {
  ZipReader zip;
  try {
    zip.Open(archivePath);
  } catch (const FileError &error) {
    // An archive that cannot be opened (locked, no access) lists nothing, and the scan goes on
    // to its end.
    return {error.what(), 0};
  }
  for (size_t i = 0; i < zip.Count(); ++i) {
    const std::string &name = zip.FileName(i);
    if (name.size() >= 5 && IsRomExtension(ArchiveNameExtension(name)))
      Append(window, ArchiveKind::Zip, archivePath, name);
  }
  return {zip.ListProblem(), zip.RepairedNames()};
}

ListingProblems ListRar(WindowCore &window, TRAR &rar1, const std::string &archivePath) {
  rar1.ArchiveName = archivePath;
  // The volumes the library reads, to check each for its end: it lists a file cut short as
  // if it ended there.
  std::vector<std::string> volumes{archivePath};
  auto previousList = std::move(rar1.OnListFile);
  auto previousVolume = std::move(rar1.OnVolumeChange);
  rar1.OnListFile = [&window](TRAR &sender, const RARHeaderData &header) { RAR1ListFile(window, sender, header); };
  rar1.OnVolumeChange = [&volumes](TRAR &, const std::string &volume, int mode) {
    if (mode == unrar::VolumeAsk)
      return 0; // missing: the listing ends, and says so
    volumes.push_back(volume);
    return 1;
  };
  rar1.List();
  rar1.OnListFile = std::move(previousList);
  rar1.OnVolumeChange = std::move(previousVolume);
  if (!rar1.LastProblem.empty())
    return {rar1.LastProblem, 0};
  for (const std::string &volume : volumes)
    if (std::string problem = RarCutShortProblem(volume); !problem.empty())
      return {volume == archivePath ? problem : problem + ": " + FileNamePart(volume), 0};
  return {};
}

ListingProblems List7z(WindowCore &window, const std::string &archivePath) {
  Load7zLibrary();
  const SevenZipEntryPoints *library = SevenZipLibrary();
  // A library that cannot be loaded lists nothing instead of being called.
  if (library == nullptr)
    return {"the 7z library cannot be loaded", 0};
  // Closed on every way out, as the library wants whether or not anything was found.
  const auto close = [library](SevenZipArchive *archive) { library->SevenZipCloseArchive(archive); };
  const std::unique_ptr<SevenZipArchive, decltype(close)> archive(
      library->SevenZipOpenArchive(nullptr, archivePath.c_str(), 0), close);
  if (!archive)
    return {library->SevenZipGetSearchProblems().Error, 0};
  SevenZipHandle handle = archive.get();
  SevenZipEntryRecord record{};
  auto take = [&] {
    const std::string name(record.FileName, strnlen(record.FileName, sizeof record.FileName));
    if (name.size() > 4 && IsRomExtension(name.substr(name.size() - 4)))
      Append(window, ArchiveKind::SevenZip, archivePath, name);
  };
  if (library->SevenZipFindFirst(handle, "*.*", &record) == 0) {
    take();
    while (library->SevenZipFindNext(handle, &record) == 0)
      take();
  }
  const SevenZipSearchProblems &problems = library->SevenZipGetSearchProblems();
  return {problems.Error, problems.RepairedNames};
}

TRAR &SharedRar() {
  static TRAR rar;
  return rar;
}

} // namespace

int UnreadableArchiveCount() {
  return Unreadable;
}

std::string ArchiveNameExtension(const std::string &name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || name.find_first_of("\\:", dot) != std::string::npos)
    return {};
  return name.substr(dot);
}

void RAR1ListFile(WindowCore &window, TRAR &sender, const RARHeaderData &header) {
  const std::string name(header.FileName, strnlen(header.FileName, sizeof header.FileName));
  if (IsRomExtension(ArchiveNameExtension(name)))
    Append(window, ArchiveKind::Rar, sender.ArchiveName, name);
}

void ZipSearchFileFind(WindowCore &window, const std::string &fullpath, const std::string &fileName,
                       ArchiveOrigin origin) {
  ZipSearchFileFind(window, SharedRar(), fullpath, fileName, origin);
}

void ZipSearchFileFind(WindowCore &window, TRAR &rar1, const std::string &fullpath, const std::string &fileName,
                       ArchiveOrigin origin) {
  const std::string extension = ToLowerAscii(ArchiveNameExtension(fileName));
  const std::string archivePath = fullpath + fileName;
  const bool sevenZipPart = IsSevenZipPart(fileName);
  // A later volume's entries are the set's, listed from its first volume: a scan meets that
  // one too, so only a volume named on its own is worth a word.
  if ((extension == ".rar" && ReadRarVolume(archivePath) == RarVolume::Later) || IsLaterSevenZipPart(fileName)) {
    if (origin == ArchiveOrigin::Named)
      window.AddLog("Archive not listed (a later volume of a set; the set is listed from its first volume): " +
                    ShownName(fileName));
    return;
  }
  ListingProblems problems;
  try {
    if (extension == ".zip")
      problems = ListZip(window, archivePath);
    else if (extension == ".rar")
      problems = ListRar(window, rar1, archivePath);
    else if (extension == ".7z" || sevenZipPart)
      problems = List7z(window, archivePath);
  } catch (const std::bad_alloc &) {
    // An archive of absurdly many or long names: what was listed stays, the scan goes on.
    problems.Error = "out of memory";
  }
  Report(window, archivePath, problems);
}

} // namespace snipwell
