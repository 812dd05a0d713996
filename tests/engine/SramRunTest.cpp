// The SRAM patcher inside the processing run: GBA outputs are patched in every file mode, with
// and without trimming, on the output only; other entries and unchecked runs are not patched.
#include "engine/TrimEngine.h"
#include "support/RecordingLayer.h"
#include "support/SramBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

namespace snipwell {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

using namespace test::sram;

// The image is ImageLength bytes, of which the first DataLength are data. A trim is expected to
// save 8192 − 3000 = 5192 bytes, which is logged as "g.gba: 5192".
constexpr size_t DataLength = 3000;
constexpr size_t ImageLength = 8192;

// Returns a copy of image with bytes written over it from offset on. It requires offset +
// bytes.size() <= image.size().
Bytes Put(Bytes image, size_t offset, const Bytes &bytes) {
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<ptrdiff_t>(offset));
  return image;
}

// An untrimmed GBA image holding the V124 library: 3000 bytes of data, then 0xFF filler.
Bytes Untrimmed() {
  Bytes image(ImageLength, 0xFF);
  // The value (i*7 % 0x40) + 0x11 stays within 0x11..0x50, so data bytes never equal the 0xFF
  // filler. For example, i = 10 gives 70 % 64 = 6, so the byte is 0x17.
  for (size_t i = 0; i < DataLength; ++i)
    image[i] = static_cast<uint8_t>(0x11 + i * 7 % 0x40);
  // Both byte runs lie inside the 3000 data bytes, so trimming keeps them.
  return Put(Put(image, 500, S14), 1500, S15);
}

Bytes Patched(Bytes image) {
  // The patched image is the given one with the P10 and P11 runs over the same offsets that S14
  // and S15 used.
  return Put(Put(std::move(image), 500, P10), 1500, P11);
}

Bytes Trimmed(const Bytes &image) {
  return Bytes(image.begin(), image.begin() + DataLength);
}

