// Fuzzes the trim analysis and the processing run with arbitrary DS and GBA images in every
// file mode, checking that nothing but filler is ever cut and nothing is written elsewhere.
#include "engine/TrimEngine.h"
#include "support/RecordingLayer.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <map>

using namespace snipwell;
namespace fs = std::filesystem;

namespace {

// Puts a listed ZIP entry into memory, as the archive step does, so the in-memory path of the
// analysis is fuzzed too.
class InMemoryEntry final : public ArchiveStep {
public:
  explicit InMemoryEntry(const test::Bytes &image) : image_(image) {}
  ArchiveResult SetCompressedStuff(TrimJob &job, ArchiveKind) override {
    job.InMemory = true;
    job.Buffer->Write(image_.data(), image_.size());
    job.SourcePath = job.OutputFolder + BareName(job.EntryName);
    return {};
  }

private:
  const test::Bytes &image_;
};

std::map<std::string, test::Bytes> Snapshot(const std::string &folder) {
  std::map<std::string, test::Bytes> files;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    files[entry.path().string()] = entry.is_regular_file() ? test::ReadAll(entry.path().string()) : test::Bytes{};
  return files;
}

void Check(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "trim_fuzzer: %s\n", what);
    std::abort();
  }
}

bool Filler(uint8_t b) {
  return b == 0x00 || b == 0xFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  // The first byte chooses the options; the rest is the image.
  const uint8_t flags = data[0];
  const test::Bytes image(data + 1, data + size);
  const int mode = flags & 0x03; // 0 overwrite, 1 backup, 2 folder, 3 folder without overwriting
  const bool gba = flags & 0x04;
  const bool inMemory = flags & 0x08;
  const bool verify = (flags & 0x30) != 0x30; // mostly on
  const bool dry = flags & 0x40;
  const bool rename = flags & 0x80;

  test::TempDir root;
  const std::string source = root / "in/", output = root / "out/";
  fs::create_directories(source);
  fs::create_directories(output);
  const std::string name = std::string("0123 - game") + (gba ? ".gba" : ".nds");

  test::RecordingLayer layer;
  WindowCore window(layer);
  InMemoryEntry archive(image);
  TrimEngine engine(window, &archive);
  MainOptions &o = window.State.Options;
  o.Mode = mode == 0 ? OutputMode::Overwrite : mode == 1 ? OutputMode::Backup : OutputMode::Folder;
  o.notoverwrite = mode == 3;
  o.Edit1 = output;
  o.VerifyFiller = verify;
  o.DryRun = dry;
  o.RemoveNames = rename;
  if (inMemory) {
    root.Write("in/set.zip", {'P', 'K'});
    window.AppendEntry(RomListItem::InArchive(ArchiveKind::Zip, source + "set.zip", "sub/" + name));
  } else {
    root.Write("in/" + name, image);
    window.AppendEntry(RomListItem::File(source + name));
  }
  if (mode == 3)
    root.Write("out/" + name, {1, 2, 3});
  // Sometimes a file of the entry's name lies beside the archive: it is not the entry's
  // original, so it is never replaced (overwrite mode) or only moved to its backup name.
  const bool usersFile = inMemory && mode < 2 && image.size() % 2 == 1;
  if (usersFile)
    root.Write("in/" + name, {1, 2, 3});

  const auto sourceBefore = Snapshot(source);
  const auto outputBefore = Snapshot(output);
  engine.TrimButtonClick();
  Check(!window.State.Busy, "the window stayed busy");

  if (dry || (mode >= 2 && !inMemory)) {
    Check(Snapshot(source) == sourceBefore, "the source folder changed");
  }
  if (dry)
    Check(Snapshot(output) == outputBefore, "a dry run changed the output folder");
  if (usersFile) {
    // Still there under some name (scene-number renaming may have renamed it, a backup moved it).
    const test::Bytes users{1, 2, 3};
    bool found = false;
    for (const auto &entry : fs::directory_iterator(source))
      found = found || test::ReadAll(entry.path().string()) == users;
    Check(found, "a file beside the archive was replaced");
  }

  // Temporary outputs and extracted copies never outlive a run that ended normally.
  for (const auto &entry : fs::recursive_directory_iterator(root.Folder()))
    Check(entry.path().filename().string().rfind(".snipwell-", 0) != 0, "a temporary file was left behind");
  // Nothing appears beside the two folders.
  size_t top = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(root.Folder()))
    ++top;
  Check(top == 2, "something was written outside the folders");

  // Every image the run wrote is a prefix of the input, and what it cut was filler.
  const std::string folder = mode >= 2 ? output : source;
  for (const auto &entry : fs::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (file == "set.zip" || file.size() < 4 || file.substr(file.size() - 4) != name.substr(name.size() - 4))
      continue;
    const test::Bytes written = test::ReadAll(entry.path().string());
    if ((mode == 3 || usersFile) && written == test::Bytes{1, 2, 3})
      continue;
    Check(written.size() <= image.size(), "an output grew");
    Check(std::equal(written.begin(), written.end(), image.begin()), "an output is no prefix of its image");
    if (verify)
      for (size_t i = written.size(); i < image.size(); ++i)
        Check(Filler(image[i]), "a byte that is not filler was cut");
  }
  return 0;
}
