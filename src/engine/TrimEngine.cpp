// The processing run and the trim analysis of DS and GBA images.
#include "engine/TrimEngine.h"

#include "formats/SramPatch.h"
#include "io/FileSystem.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

namespace snipwell {

namespace {

// Shortest image that is analysed at all.
constexpr int32_t MinimumImageLength = 512;
// The declared used size of a DS image: 4 bytes, little-endian, at 0x80 of the header.
constexpr int64_t RomSizeOffset = 0x80;
// The download-play ("wifi") block that may follow the used size.
constexpr int32_t WifiBlockLength = 136;
constexpr uint32_t WifiSumAllFF = 136 * 255;
// Untrimmed DS images are whole mebibytes; also the bytes-per-MB of the savings label.
constexpr int64_t Mebibyte = 1048576;
// Lengths of known harmful images.
constexpr int64_t BrickerLengths[] = {151361, 548673};
// Lengths are compared as 32-bit values; longer images are refused outright rather than
// compared by their truncated length.
constexpr int64_t LargestImage = 0x7FFFFFFF;

uint64_t TickMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The number of characters of a UTF-8 text.
size_t CharacterCount(const std::string &text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool HasSceneNumber(const std::string &name) {
  if (name.size() < 7)
    return false;
  for (int i = 0; i < 4; ++i)
    if (name[i] < '0' || name[i] > '9')
      return false;
  return name[4] == ' ' && name[5] == '-' && name[6] == ' ';
}

} // namespace

RunOutcome TrimEngine::TrimButtonClick() {
  try {
    return Run();
  } catch (const FileError &error) {
    // The file layer ended the run: streams close with the job, counters keep their values,
    // no closing lines. The window goes back to idle so the user can go on.
    Job.Source.reset();
    Job.Output.reset();
    Job.Buffer.reset();
    Window.ShowMessage(error.what());
    Window.EnableStuff();
    return RunOutcome::Failed;
  }
}

RunOutcome TrimEngine::Run() {
  auto &state = Window.State;
  Window.DisableStuff();
  Totals.TotalSaved = 0;
  state.HaltRequested = false;

  const auto count = static_cast<int64_t>(state.RomsList.size());
  state.ProgressBar1 = Gauge{count, 0};
  Window.Changed(StateChange::Gauges);

  Totals.WifiGameCount = Totals.ErrorCount = Totals.SkipCount = 0;
  state.Labels.LabelSavings = "Total Savings:";
  state.Labels.Label4 = "Wifi games:";
  state.Labels.Label3 = "Errors:";
  state.Labels.Label5 = "Files skipped:";
  Window.Changed(StateChange::Labels);

  Window.ClearLog();
  Window.AddLog("Log");
  Window.AddLog("");
  Window.AddLog("");

  const uint64_t started = TickMilliseconds();

  auto progress = [&](int64_t i) {
    Window.SetLabel(&LabelTexts::LabelComplete,
                    "Files Processed: " + std::to_string(i + 1) + "/" + std::to_string(state.RomsList.size()));
    Window.SetGauge(&MainWindowState::ProgressBar1, i + 1);
  };
  auto halt = [&] {
    state.HaltRequested = false;
    Job.Source.reset();
    Job.Buffer.reset();
    Window.HaltStuff();
    Window.EnableStuff();
    return RunOutcome::Halted;
  };

  for (int64_t i = 0; i < count; ++i) {
    Job.ResetLoadInfo();
    Job.Placed = false;
    // The list may shrink during a pump; an entry that is gone is passed over.
    const bool present = i < static_cast<int64_t>(state.RomsList.size());
    if (Options().ProcessSelect && (!present || !state.RomsList[i].Selected)) {
      progress(i);
      Window.Pump();
      continue;
    }
    if (state.HaltRequested)
      return halt();
    if (!present) {
      progress(i);
      continue;
    }
    if (!Options().ProcessSelect) {
      state.RomsList[i].Selected = true;
      Window.Changed(StateChange::RomsList);
    }
    Job.Buffer = std::make_unique<MemoryStream>();
    FillJob(state.RomsList[i].Text);

    Job.Skip = false;
    Loadrom();
    GetRenameFilename();
    if (!Job.Skip) {
      Window.Pump();
      if (state.HaltRequested)
        return halt();
      SetOutputFile();
      if (!Job.Skip)
        Options().DryRun ? DryRunPatch() : WriteOut();
    }
    Job.Buffer.reset();
    progress(i);
    if (Options().RemoveNames)
      DoRenameFile();
    Window.Pump();
  }

  const auto elapsed = static_cast<uint32_t>(TickMilliseconds() - started);
  Window.AddLog("Processing Finished.");
  Window.AddLog("");
  Window.AddLog("Trimming took " + FormatFixed2(elapsed, 1000) + " seconds.");
  state.ProgressBar1.Position = state.ProgressBar1.Maximum;
  state.SingleProgress.Position = state.SingleProgress.Maximum;
  Window.Changed(StateChange::Gauges);
  Window.EnableStuff();
  return RunOutcome::Finished;
}

void TrimEngine::FillJob(const std::string &line) {
  Job.SourcePath = line;
  const RomEntry entry = ParseRomEntry(line);
  if (!entry.IsArchiveEntry) {
    Job.EntryName = FileNamePart(line);
    Job.OutputFolder = Options().ModeFolder ? Options().Edit1 : FolderPart(line);
  } else {
    Job.ArchivePath = entry.ArchivePath;
    Job.EntryName = entry.EntryName;
    Job.IsArchiveEntry = true;
    Job.OutputFolder = Options().ModeFolder ? Options().Edit1 : FolderPart(entry.ArchivePath);
  }
  Job.IsGba = ToLowerAscii(FileExtension(Job.EntryName)) == ".gba";
}

void TrimEngine::UpdateErrors() {
  Window.SetLabel(&LabelTexts::Label3, "Errors: " + std::to_string(Totals.ErrorCount));
}

void TrimEngine::Refuse(const std::string &line) {
  Window.AddLog(line);
  ++Totals.ErrorCount;
  UpdateErrors();
  CloseSource();
  Job.Skip = true;
}

void TrimEngine::SkipEntry(const std::string &line) {
  Window.AddLog(line);
  ++Totals.SkipCount;
  Window.SetLabel(&LabelTexts::Label5, "Files skipped: " + std::to_string(Totals.SkipCount));
  CloseSource();
  Job.Skip = true;
}

void TrimEngine::CloseSource() {
  if (Job.Source)
    Job.Source.reset();
}

size_t TrimEngine::ReadImage(int64_t offset, void *destination, size_t count) {
  Stream &from = Job.InMemory ? static_cast<Stream &>(*Job.Buffer) : static_cast<Stream &>(*Job.Source);
  from.Seek(offset);
  return from.Read(destination, count);
}

void TrimEngine::Loadrom() {
  Job.InMemory = false;

  if (!Job.IsArchiveEntry && !FileExists(Job.SourcePath)) {
    Refuse("ERROR: File doesn't exist: " + FileNamePart(Job.SourcePath));
    return;
  }
  if (Job.IsArchiveEntry && (Archives == nullptr || !FileExists(Job.ArchivePath))) {
    Refuse("ERROR: File doesn't exist: " + FileNamePart(Job.ArchivePath));
    return;
  }

  if (Archives != nullptr) {
    if (Job.SourcePath.rfind("ZIP:", 0) == 0)
      Archives->SetCompressedStuff(Job, ArchiveKind::Zip);
    if (Job.SourcePath.rfind("RAR:", 0) == 0)
      Archives->SetCompressedStuff(Job, ArchiveKind::Rar);
    if (Job.SourcePath.rfind("7ZIP:", 0) == 0)
      Archives->SetCompressedStuff(Job, ArchiveKind::SevenZip);
  }
  if (Job.Skip)
    return;

  if (!Job.InMemory) {
    Job.Source = FileStream::Open(Job.SourcePath, FileMode::Read);
    Job.SourceLength = Job.Source->Size();
    Window.SetGaugeMaximum(&MainWindowState::SingleProgress, Job.SourceLength);
  } else {
    Job.SourceLength = Job.Buffer->Size();
    Window.SetGaugeMaximum(&MainWindowState::SingleProgress, 100);
  }

  const std::string name = FileNamePart(Job.EntryName);
  if (Job.SourceLength > LargestImage) {
    Refuse("ERROR: Incorrect File: " + name);
    return;
  }
  const auto length = static_cast<int32_t>(Job.SourceLength);
  if (Job.IsGba)
    LoadGba(length);
  else
    LoadDs(length);
  if (!Job.Skip)
    SavingsAndBufferFill();
}

void TrimEngine::LoadGba(int32_t length) {
  const std::string name = FileNamePart(Job.EntryName);
  if (length < MinimumImageLength) {
    Refuse("ERROR: Incorrect File: " + name);
    return;
  }
  if (Options().OnlyPatch) {
    Job.TrimmedLength = length;
    return;
  }

  std::array<uint8_t, 3> tail{};
  if (ReadImage(length - 3, tail.data(), tail.size()) != tail.size())
    throw FileError("Stream read error on \"" + Job.SourcePath + "\"");
  int filler = -1;
  if (tail[0] == 0xFF && tail[1] == 0xFF && tail[2] == 0xFF)
    filler = 0xFF;
  else if (tail[0] == 0x00 && tail[1] == 0x00 && tail[2] == 0x00)
    filler = 0x00;

  // K: the position just behind the last byte that differs from the filler (0 if all are
  // filler). Walked backwards a block at a time, which gives the same K as scanning a whole
  // copy of the image without holding one.
  int64_t k = length;
  if (filler >= 0) {
    std::vector<uint8_t> block(BlockSize);
    bool found = false;
    while (k > 0 && !found) {
      const auto size = static_cast<size_t>(std::min<int64_t>(k, static_cast<int64_t>(BlockSize)));
      if (ReadImage(k - static_cast<int64_t>(size), block.data(), size) != size)
        throw FileError("Stream read error on \"" + Job.SourcePath + "\"");
      size_t j = size;
      while (j > 0 && block[j - 1] == filler)
        --j;
      found = j > 0;
      k -= static_cast<int64_t>(size - j);
    }
  }
  Window.Pump();

  if (filler < 0) {
    SkipEntry("SKIP: File already trimmed: " + name);
  } else if (k > 1) {
    Job.TrimmedLength = static_cast<int32_t>(k);
  } else {
    SkipEntry("SKIP: Error while trimming: " + name);
  }
}

namespace {

// Header bytes that the DS rule looks at: the classic header and the DSi extension up to the
// second modcrypt area (0x22C + 4).
constexpr size_t DsHeaderBytes = 0x230;

uint32_t Le32(const uint8_t *header, size_t offset) {
  return static_cast<uint32_t>(header[offset]) | static_cast<uint32_t>(header[offset + 1]) << 8 |
         static_cast<uint32_t>(header[offset + 2]) << 16 | static_cast<uint32_t>(header[offset + 3]) << 24;
}

struct Region {
  int64_t Offset;
  int64_t Size;
  int64_t End() const { return Offset + Size; }
};

// (offset field, size field) of the regions every DS header declares: ARM9, ARM7, file name
// table, file allocation table, ARM9 and ARM7 overlay tables.
constexpr std::pair<size_t, size_t> ClassicRegions[] = {{0x20, 0x2C}, {0x30, 0x3C}, {0x40, 0x44},
                                                        {0x48, 0x4C}, {0x50, 0x54}, {0x58, 0x5C}};
// The regions a DSi header adds: ARM9i, ARM7i, NTR and TWL digest areas, sector and block hash
// tables, modcrypt areas 1 and 2.
constexpr std::pair<size_t, size_t> DsiRegions[] = {{0x1C0, 0x1CC}, {0x1D0, 0x1DC}, {0x1E0, 0x1E4}, {0x1E8, 0x1EC},
                                                    {0x1F0, 0x1F4}, {0x1F8, 0x1FC}, {0x220, 0x224}, {0x228, 0x22C}};

Region HeaderRegion(const uint8_t *header, std::pair<size_t, size_t> fields) {
  return {Le32(header, fields.first), Le32(header, fields.second)};
}

// Bytes of a banner by its version (the first 2 bytes of the banner block).
int64_t BannerLength(uint16_t version) {
  switch (version) {
  case 0x0002:
    return 0x940;
  case 0x0003:
    return 0xA40;
  case 0x0103:
    return 0x23C0;
  default:
    return 0x840;
  }
}

// True when every byte is 0x00 or 0xFF: rotating each byte by one bit changes any other value.
bool AllFiller(const uint8_t *bytes, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    const uint64_t rotated = ((word >> 1) & 0x7F7F7F7F7F7F7F7FULL) | ((word << 7) & 0x8080808080808080ULL);
    if (rotated != word)
      return false;
  }
  for (; i < count; ++i)
    if (bytes[i] != 0x00 && bytes[i] != 0xFF)
      return false;
  return true;
}

} // namespace

void TrimEngine::LoadDs(int32_t length) {
  const std::string name = FileNamePart(Job.EntryName);
  if (Job.SourceLength == BrickerLengths[0] || Job.SourceLength == BrickerLengths[1]) {
    Window.AddLog("WARNING: POSSIBLE BRICKER: " + name);
    Window.ShowMessage("POSSIBLE BRICKER DETECTED, CHECK LOG AND DO A THROUGH SCAN");
  }
  if (length < MinimumImageLength) {
    Refuse("ERROR: Incorrect File: " + name);
    return;
  }

  // Bytes of the header that lie beyond a short file read as zero.
  std::array<uint8_t, DsHeaderBytes> header{};
  ReadImage(0, header.data(), std::min<size_t>(header.size(), static_cast<size_t>(length)));
  const int64_t l = length;
  // The declared used size. A DSi image keeps its DSi area behind the size at 0x80: its used
  // size is the largest of that size, the size at 0x210 and the end of every DSi region.
  int64_t t = Le32(header.data(), static_cast<size_t>(RomSizeOffset));
  const bool dsi = (header[0x12] & 0x02) != 0;
  if (dsi) {
    Window.AddLog("INFO: DSi image: " + name);
    t = std::max<int64_t>(t, Le32(header.data(), 0x210));
    for (const auto &fields : DsiRegions) {
      const Region region = HeaderRegion(header.data(), fields);
      if (region.Size > 0)
        t = std::max(t, region.End());
    }
  }

  if (t > l || t == 0) {
    Refuse("ERROR: File size mismatch or previously ovevavazaed: " + name);
    return;
  }
  if (t < l && l < t + WifiBlockLength) {
    Refuse("ERROR: Previous trimming was wrong. Untrimmed source rom needed: " + name);
    return;
  }
  if (l == t) {
    SkipEntry("SKIP: File already trimmed (wifi status unknown): " + name);
    return;
  }

  // l >= t + 136: something will be cut. A region of the image that the header declares and
  // that reaches past the used size means the size field cannot be trusted.
  if (DeclaresDataBeyond(header.data(), dsi, t, l)) {
    Refuse("ERROR: Header declares data beyond its used size: " + name);
    return;
  }

  if (l > t + WifiBlockLength && l % Mebibyte != 0)
    Window.AddLog("WARNING: File was previously trimmed incorrectly (or rom is homebrew). Proceeding to fix: " + name);

  std::array<uint8_t, WifiBlockLength> block{};
  if (ReadImage(t, block.data(), block.size()) != block.size())
    throw FileError("Stream read error on \"" + Job.SourcePath + "\"");
  uint32_t sum = 0;
  for (uint8_t b : block)
    sum += b;
  Job.HasWifiBlock = sum != WifiSumAllFF && sum != 0;

  if (Job.HasWifiBlock && l == t + WifiBlockLength) {
    SkipEntry("SKIP: File already trimmed (WIFI data found): " + name);
    return;
  }
  if (!Job.HasWifiBlock && l == t + WifiBlockLength)
    Window.AddLog("WARNING: File was previously trimmed incorrectly. Proceeding to fix: " + name);

  const int64_t cut = Job.HasWifiBlock ? t + WifiBlockLength : t;
  if (Options().VerifyFiller && !TailIsFiller(cut, l)) {
    Refuse("ERROR: Data found after the used size: " + name);
    return;
  }

  if (Job.HasWifiBlock) {
    Window.AddLog("INFO: Wifi game: " + name);
    ++Totals.WifiGameCount;
    Window.SetLabel(&LabelTexts::Label4, "Wifi games: " + std::to_string(Totals.WifiGameCount));
  }
  Job.TrimmedLength = static_cast<int32_t>(cut);
}

bool TrimEngine::DeclaresDataBeyond(const uint8_t *header, bool dsi, int64_t usedSize, int64_t length) {
  // A region counts when some of its bytes lie in the file behind the used size.
  const auto beyond = [&](const Region &region) {
    return region.Size > 0 && region.Offset < length && region.End() > usedSize;
  };
  for (const auto &fields : ClassicRegions)
    if (beyond(HeaderRegion(header, fields)))
      return true;
  if (dsi)
    for (const auto &fields : DsiRegions)
      if (beyond(HeaderRegion(header, fields)))
        return true;
  const int64_t banner = Le32(header, 0x68);
  if (banner != 0 && banner + 2 <= length) {
    std::array<uint8_t, 2> version{};
    ReadImage(banner, version.data(), version.size());
    if (beyond({banner, BannerLength(static_cast<uint16_t>(version[0] | version[1] << 8))}))
      return true;
  }
  return false;
}

bool TrimEngine::TailIsFiller(int64_t from, int64_t to) {
  // Large blocks: this reads everything the cut removes, up to hundreds of megabytes.
  constexpr size_t VerifyBlock = 1 << 20;
  std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(to - from, VerifyBlock)));
  for (int64_t position = from; position < to;) {
    const auto size = static_cast<size_t>(std::min<int64_t>(to - position, VerifyBlock));
    if (ReadImage(position, block.data(), size) != size)
      throw FileError("Stream read error on \"" + Job.SourcePath + "\"");
    if (!AllFiller(block.data(), size))
      return false;
    position += static_cast<int64_t>(size);
    Window.Pump();
  }
  return true;
}

