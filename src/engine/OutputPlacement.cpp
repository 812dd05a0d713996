// Output placement and write-out: where each entry's output goes in each file mode, which
// existing files may be moved aside or replaced, and the writing itself as a transaction.
#include "engine/TrimEngine.h"

#include "formats/SramPatch.h"
#include "io/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace snipwell {

namespace {

std::optional<FileIdentity> IdentityAt(const std::string &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// True when a and b are the same name in the same folder (the folders compared as the file
// system resolves them).
bool SameName(const std::string &a, const std::string &b) {
  if (FileNamePart(a) != FileNamePart(b))
    return false;
  std::error_code error;
  return std::filesystem::equivalent(FolderPart(a).empty() ? "." : FolderPart(a),
                                     FolderPart(b).empty() ? "." : FolderPart(b), error) &&
         !error;
}

// Why a backup could not be made, when the reason is not what "File is Read-Only" says.
std::string BackupProblem(int error, const std::string &name) {
  switch (error) {
  case EACCES:
  case EPERM:
  case EROFS:
    return {};
  case EEXIST:
  case ENOTEMPTY:
    return "INFO: The backup name is already taken: " + name + ".bak";
  case ENAMETOOLONG:
    return "INFO: The backup name is too long: " + name + ".bak";
  default:
    return "INFO: The backup could not be made (" + std::string(std::strerror(error)) + "): " + name;
  }
}

} // namespace

void TrimEngine::SetOutputFile() {
  Job.Skip = false;
  output_.reset();
  const MainOptions &options = Options();
  const bool dry = options.DryRun;
  const std::string name = ShownName(Job.EntryName);
  const std::string bare = ShownName(BareName(Job.EntryName));
  const std::string target = Job.OutputFolder + BareName(Job.EntryName);
  Window.AddLog(name + ": " +
                (Task == RunTask::Restore ? "+" + std::to_string(Job.PadLength) : std::to_string(Job.EntrySaving)));
  // Read once, here: whether the output is made as a new file depends on it.
  patch_ = Job.IsGba && options.SramP && Task == RunTask::Trim;
  // A patch or a restore is made on a new file: half applied in place (a full disk in the middle
  // of a restore's padding) either would break the only copy.
  const bool newFile = patch_ || Task == RunTask::Restore;

  // Two entries of one run with the same output name (the same name in two folders of an
  // archive, or of a drop, going to one output folder): the second would replace the first's
  // output unseen.
  // Entries are told apart by their full path (a plain file) or their name in the archive.
  const std::string entry = ShownName(Job.IsArchiveEntry ? Job.EntryName : Job.SourcePath);
  if (const auto earlier = madeThisRun_.find(target); earlier != madeThisRun_.end())
    return Refuse("Error: Same output file as " + earlier->second + ", not replaced: " + entry);

  // The image is the analysed file itself (a plain entry), or the archive step's: a temporary
  // file of ours or the in-memory entry, neither of which has anything at the target to lose.
  const bool fromArchive = Job.IsArchiveEntry;
  const PathKind existing = InspectPath(target);
  using Commit = OutputTransaction::Commit;
  auto makeOutput = [&](Commit commit) {
    if (dry)
      return;
    if (Job.SourceIsTemporary) {
      // The analysis lets go of the file (it holds it exclusively); it is the output's now.
      Job.Source.reset();
      output_ = OutputTransaction::Adopt(Job.SourcePath, target, commit);
      fill_ = OutputFill::Adopted;
    } else {
      output_ = OutputTransaction::NewFile(target, commit);
      fill_ = OutputFill::Copy;
    }
    // The temporary file is the transaction's now.
    Job.SourceIsTemporary = false;
  };
  auto refuseBackup = [&](int error) {
    Refuse("Error: File is Read-Only: " + name);
    if (std::string why = BackupProblem(error, bare); !why.empty())
      Inform(why);
  };

  switch (options.Mode) {
  case OutputMode::Overwrite:
    if (fromArchive) {
      // The file beside the archive is not the entry's original: it is never replaced.
      if (existing != PathKind::Missing)
        return Refuse("Error: A file of that name is beside the archive, it is not replaced: " + bare);
      makeOutput(Commit::NoReplace);
    } else if (existing == PathKind::SymbolicLink) {
      return Refuse("Error: File is a symbolic link, it is not changed: " + bare);
    } else if (!dry && !newFile) {
      // The file is cut where it is: a single change of its length, which moves no data. The
      // analysed source lets go of it first (it holds it exclusively).
      const FileIdentity analysed = Job.Source->Identity();
      Job.Source.reset();
      output_ = OutputTransaction::InPlace(target, analysed);
      fill_ = OutputFill::InPlace;
    } else if (!dry) {
      // The new file replaces the source once it is whole, and only while the source is still
      // the file that was analysed.
      output_ = OutputTransaction::NewFile(target, Commit::Replace);
      fill_ = OutputFill::Copy;
      output_->ReplaceOnlyIf(Job.Source->Identity());
      output_->SyncBeforeRename();
    }
    break;

  case OutputMode::Backup:
    if (fromArchive && existing == PathKind::Missing) {
      makeOutput(Commit::NoReplace);
      break;
    }
    // The file at the target (the source, or a file beside the archive) becomes the backup.
    if (dry) {
      if (InspectPath(target + ".bak") != PathKind::Missing)
        return refuseBackup(EEXIST);
      break;
    }
    makeOutput(Commit::NoReplace);
    if (const int error = output_->MoveTargetToBackup(); error != 0) {
      output_.reset();
      return refuseBackup(error);
    }
    break;

  case OutputMode::Folder: {
    const std::string exists = "Error: file-exists in the new output folder. Skipping this rom";
    if (options.notoverwrite && existing != PathKind::Missing)
      return Refuse(exists);
    if (existing == PathKind::SymbolicLink) {
      Refuse(exists);
      return Inform("INFO: The output name is a symbolic link, it is not replaced: " + bare);
    }
    if (existing == PathKind::Folder || existing == PathKind::Other) {
      Refuse(exists);
      return Inform("INFO: The output name is not a file: " + bare);
    }
    const bool sourceAtTarget =
        !fromArchive && existing == PathKind::File && IdentityAt(target) == Job.Source->Identity();
    if (sourceAtTarget && !SameName(target, Job.SourcePath)) {
      // Another name of the source's own data: writing there would change the source.
      Refuse(exists);
      return Inform("INFO: The output name is another name of the source file: " + bare);
    }
    makeOutput(Commit::Replace);
    if (output_ && sourceAtTarget) {
      // The output folder is the source's own: the new file replaces the source, whole.
      output_->ReplaceOnlyIf(Job.Source->Identity());
      output_->SyncBeforeRename();
    }
    break;
  }
  }
  Job.Placed = true;
  // A new file (not the source cut where it is) is this run's from now on; in a dry run it would be.
  if (!options.ModeOverwrite() || fromArchive || newFile)
    madeThisRun_.emplace(target, entry);
}

void TrimEngine::WriteOut() {
  Window.SetGaugeTo(&MainWindowState::SingleProgress, Gauge{Job.TrimmedLength + Job.PadLength, 0});
  FileStream &file = output_->File();
  switch (fill_) {
  case OutputFill::InPlace:
    file.SetSize(Job.TrimmedLength);
    break;
  case OutputFill::Adopted:
    // The archive step's file holds the whole entry: cut to length where it is.
    Job.Source.reset();
    file.SetSize(Job.TrimmedLength);
    file.SetPermissions(NewFilePermissions());
    break;
  case OutputFill::Copy: {
    // A new file gets the source file's permissions (an in-memory entry has none of its own).
    const unsigned permissions = Job.Source ? Job.Source->Permissions() : NewFilePermissions();
    const bool copied = CopyImage(file);
    Job.Source.reset();
    if (!copied) {
      // The source ended early (it changed since the analysis): the transaction rolls back.
      output_.reset();
      MemcopyFailed();
      return;
    }
    file.SetPermissions(permissions);
    break;
  }
  }
  if (Job.PadLength > 0)
    AppendPadding(file);
  if (patch_)
    SRAMPatch(file, [this](const std::string &line) { Window.AddLog(line); });
  output_->CommitOutput();
  output_.reset();
  Window.SetGauge(&MainWindowState::SingleProgress, Window.State.SingleProgress.Maximum);
}

bool TrimEngine::CopyImage(FileStream &output) {
  output.Seek(0);
  if (Job.InMemory) {
    Job.Buffer->Seek(0);
    std::vector<uint8_t> block(BlockSize);
    int64_t written = 0;
    while (written < Job.TrimmedLength) {
      const auto size =
          static_cast<size_t>(std::min<int64_t>(Job.TrimmedLength - written, static_cast<int64_t>(BlockSize)));
      Job.Buffer->ReadExact(block.data(), size);
      output.Write(block.data(), size);
      written += static_cast<int64_t>(size);
      Window.SetGauge(&MainWindowState::SingleProgress, written);
      Window.Pump();
    }
    return true;
  }
  // Larger steps than the block of the in-memory copy: the kernel copies file to file, and
  // the gauge and the message pump still move every step.
  constexpr int64_t Step = 1 << 20;
  Job.Source->Seek(0);
  int64_t written = 0;
  while (written < Job.TrimmedLength) {
    const int64_t size = std::min(Job.TrimmedLength - written, Step);
    const int64_t got = Job.Source->CopyTo(output, size);
    if (got <= 0)
      return false;
    written += got;
    Window.SetGauge(&MainWindowState::SingleProgress, written);
    Window.Pump();
  }
  return true;
}

void TrimEngine::AppendPadding(FileStream &output) {
  const int64_t end = Job.TrimmedLength + Job.PadLength;
  if (Job.PadByte == 0x00) {
    // Zeros as a hole: they read back as zeros and take no room on the disk.
    output.SetSize(end);
    return;
  }
  constexpr int64_t Step = 1 << 20;
  const std::vector<uint8_t> block(static_cast<size_t>(std::min(Job.PadLength, Step)), Job.PadByte);
  output.Seek(Job.TrimmedLength);
  for (int64_t written = Job.TrimmedLength; written < end;) {
    const auto size = static_cast<size_t>(std::min<int64_t>(end - written, static_cast<int64_t>(block.size())));
    output.Write(block.data(), size);
    written += static_cast<int64_t>(size);
    Window.SetGauge(&MainWindowState::SingleProgress, written);
    Window.Pump();
  }
}

void TrimEngine::DryRunPatch() {
  if (!patch_)
    return;
  // The patcher works on a copy of the output image in memory, so it logs what it would do.
  MemoryStream image;
  if (Job.InMemory) {
    image.Write(Job.Buffer->Data(), static_cast<size_t>(Job.TrimmedLength));
  } else {
    image.SetSize(Job.TrimmedLength);
    Job.Source->Seek(0);
    Job.Source->ReadExact(image.Data(), static_cast<size_t>(Job.TrimmedLength));
  }
  SRAMPatch(image, [this](const std::string &line) { Window.AddLog(line); });
}

void TrimEngine::FlatButton4Click() {
  auto &edit = Window.State.Options.Edit1;
  Window.Flush();
  const auto picked = Window.Layer().PickFolder("Pick output folder", edit);
  if (!picked)
    return;
  if (DirectoryExists(*picked)) {
    edit = WithTrailingSeparator(*picked);
  } else {
    // Something that is not a folder was confirmed: fall back to the user's home folder.
    const char *home = std::getenv("HOME");
    edit = WithTrailingSeparator(home != nullptr && *home != '\0' ? home : "/");
  }
  Window.Changed(ChangeKind::Options);
}

void TrimEngine::ModeFolderClick() {
  if (Window.State.Options.Edit1.empty())
    FlatButton4Click();
}

} // namespace snipwell
