// The 7z header check: archives that real writers make pass it, and headers that declare far
// more than they hold (libarchive 3.6 would allocate and fill tables of that many items) are
// refused before libarchive reads them, with the reason.
#include "archives/SevenZipHeader.h"
#include "archives/ArchiveCursor.h"
#include "archives/ArchiveFixtures.h"
#include "archives/Crc32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace snipwell {
namespace {

using test::Bytes;

// A 7z NUMBER: the count of leading 1 bits of the first byte is the count of bytes that follow.
Bytes Number(uint64_t value) {
  for (int extra = 0; extra < 8; ++extra) {
    if (value < (uint64_t{1} << (7 * (extra + 1)))) {
      Bytes out{static_cast<uint8_t>((0xFF00 >> extra) & 0xFF)};
      out[0] |= static_cast<uint8_t>(value >> (8 * extra));
      for (int i = 0; i < extra; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
      return out;
    }
  }
  Bytes out{0xFF};
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes Le64(uint64_t v) {
  return Cat({Le32(static_cast<uint32_t>(v)), Le32(static_cast<uint32_t>(v >> 32))});
}

// A 7z archive: signature header, packed streams, then header. nextOffset overrides where the
// start header says the header is.
Bytes SevenZipFile(const Bytes &packed, const Bytes &header, std::optional<uint64_t> nextOffset = {}) {
  const Bytes start =
      Cat({Le64(nextOffset.value_or(packed.size())), Le64(header.size()), Le32(Crc32(header.data(), header.size()))});
  return Cat(
      {{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4}, Le32(Crc32(start.data(), start.size())), start, packed, header});
}

// Property IDs (the 7z format description).
constexpr uint8_t kEnd = 0, kHeader = 1, kMainStreamsInfo = 4, kFilesInfo = 5, kPackInfo = 6, kUnPackInfo = 7,
                  kSubStreamsInfo = 8, kSize = 9, kCRC = 0x0A, kFolder = 0x0B, kCodersUnPackSize = 0x0C,
                  kNumUnPackStream = 0x0D, kEncodedHeader = 0x17;

// Streams of one packed stream of packedSize bytes and the folders given (each "one coder of
// no properties", unpacking to 1 byte), with substreams when given.
Bytes Streams(uint64_t packedSize, uint64_t folders, const std::vector<uint64_t> &substreams = {}) {
  Bytes s = Cat({{kPackInfo}, Number(0), Number(1), {kSize}, Number(packedSize), {kEnd}});
  s = Cat({s, {kUnPackInfo, kFolder}, Number(folders), {0}});
  for (uint64_t i = 0; i < std::min<uint64_t>(folders, 4); ++i)
    s = Cat({s, {0x01, 0x00}}); // one coder: flags with an id of no bytes (copy)
  if (folders <= 4) {
    s = Cat({s, {kCodersUnPackSize}});
    for (uint64_t i = 0; i < folders; ++i)
      s = Cat({s, Number(1)});
    s = Cat({s, {kEnd}});
  }
  if (!substreams.empty()) {
    s = Cat({s, {kSubStreamsInfo, kNumUnPackStream}});
    for (uint64_t n : substreams)
      s = Cat({s, Number(n)});
    s = Cat({s, {kEnd}});
  }
  return Cat({s, {kEnd}});
}

// A raw LZMA stream of data and its 5 bytes of properties, through libarchive's ".lzma" writer
// (13 bytes of properties and size, then the raw stream that a 7z LZMA coder holds).
Bytes Lzma(const Bytes &data, Bytes &properties) {
  struct Free {
    void operator()(archive *a) const { archive_write_free(a); }
  };
  std::unique_ptr<archive, Free> writer(archive_write_new());
  std::vector<uint8_t> out(data.size() + 4096);
  size_t used = 0;
  EXPECT_EQ(archive_write_set_format_raw(writer.get()), ARCHIVE_OK);
  EXPECT_EQ(archive_write_add_filter_lzma(writer.get()), ARCHIVE_OK);
  EXPECT_EQ(archive_write_open_memory(writer.get(), out.data(), out.size(), &used), ARCHIVE_OK);
  std::unique_ptr<archive_entry, void (*)(archive_entry *)> entry(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname(entry.get(), "h");
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
  EXPECT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK);
  EXPECT_EQ(archive_write_data(writer.get(), data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
  EXPECT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
  properties.assign(out.begin(), out.begin() + 5);
  return Bytes(out.begin() + 13, out.begin() + static_cast<std::ptrdiff_t>(used));
}

// A 7z whose header is packed (coder id and properties) and unpacks to header; declared
// overrides the unpacked size the packed header's streams declare.
Bytes EncodedHeaderFile(const Bytes &header, bool lzma, std::optional<uint64_t> declared = {}) {
  Bytes properties;
  const Bytes packed = lzma ? Lzma(header, properties) : header;
  const Bytes coder = lzma ? Cat({{0x23, 0x03, 0x01, 0x01, 0x05}, properties}) : Bytes{0x01, 0x00};
  const Bytes streams = Cat({{kEncodedHeader, kPackInfo},
                             Number(0),
                             Number(1),
                             {kSize},
                             Number(packed.size()),
                             {kEnd},
                             {kUnPackInfo, kFolder},
                             Number(1),
                             {0},
                             Number(1),
                             coder,
                             {kCodersUnPackSize},
                             Number(declared.value_or(header.size())),
                             {kCRC, 1},
                             Le32(Crc32(header.data(), header.size())),
                             {kEnd},
                             {kEnd}});
  return SevenZipFile(packed, streams);
}

const uint64_t Huge = 100000000;
const std::string Declares = "its header declares ";

struct HostileCase {
  const char *Name;
  std::function<Bytes()> Make;
  std::string Reason; // what the refusal starts with
};

const HostileCase HostileCases[] = {
    {"ManyFolders",
     [] {
       return SevenZipFile({0}, Cat({{kHeader, kMainStreamsInfo}, Streams(1, Huge), {kEnd}}));
     },
     Declares + std::to_string(Huge) + " folders in "},
    {"ManyStreamsInAFolder",
     [] {
       return SevenZipFile({0}, Cat({{kHeader, kMainStreamsInfo}, Streams(1, 1, {Huge}), {kEnd}}));
     },
     Declares + std::to_string(Huge) + " streams in a folder in "},
    // Each folder's count fits in what follows it (a property of 60 bytes pads the header),
    // their sum does not fit in the header.
    {"ManyStreamsAcrossFolders",
     [] {
       return SevenZipFile({0}, Cat({{kHeader, kMainStreamsInfo},
                                     Streams(1, 4, {40, 40, 40, 40}),
                                     {kFilesInfo},
                                     Number(0),
                                     {0x19},
                                     Number(60),
                                     Bytes(60, 0),
                                     {kEnd, kEnd}}));
     },
     Declares + "120 streams in "},
    {"ManyEntries",
     [] {
       return SevenZipFile({}, Cat({{kHeader, kFilesInfo}, Number(Huge), {kEnd, kEnd}}));
     },
     Declares + std::to_string(Huge) + " entries in "},
    {"ManyPackedStreams",
     [] {
       return SevenZipFile({0}, Cat({{kHeader, kMainStreamsInfo, kPackInfo}, Number(0), Number(Huge), {kEnd}}));
     },
     Declares + std::to_string(Huge) + " packed streams in "},
    {"ManyCoders",
     [] {
       return SevenZipFile(
           {0},
           Cat({{kHeader, kMainStreamsInfo, kUnPackInfo, kFolder}, Number(1), {0}, Number(1000), Bytes(40, 0x01)}));
     },
     Declares + "1000 coders in "},
    {"HugeProperty",
     [] {
       return SevenZipFile({}, Cat({{kHeader, kFilesInfo}, Number(1), {0x11}, Number(uint64_t{1} << 40), {0, 0}}));
     },
     Declares + std::to_string(uint64_t{1} << 40) + " bytes of entry properties in "},
    {"PackedStreamBeyondTheEnd",
     [] {
       return SevenZipFile({0}, Cat({{kHeader, kMainStreamsInfo}, Streams(uint64_t{1} << 40, 1), {kEnd}}));
     },
     "its packed streams lie beyond the end of the archive"},
    {"HeaderBeyondTheEnd",
     [] {
       return SevenZipFile({}, {kHeader, kEnd}, uint64_t{1} << 30);
     },
     "the archive ends before its header: it is cut short"},
    {"HeaderChecksumWrong",
     [] {
       Bytes file = SevenZipFile({}, {kHeader, kEnd});
       file.back() ^= 0xFF;
       return file;
     },
     "its header is damaged (CRC)"},
    {"StartHeaderChecksumWrong",
     [] {
       Bytes file = SevenZipFile({}, {kHeader, kEnd});
       file[12] ^= 0x01;
       return file;
     },
     "its start header is damaged (CRC)"},
    {"CopiedHeaderHidingManyFolders",
     [] {
       return EncodedHeaderFile(Cat({{kHeader, kMainStreamsInfo}, Streams(1, Huge), {kEnd}}), false);
     },
     Declares + std::to_string(Huge) + " folders in "},
    {"LzmaHeaderHidingManyStreams",
     [] {
       return EncodedHeaderFile(Cat({{kHeader, kMainStreamsInfo}, Streams(1, 1, {Huge}), {kEnd}}), true);
     },
     Declares + std::to_string(Huge) + " streams in a folder in "},
    {"LzmaHeaderShorterThanDeclared",
     [] {
       return EncodedHeaderFile(Cat({{kHeader, kFilesInfo}, Number(0), {kEnd, kEnd}}), true, 4000);
     },
     "its compressed header is damaged or cut short"},
    {"PackedHeaderDeclaredHuge",
     [] {
       return EncodedHeaderFile(Cat({{kHeader, kEnd}}), true, uint64_t{1} << 40);
     },
     "its header is larger than 64 MiB"},
    // A few kilobytes of LZMA that unpack to a header of 1,200,000 folders, each described in
    // full: the counts fit the header, but not the ceiling on items.
    {"LzmaHeaderOfMoreFoldersThanAllowed",
     [] {
       constexpr uint64_t Folders = 1200000;
       Bytes header = Cat({{kHeader, kMainStreamsInfo, kPackInfo},
                           Number(0),
                           Number(1),
                           {kSize},
                           Number(1),
                           {kEnd},
                           {kUnPackInfo, kFolder},
                           Number(Folders),
                           {0}});
       for (uint64_t i = 0; i < Folders; ++i)
         header.insert(header.end(), {0x01, 0x00});
       header.push_back(kCodersUnPackSize);
       header.insert(header.end(), Folders, 0x01);
       header.insert(header.end(), {kEnd, kEnd, kEnd});
       Bytes file = EncodedHeaderFile(header, true);
       EXPECT_LT(file.size(), 20000u);
       return file;
     },
     Declares + "1200000 folders, more than the 1000000 allowed"},
    {"NoSignature", [] { return Bytes(200, 'x'); }, "not a 7z archive"},
};

class SevenZipHeaderHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(SevenZipHeaderHostile, IsRefusedBeforeLibarchiveReadsIt) {
  const HostileCase &c = GetParam();
  test::TempDir dir;
  const std::string path = dir.Write("x.7z", c.Make());
  const std::string problem = SevenZipHeaderProblem({path});
  EXPECT_EQ(problem.rfind(c.Reason, 0), 0u) << problem;
  // The listing gives the same reason and lists nothing.
  Utf8Scope utf8;
  const ArchiveListing listing = ListArchive(path, ArchiveFormat::SevenZip);
  EXPECT_EQ(listing.Problem, problem);
  EXPECT_TRUE(listing.Names.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SevenZipHeaderHostile, ::testing::ValuesIn(HostileCases),
                         [](const ::testing::TestParamInfo<HostileCase> &info) {
                           return std::string(info.param.Name);
                         });

// What each writer makes passes, and lists whole.
TEST(SevenZipHeader, ArchivesOfRealWritersPass) {
  test::TempDir dir;
  const std::vector<test::ArchiveItem> items = {
      {"a.nds", test::Pattern(70000, 1)}, {"Sub/b.gba", test::Pattern(5000, 2)}, {"empty.nds", {}}};
  std::vector<std::string> archives;
  for (const char *method : {"store", "deflate", "bzip2", "lzma1", "lzma2", "ppmd"}) {
    archives.push_back(dir / (std::string("lib-") + method + ".7z"));
    test::WriteArchive(archives.back(), test::Format::SevenZip, items, std::string("7zip:compression=") + method);
  }
  archives.push_back(dir / "lib-empty.7z");
  test::WriteArchive(archives.back(), test::Format::SevenZip, {});

  if (std::system("command -v 7zz >/dev/null 2>&1") != 0)
    FAIL() << "7zz is needed to make 7z archives as 7-Zip does (scripts/install-deps.sh installs 7zip)";
  for (const auto &item : items)
    dir.Write("src/" + item.Name, item.Data);
  const struct {
    const char *Name;
    const char *Switches;
  } sevenZip[] = {
      {"default", ""},      {"header-plain", "-mhc=off"}, {"non-solid", "-ms=off"},      {"ppmd", "-m0=PPMd"},
      {"bcj2", "-mf=BCJ2"}, {"stored", "-mx0"},           {"encrypted-data", "-psecret"}};
  for (const auto &s : sevenZip) {
    archives.push_back(dir / (std::string("7zz-") + s.Name + ".7z"));
    const std::string command = "cd '" + dir / "src" + "' && 7zz a -bso0 -bsp0 " + s.Switches + " '" + archives.back() +
                                "' a.nds Sub empty.nds";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  for (const std::string &archive : archives) {
    EXPECT_EQ(SevenZipHeaderProblem({archive}), "") << archive;
    Utf8Scope utf8;
    const ArchiveListing listing = ListArchive(archive, ArchiveFormat::SevenZip);
    EXPECT_EQ(listing.Problem, "") << archive;
    std::vector<std::string> files;
    for (const std::string &name : listing.Names)
      if (name != "Sub/")
        files.push_back(name);
    std::sort(files.begin(), files.end());
    const bool empty = archive.ends_with("lib-empty.7z");
    EXPECT_EQ(files, empty ? std::vector<std::string>{} : (std::vector<std::string>{"Sub/b.gba", "a.nds", "empty.nds"}))
        << archive;
  }
}

// A set is checked as the one file its parts make: a header in the last part, and packed data
// across all of them, are within it.
TEST(SevenZipHeader, TheSetsPartsAreCheckedAsOneFile) {
  test::TempDir dir;
  test::WriteArchive(dir / "whole.7z", test::Format::SevenZip,
                     {{"a.nds", test::Pattern(9000, 1)}, {"b.nds", test::Pattern(9000, 2)}}, "7zip:compression=store");
  const std::vector<std::string> parts = test::WriteParts(dir / "set.7z", test::ReadAll(dir / "whole.7z"), 4000);
  ASSERT_GE(parts.size(), 4u);
  EXPECT_EQ(SevenZipHeaderProblem(parts), "");
  EXPECT_EQ(SevenZipHeaderProblem({parts[0]}),
            "the archive ends before its header: its later parts (.002 ...) are missing");
  EXPECT_EQ(SevenZipHeaderProblem({parts.begin(), parts.end() - 1}),
            "the archive ends before its header: it is cut short");
}

} // namespace
} // namespace snipwell