void TrimEngine::ShowSavings() {
  Window.SetLabel(&LabelTexts::LabelSavings, "Total Savings: " + FormatFixed2(Totals.TotalSaved, Mebibyte) + " MB");
}

void TrimEngine::SavingsAndBufferFill() {
  Job.EntrySaving = Job.SourceLength - Job.TrimmedLength;
  Totals.TotalSaved += Job.EntrySaving;
  ShowSavings();

  // Nothing is copied here. Overwrite mode shortens the file in place and a dry run writes
  // nothing, so the source closes now; the other modes copy straight from the source in the
  // write-out, so it stays open until then (a ZIP entry is in Buffer already).
  Window.SetGauge(&MainWindowState::SingleProgress, Window.State.SingleProgress.Maximum);
  if ((Options().ModeOverwrite || Options().DryRun) && !Job.InMemory)
    CloseSource();
}

void TrimEngine::FillBufferFromSource() {
  auto &single = Window.State.SingleProgress;
  std::vector<uint8_t> block(BlockSize);
  const int64_t wanted = Job.TrimmedLength;
  Job.Buffer->SetSize(0);
  Job.Buffer->Reserve(wanted);
  Job.Buffer->Seek(0);
  Job.Source->Seek(0);
  Window.State.SingleProgress = Gauge{wanted, 0};
  int64_t copied = 0;
  while (copied < wanted) {
    const auto size = static_cast<size_t>(std::min<int64_t>(wanted - copied, static_cast<int64_t>(BlockSize)));
    const size_t got = Job.Source->Read(block.data(), size);
    Job.Buffer->Write(block.data(), got);
    copied += static_cast<int64_t>(got);
    Window.SetGauge(&MainWindowState::SingleProgress,
                    got == BlockSize ? single.Position + static_cast<int64_t>(BlockSize) : single.Maximum);
    Window.Pump();
    if (got < size)
      break;
  }
  CloseSource();
  Job.InMemory = true;
  if (copied != wanted) {
    MemcopyFailed();
    Job.Buffer->SetSize(0);
  }
}