class TempFolder {
public:
  TempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place with a unique folder name, or returns null on
    // failure.
    std::string pattern = (std::filesystem::temp_directory_path() / "snipwell-sram-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    // Removal errors are ignored so that cleanup cannot throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string &name) const { return (path_ / name).string(); }
  // This has a trailing "/", the form the tests put into Edit1.
  std::string Folder() const { return path_.string() + "/"; }

private:
  std::filesystem::path path_;
};

void WriteFile(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A ZIP entry as the archive step leaves it: the whole image in Buffer.
class InMemoryArchive final : public ArchiveStep {
public:
  explicit InMemoryArchive(Bytes image) : image_(std::move(image)) {}
  // Marks the job as held in memory, writes the whole image into job.Buffer, and points SourcePath
  // at the output folder plus the entry name. It returns a default result.
  ArchiveResult SetCompressedStuff(TrimJob &job, ArchiveKind) override {
    job.InMemory = true;
    job.Buffer->Write(image_.data(), image_.size());
    job.SourcePath = job.OutputFolder + job.EntryName;
    return {};
  }

private:
  Bytes image_;
};

struct PatchRun {
  test::RecordingLayer Layer;
  WindowCore Window{Layer};
  TempFolder Source;
  TempFolder Out;

  explicit PatchRun(bool sramP, bool onlyPatch = false) {
    Window.State.Options.SramP = sramP;
    Window.State.Options.OnlyPatch = onlyPatch;
  }
  void UseFolderMode() {
    auto &o = Window.State.Options;
    o.Mode = OutputMode::Folder;
    o.Edit1 = Out.Folder();
  }
  void UseBackupMode() { Window.State.Options.Mode = OutputMode::Backup; }
  // Runs over the one entry and returns the lines it logged.
  Lines Go(const std::string &entry, ArchiveStep *archives = nullptr) { return Go(RomListItem::File(entry), archives); }
  // A new engine is built on each call, with the optional archive step. The run must finish, and
  // otherwise the shown messages are printed. The result is the lines between the three opening
  // lines and "Processing Finished.". Here std::min keeps the start in range when that line comes
  // early or is missing.
  Lines Go(const RomListItem &entry, ArchiveStep *archives = nullptr) {
    Window.AppendEntry(entry);
    Window.EnableStuff();
    TrimEngine engine(Window, archives);
    EXPECT_EQ(engine.TrimButtonClick(), RunOutcome::Finished) << ::testing::PrintToString(Layer.Messages);
    const Lines &log = Window.State.Memo1.Lines;
    const auto end = std::find(log.begin(), log.end(), "Processing Finished.");
    return Lines(log.begin() + std::min<ptrdiff_t>(3, end - log.begin()), end);
  }
};

TEST(SramRun, PatchesTheGbaOutputInEveryFileMode) {
  const Bytes image = Untrimmed();
  // This is 8192 − 3000 = 5192, the saving every trimming case logs.
  const std::string saved = "g.gba: " + std::to_string(ImageLength - DataLength);
  const Lines patchedLog = {saved, "SRAM Patched: SRAM_EEProm_V124"};
  {
    SCOPED_TRACE("overwrite");
    PatchRun run(true);
    WriteFile(run.Source / "g.gba", image);
    EXPECT_EQ(run.Go(run.Source / "g.gba"), patchedLog);
    EXPECT_EQ(ReadFile(run.Source / "g.gba"), Patched(Trimmed(image)));
  }
  {
    SCOPED_TRACE("backup");
    PatchRun run(true);
    run.UseBackupMode();
    WriteFile(run.Source / "g.gba", image);
    EXPECT_EQ(run.Go(run.Source / "g.gba"), patchedLog);
    EXPECT_EQ(ReadFile(run.Source / "g.gba"), Patched(Trimmed(image)));
    EXPECT_EQ(ReadFile(run.Source / "g.gba.bak"), image);
  }
  {
    SCOPED_TRACE("folder");
    PatchRun run(true);
    run.UseFolderMode();
    WriteFile(run.Source / "g.gba", image);
    EXPECT_EQ(run.Go(run.Source / "g.gba"), patchedLog);
    EXPECT_EQ(ReadFile(run.Out / "g.gba"), Patched(Trimmed(image)));
    EXPECT_EQ(ReadFile(run.Source / "g.gba"), image);
  }
  {
    SCOPED_TRACE("zip entry, overwrite");
    PatchRun run(true);
    // Writes a two-byte file so that the archive path exists; the archive step itself is
    // InMemoryArchive.
    WriteFile(run.Source / "set.zip", {0x50, 0x4B});
    InMemoryArchive archive(image);
    // The entry's log line carries the inner path "dir/". The patched, trimmed output is expected
    // beside the archive, under the bare name.
    EXPECT_EQ(run.Go(RomListItem::InArchive(ArchiveKind::Zip, run.Source / "set.zip", "dir/g.gba"), &archive),
              (Lines{"dir/" + saved, "SRAM Patched: SRAM_EEProm_V124"}));
    EXPECT_EQ(ReadFile(run.Source / "g.gba"), Patched(Trimmed(image)));
  }
}

TEST(SramRun, OnlyPatchWritesAndPatchesTheUntrimmedImage) {
  const Bytes image = Untrimmed();
  // OnlyPatch logs a saving of 0, and the output is the full-length image with the patch applied.
  // The upper-case name shows that ".GBA" is still treated as a GBA entry.
  const Lines log = {"G.GBA: 0", "SRAM Patched: SRAM_EEProm_V124"};
  {
    SCOPED_TRACE("overwrite");
    PatchRun run(true, true);
    WriteFile(run.Source / "G.GBA", image);
    EXPECT_EQ(run.Go(run.Source / "G.GBA"), log);
    EXPECT_EQ(ReadFile(run.Source / "G.GBA"), Patched(image));
  }
  {
    SCOPED_TRACE("folder");
    PatchRun run(true, true);
    run.UseFolderMode();
    WriteFile(run.Source / "G.GBA", image);
    EXPECT_EQ(run.Go(run.Source / "G.GBA"), log);
    EXPECT_EQ(ReadFile(run.Out / "G.GBA"), Patched(image));
    EXPECT_EQ(ReadFile(run.Source / "G.GBA"), image);
  }
}

TEST(SramRun, NothingIsPatchedUnlessAskedForAGbaEntry) {
  {
    SCOPED_TRACE("SRAM patching unchecked");
    // With SRAM patching unchecked, the GBA image is only trimmed, and its S14 and S15 bytes stay
    // as they were.
    PatchRun run(false);
    const Bytes image = Untrimmed();
    WriteFile(run.Source / "g.gba", image);
    EXPECT_EQ(run.Go(run.Source / "g.gba"), Lines{"g.gba: " + std::to_string(ImageLength - DataLength)});
    EXPECT_EQ(ReadFile(run.Source / "g.gba"), Trimmed(image));
  }
  {
    SCOPED_TRACE("DS entry");
    PatchRun run(true);
    // A DS image of one mebibyte whose header declares the 3000 bytes of data as used.
    Bytes image = Untrimmed();
    image.resize(1048576, 0xFF);
    // Zeroing the first 0x160 bytes leaves the S14 run at offset 500 in place. So this DS image
    // still holds the library bytes, and the test expects them left unpatched.
    std::fill_n(image.begin(), 0x160, 0); // a plain DS header
    // This writes 3000 (0x0BB8) little-endian at 0x80 as the used size. The saving is 1048576 −
    // 3000 = 1045576.
    image[0x80] = DataLength & 0xFF;
    image[0x81] = DataLength >> 8;
    image[0x82] = image[0x83] = 0;
    WriteFile(run.Source / "d.nds", image);
    EXPECT_EQ(run.Go(run.Source / "d.nds"), Lines{"d.nds: " + std::to_string(1048576 - DataLength)});
    EXPECT_EQ(ReadFile(run.Source / "d.nds"), Trimmed(image));
  }
}

} // namespace
} // namespace snipwell
