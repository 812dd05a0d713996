// Scene-number renaming of outputs: "0123 - abc.nds" becomes "abc.nds", never over another file.
#include "engine/TrimEngine.h"

#include "io/FileSystem.h"

#include <algorithm>

namespace snipwell {

namespace {

// The number of characters of a UTF-8 text.
size_t CharacterCount(const std::string &text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Four digits, a blank, a hyphen and a blank at the start of a file name.
bool HasSceneNumber(const std::string &name) {
  if (name.size() < 7)
    return false;
  for (int i = 0; i < 4; ++i)
    if (name[i] < '0' || name[i] > '9')
      return false;
  return name[4] == ' ' && name[5] == '-' && name[6] == ' ';
}

} // namespace

void TrimEngine::GetRenameFilename() {
  const MainOptions &options = Options();
  if (options.ModeFolder())
    Job.OutputPath = options.Edit1 + BareName(Job.EntryName);
  else
    Job.OutputPath = Job.OutputFolder + BareName(Job.EntryName);
}

void TrimEngine::DoRenameFile() {
  const std::string &path = Job.OutputPath;
  // In a dry run the output of a placed entry is taken as written.
  const bool exists = FileExists(path) || (Options().DryRun && Job.Placed);
  if (!exists || CharacterCount(path) <= 11)
    return;
  const std::string name = FileNamePart(path);
  if (!HasSceneNumber(name))
    return;
  const std::string renamed = name.substr(7);
  const std::string target = FolderPart(path) + renamed;
  const bool ok = Options().DryRun ? InspectPath(target) == PathKind::Missing : RenameNoReplace(path, target).Ok;
  const std::string line = ShownName(name) + " -> " + ShownName(renamed);
  Window.AddLog(ok ? "Rename succesful: " + line : "Rename FAILED: " + line);
}

} // namespace snipwell