void TrimEngine::MemcopyFailed() {
  Window.AddLog("Error: Memcopy failed: " + Job.EntryName);
  ++Totals.ErrorCount;
  Window.SetLabel(&LabelTexts::Label3, "Errors: " + std::to_string(Totals.ErrorCount));
  Job.Skip = true;
}

void TrimEngine::SetOutputFile() {
  Job.Skip = false;
  const std::string target = Job.OutputFolder + BareName(Job.EntryName);
  Window.AddLog(Job.EntryName + ": " + std::to_string(Job.EntrySaving));

  const MainOptions &options = Options();
  // A dry run makes the same decisions from what is on disk and opens nothing.
  const bool dry = options.DryRun;
  const auto refuse = [&](const std::string &line) {
    Window.AddLog(line);
    ++Totals.ErrorCount;
    UpdateErrors();
    CloseSource();
    Job.Skip = true;
  };
  if (options.ModeOverwrite) {
    if (!dry)
      Job.Output = FileStream::Open(target, Job.InMemory ? FileMode::Create : FileMode::ReadWrite);
  } else if (options.ModeBackup) {
    if (!Job.InMemory) {
      // Never replaces: an existing ".bak" (an earlier backup) makes the entry fail instead.
      // The open source follows its file to the new name.
      const bool renamed = dry ? !FileExists(target + ".bak") && !DirectoryExists(target + ".bak")
                               : RenameNoReplace(target, target + ".bak").Ok;
      if (!renamed)
        return refuse("Error: File is Read-Only: " + Job.EntryName);
    }
    if (!dry)
      Job.Output = FileStream::Open(target, FileMode::Create);
  } else {
    if (options.notoverwrite && FileExists(target))
      return refuse("Error: file-exists in the new output folder. Skipping this rom");
    if (!dry) {
      // Creating the output empties it; when it is the source itself (the output folder is
      // the source's own), the kept bytes go to memory first.
      if (Job.Source && Job.Source->IsSameFileAs(target)) {
        FillBufferFromSource();
        if (Job.Skip)
          return;
      }
      Job.Output = FileStream::Open(target, FileMode::Create);
    }
  }
  Job.Placed = true;
}

