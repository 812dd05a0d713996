// Outputs as transactions over the file layer.
#include "engine/OutputTransaction.h"

#include "io/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace snipwell {

namespace {

// Creates outputs as transactions: InPlace opens the target itself after checking it is still the
// analysed file, while NewFile and Adopt write under a temporary name in the target's folder.
// MoveTargetToBackup, ReplaceOnlyIf and SyncBeforeRename must come before CommitOutput, which
// closes the file and renames it into place. Any failure, or destruction before a commit, runs
// Rollback, which deletes the temporary file and renames a backup to the target.
std::string BackupName(const std::string &target) {
  return target + ".bak";
}

// lstat is used so a link at the target yields the link's own identity; a missing path gives
// nullopt, which never equals a set replaceOnly_.
std::optional<FileIdentity> IdentityAt(const std::string &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

} // namespace

std::unique_ptr<OutputTransaction> OutputTransaction::InPlace(const std::string &target, const FileIdentity &expected) {
  std::unique_ptr<OutputTransaction> output(new OutputTransaction(target, Commit::InPlace));
  output->file_ = FileStream::Open(target, FileMode::ReadWrite);
  // On a mismatch the throw destroys output before done_ is set, so Rollback runs, with no
  // temporary name to remove.
  if (output->file_->Identity() != expected)
    throw FileError("Cannot open file \"" + target + "\". It was replaced since it was read.");
  return output;
}

std::unique_ptr<OutputTransaction> OutputTransaction::NewFile(const std::string &target, Commit commit) {
  std::unique_ptr<OutputTransaction> output(new OutputTransaction(target, commit));
  output->file_ = FileStream::CreateTemporary(FolderPart(target));
  // Recorded at once so that a transaction dropped before its commit deletes this file.
  output->temporary_ = output->file_->Path();
  return output;
}

std::unique_ptr<OutputTransaction> OutputTransaction::Adopt(const std::string &temporary, const std::string &target,
                                                            Commit commit) {
  std::unique_ptr<OutputTransaction> output(new OutputTransaction(target, commit));
  // From here on the temporary file is the transaction's to remove.
  output->temporary_ = temporary;
  output->file_ = FileStream::Open(temporary, FileMode::ReadWrite);
  return output;
}

OutputTransaction::~OutputTransaction() {
  if (!done_)
    Rollback();
}

int OutputTransaction::MoveTargetToBackup() {
  const RenameResult moved = RenameNoReplace(target_, BackupName(target_));
  if (!moved.Ok)
    return moved.Error;
  // Set only after the rename succeeds, so a rollback never moves a .bak that this transaction did
  // not make.
  backedUp_ = true;
  return 0;
}

void OutputTransaction::CommitOutput() {
  try {
    // InPlace skips the sync; it only shortens the file it opened.
    if (commit_ != Commit::InPlace && sync_)
      file_->Sync();
    file_->Close();
    if (commit_ == Commit::InPlace) {
      done_ = true;
      return;
    }
    // A target gone since the source was read gives nullopt, which also counts as a mismatch here.
    if (replaceOnly_ && IdentityAt(target_) != replaceOnly_)
      throw FileError("Cannot replace \"" + target_ + "\". It was replaced since it was read.");
    const RenameResult renamed =
        commit_ == Commit::Replace ? RenameReplacing(temporary_, target_) : RenameNoReplace(temporary_, target_);
    if (!renamed.Ok)
      throw FileError("Cannot create file \"" + target_ + "\". " + renamed.Message());
    done_ = true;
  } catch (...) {
    // Rollback sets done_, so the destructor does not roll back a second time.
    Rollback();
    throw;
  }
}

void OutputTransaction::Rollback() {
  done_ = true;
  file_.reset();
  if (!temporary_.empty())
    RemoveFile(temporary_);
  temporary_.clear();
  if (backedUp_) {
    backedUp_ = false;
    // Never over something that took the name meanwhile: the original then stays as the .bak.
    RenameNoReplace(BackupName(target_), target_);
  }
}

} // namespace snipwell
