// An output as a transaction: the new image is written under a temporary name beside its
// target and renamed over the target only when it is complete; a file moved aside to its backup
// name for it gets its name back if anything fails. At every instant the original image, or a
// complete backup of it, exists under a name the user knows.
#pragma once

#include "io/Stream.h"

#include <memory>
#include <optional>
#include <string>

namespace snipwell {

class OutputTransaction {
public:
  // How the file behind File() becomes the target.
  enum class Commit {
    InPlace,   // File() is the target itself, shortened in place: closing it is all
    NoReplace, // renamed to the target, failing if anything is there by then
    Replace,   // renamed over the target, which holds nothing the user could lose
  };

  // The output is the target file itself, opened for reading and writing without following a
  // link. Throws FileError, also when the target is no longer the file `expected` names (it was
  // replaced since it was analysed).
  static std::unique_ptr<OutputTransaction> InPlace(const std::string &target, const FileIdentity &expected);
  // A new file in the target's folder under a name of its own.
  static std::unique_ptr<OutputTransaction> NewFile(const std::string &target, Commit commit);
  // An existing temporary file of ours (an extracted archive entry), written in place and then
  // renamed to the target.
  static std::unique_ptr<OutputTransaction> Adopt(const std::string &temporary, const std::string &target,
                                                  Commit commit);

  // Rolls back unless committed.
  ~OutputTransaction();
  OutputTransaction(const OutputTransaction &) = delete;
  OutputTransaction &operator=(const OutputTransaction &) = delete;

  FileStream &File() { return *file_; }
  const std::string &Target() const { return target_; }

  // Moves the file at the target to target + ".bak" (never replacing), so the new file can
  // take the name; the rollback moves it back. Returns the rename's errno, 0 on success.
  int MoveTargetToBackup();
  // With Replace: the target may only be replaced while it is still the file `identity` names
  // (the source the output replaces), checked right before the rename.
  void ReplaceOnlyIf(const FileIdentity &identity) { replaceOnly_ = identity; }
  // Flush the new file to the disk before the rename: set when the rename replaces the only
  // copy of the image, so that a power cut cannot leave an empty file in its place.
  void SyncBeforeRename() { sync_ = true; }

  // Closes the file and renames it into place. Throws FileError after rolling back.
  void CommitOutput();
  // Removes the temporary file and gives a backup its name back; reports nothing.
  void Rollback();

private:
  OutputTransaction(std::string target, Commit commit) : target_(std::move(target)), commit_(commit) {}

  std::string target_;
  Commit commit_;
  std::unique_ptr<FileStream> file_;
  std::string temporary_; // the name File() has until the rename; empty for InPlace
  bool backedUp_ = false;
  bool sync_ = false;
  bool done_ = false;
  std::optional<FileIdentity> replaceOnly_;
};

} // namespace snipwell