void TrimEngine::WriteOut() {
  Window.State.SingleProgress = Gauge{Job.TrimmedLength, 0};
  Window.Changed(StateChange::Gauges);
  FileStream &output = *Job.Output;
  const bool patch = Job.IsGba && Options().SramP;
  const auto log = [this](const std::string &line) { Window.AddLog(line); };

  output.SetSize(Job.TrimmedLength);
  const bool copied = Job.Source ? CopyFromSource(output) : CopyFromBuffer(output);
  CloseSource();
  if (!copied) {
    // The source ended early (it changed since the analysis): drop the partial output and
    // give a backup its name back.
    const std::string target = output.Path();
    Job.Output.reset();
    ::unlink(target.c_str());
    if (Options().ModeBackup)
      RenameNoReplace(target + ".bak", target);
    MemcopyFailed();
    return;
  }
  if (patch)
    SRAMPatch(output, log);
  output.Close();
  Job.Output.reset();
}

bool TrimEngine::CopyFromBuffer(FileStream &output) {
  if (Options().ModeOverwrite && !Job.InMemory)
    return true; // the file was cut in place
  std::vector<uint8_t> block(BlockSize);
  output.Seek(0);
  Job.Buffer->Seek(0);
  int64_t written = 0;
  while (written < Job.TrimmedLength) {
    const auto size =
        static_cast<size_t>(std::min<int64_t>(Job.TrimmedLength - written, static_cast<int64_t>(BlockSize)));
    Job.Buffer->ReadExact(block.data(), size);
    output.Write(block.data(), size);
    written += static_cast<int64_t>(size);
    Window.SetGauge(&MainWindowState::SingleProgress,
                    size == BlockSize ? Window.State.SingleProgress.Position + static_cast<int64_t>(BlockSize)
                                      : Window.State.SingleProgress.Maximum);
    Window.Pump();
  }
  return true;
}

bool TrimEngine::CopyFromSource(FileStream &output) {
  // Larger steps than the block of the in-memory copy: the kernel copies file to file, and
  // the gauge and the message pump still move every step.
  constexpr int64_t Step = 1 << 20;
  output.Seek(0);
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

void TrimEngine::DryRunPatch() {
  if (!Job.IsGba || !Options().SramP)
    return;
  // The patcher works on a copy of the output image in memory, so it logs what it would do.
  MemoryStream image;
  if (Job.InMemory) {
    image.Write(Job.Buffer->Data(), static_cast<size_t>(Job.TrimmedLength));
  } else {
    auto source = FileStream::Open(Job.SourcePath, FileMode::Read);
    image.SetSize(Job.TrimmedLength);
    source->ReadExact(image.Data(), static_cast<size_t>(Job.TrimmedLength));
  }
  SRAMPatch(image, [this](const std::string &line) { Window.AddLog(line); });
}

void TrimEngine::GetRenameFilename() {
  const MainOptions &options = Options();
  if (options.ModeOverwrite || options.ModeBackup)
    Job.OutputPath = Job.OutputFolder + BareName(Job.EntryName);
  else if (options.ModeFolder)
    Job.OutputPath = options.Edit1 + BareName(Job.EntryName);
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
  const bool ok = Options().DryRun ? !FileExists(target) && !DirectoryExists(target) : RenameNoReplace(path, target).Ok;
  if (ok)
    Window.AddLog("Rename succesful: " + name + " -> " + renamed);
  else
    Window.AddLog("Rename FAILED: " + name + " -> " + renamed);
}

void TrimEngine::FlatButton4Click() {
  auto &edit = Window.State.Options.Edit1;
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
  Window.Changed(StateChange::Options);
}

void TrimEngine::ModeFolderClick() {
  if (Window.State.Options.Edit1.empty())
    FlatButton4Click();
}

} // namespace snipwell
