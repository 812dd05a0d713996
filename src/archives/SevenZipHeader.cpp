// The 7z header check: the signature header, the packed header's streams, the header itself
// (unpacked with liblzma when it is compressed), each count against the bytes that remain.
// Layout, property IDs and the NUMBER encoding as in the 7z format description (7zFormat.txt).
#include "archives/SevenZipHeader.h"

#include "archives/ArchiveVolumes.h"
#include "archives/Crc32.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <lzma.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace snipwell {

namespace {

using Bytes = std::vector<uint8_t>;

// Why the walk stopped: the header declares what it cannot hold.
struct Refusal {
  std::string Reason;
};

[[noreturn]] void Refuse(std::string reason) {
  throw Refusal{std::move(reason)};
}

// The archive's files read as one: the parts of a set follow each other.
class PartsReader {
public:
  explicit PartsReader(const std::vector<std::string> &paths) {
    for (const std::string &path : paths) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
          ::close(fd);
        opened_ = false;
        return;
      }
      parts_.push_back({fd, total_, static_cast<uint64_t>(st.st_size)});
      total_ += static_cast<uint64_t>(st.st_size);
    }
  }
  ~PartsReader() {
    for (const Part &part : parts_)
      ::close(part.Fd);
  }
  PartsReader(const PartsReader &) = delete;
  PartsReader &operator=(const PartsReader &) = delete;

  bool Opened() const { return opened_; }
  uint64_t Size() const { return total_; }

  // size bytes from offset (which the caller keeps within Size()); false when they cannot all
  // be read.
  bool Read(uint64_t offset, uint8_t *into, size_t size) const {
    for (const Part &part : parts_) {
      if (size == 0)
        break;
      if (offset >= part.Start + part.Size)
        continue;
      const uint64_t within = offset - part.Start;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(size, part.Size - within));
      size_t got = 0;
      while (got < take) {
        const ssize_t n = ::pread(part.Fd, into + got, take - got, static_cast<off_t>(within + got));
        if (n <= 0)
          return false;
        got += static_cast<size_t>(n);
      }
      into += take;
      offset += take;
      size -= take;
    }
    return size == 0;
  }

private:
  struct Part {
    int Fd;
    uint64_t Start, Size;
  };
  std::vector<Part> parts_;
  uint64_t total_ = 0;
  bool opened_ = true;
};

// Property IDs of the 7z header.
enum : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnPackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCRC = 0x0A,
  kFolder = 0x0B,
  kCodersUnPackSize = 0x0C,
  kNumUnPackStream = 0x0D,
  kEncodedHeader = 0x17,
};

// Coder IDs the header may be packed with that the check unpacks; AES marks an encrypted header.
constexpr uint64_t CopyCoder = 0x00, Lzma2Coder = 0x21, LzmaCoder = 0x030101, AesCoder = 0x06F10701;

// Coders and streams of one folder: 7-Zip makes at most four coders, each of one or a few
// streams; libarchive takes at most four coders.
constexpr uint64_t MaxCoders = 64, MaxCoderStreams = 64;

struct Coder {
  uint64_t Id = 0;
  Bytes Properties;
  uint64_t InStreams = 1, OutStreams = 1;
};

struct Folder {
  std::vector<Coder> Coders;
  uint64_t OutStreams = 0;
  std::vector<uint64_t> UnpackSizes; // one for each out stream
  bool HasCrc = false;
  uint32_t Crc = 0;
};

// What the walk keeps of a StreamsInfo: the first folder in full (the packed header's own),
// of the others only what later fields depend on, so that the check's memory stays a small
// multiple of the header's size.
struct StreamsInfo {
  uint64_t PackPos = 0;
  uint64_t PackStreams = 0;
  uint64_t FirstPackSize = 0;
  Folder First;
  std::vector<uint16_t> OutStreams; // each folder's (at most MaxCoders × MaxCoderStreams)
  std::vector<bool> FolderCrc;      // each folder's unpacked data has a CRC
};

// A walk over header bytes that never reads past their end.
class HeaderWalk {
public:
  HeaderWalk(const uint8_t *data, size_t size) : at_(data), end_(data + size), size_(size) {}

  size_t Remaining() const { return static_cast<size_t>(end_ - at_); }
  size_t Size() const { return size_; }

  uint8_t Byte() {
    if (at_ == end_)
      Refuse("its header ends early");
    return *at_++;
  }
  void Expect(uint8_t id, const char *what) {
    if (Byte() != id)
      Refuse(std::string("its header is damaged (") + what + " expected)");
  }
  // A NUMBER: the leading 1 bits of the first byte tell how many bytes follow.
  uint64_t Number() {
    const uint8_t first = Byte();
    uint8_t mask = 0x80;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        const uint64_t high = first & (mask - 1u);
        return value | (high << (8 * i));
      }
      value |= static_cast<uint64_t>(Byte()) << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  // A count of items that each take at least one byte of what follows; items (folders,
  // streams, entries) also within SevenZipMaxItems, bytes only within what follows.
  uint64_t Count(const char *what, bool items = true) {
    const uint64_t count = Number();
    if (count > Remaining())
      Refuse("its header declares " + std::to_string(count) + " " + what + " in " + std::to_string(Remaining()) +
             " bytes");
    if (items && count > SevenZipMaxItems)
      Refuse("its header declares " + std::to_string(count) + " " + what + ", more than the " +
             std::to_string(SevenZipMaxItems) + " allowed");
    return count;
  }
  void Skip(uint64_t count) {
    if (count > Remaining())
      Refuse("its header ends early");
    at_ += count;
  }
  const uint8_t *Here() const { return at_; }

private:
  const uint8_t *at_;
  const uint8_t *end_;
  size_t size_;
};

// Digests of count items: an all-defined byte, else a bit for each, then a CRC for each defined.
std::vector<std::pair<bool, uint32_t>> ReadDigests(HeaderWalk &walk, uint64_t count) {
  if (count > static_cast<uint64_t>(walk.Remaining()) * 8)
    Refuse("its header declares more checksums than it holds");
  std::vector<bool> defined(count, true);
  if (walk.Byte() == 0) {
    uint8_t bits = 0;
    for (uint64_t i = 0; i < count; ++i) {
      if (i % 8 == 0)
        bits = walk.Byte();
      defined[i] = (bits & (0x80 >> (i % 8))) != 0;
    }
  }
  std::vector<std::pair<bool, uint32_t>> digests(count, {false, 0});
  for (uint64_t i = 0; i < count; ++i) {
    if (!defined[i])
      continue;
    uint32_t crc = 0;
    for (int b = 0; b < 4; ++b)
      crc |= static_cast<uint32_t>(walk.Byte()) << (8 * b);
    digests[i] = {true, crc};
  }
  return digests;
}

Folder ReadFolder(HeaderWalk &walk) {
  Folder folder;
  const uint64_t coders = walk.Count("coders");
  if (coders == 0 || coders > MaxCoders)
    Refuse("its header declares a folder of " + std::to_string(coders) + " coders");
  uint64_t inStreams = 0;
  for (uint64_t c = 0; c < coders; ++c) {
    Coder coder;
    const uint8_t flags = walk.Byte();
    if ((flags & 0x80) != 0)
      Refuse("its header names alternative coders");
    for (int i = 0; i < (flags & 0x0F); ++i)
      coder.Id = coder.Id << 8 | walk.Byte();
    if ((flags & 0x10) != 0) {
      coder.InStreams = walk.Number();
      coder.OutStreams = walk.Number();
      if (coder.InStreams > MaxCoderStreams || coder.OutStreams > MaxCoderStreams)
        Refuse("its header declares a coder of too many streams");
    }
    if ((flags & 0x20) != 0) {
      const uint64_t size = walk.Count("bytes of coder properties", false);
      coder.Properties.assign(walk.Here(), walk.Here() + size);
      walk.Skip(size);
    }
    inStreams += coder.InStreams;
    folder.OutStreams += coder.OutStreams;
    folder.Coders.push_back(std::move(coder));
  }
  if (folder.OutStreams == 0)
    Refuse("its header declares a folder without output");
  const uint64_t bindPairs = folder.OutStreams - 1;
  for (uint64_t i = 0; i < bindPairs; ++i) {
    walk.Number();
    walk.Number();
  }
  if (inStreams < bindPairs + 1)
    Refuse("its header declares a folder without packed input");
  const uint64_t packed = inStreams - bindPairs;
  if (packed > 1)
    for (uint64_t i = 0; i < packed; ++i)
      walk.Number();
  return folder;
}

// StreamsInfo: PackInfo, UnPackInfo, SubStreamsInfo (each optional, in that order), then kEnd.
// fileSpace: the bytes before the header, where the packed streams must lie.
StreamsInfo ReadStreamsInfo(HeaderWalk &walk, uint64_t fileSpace) {
  StreamsInfo info;
  uint8_t id = walk.Byte();
  if (id == kPackInfo) {
    info.PackPos = walk.Number();
    const uint64_t streams = info.PackStreams = walk.Count("packed streams");
    uint64_t end = info.PackPos;
    bool sized = streams == 0;
    while ((id = walk.Byte()) != kEnd) {
      if (id == kSize) {
        for (uint64_t i = 0; i < streams; ++i) {
          const uint64_t size = walk.Number();
          if (size > fileSpace || end > fileSpace - size)
            Refuse("its packed streams lie beyond the end of the archive");
          end += size;
          if (i == 0)
            info.FirstPackSize = size;
        }
        sized = true;
      } else if (id == kCRC) {
        ReadDigests(walk, streams);
      } else {
        Refuse("its header is damaged (an unknown packed-stream property)");
      }
    }
    if (!sized)
      Refuse("its header is damaged (packed sizes missing)");
    id = walk.Byte();
  }
  if (id == kUnPackInfo) {
    walk.Expect(kFolder, "folders");
    const uint64_t folders = walk.Count("folders");
    if (walk.Byte() != 0)
      Refuse("its header keeps its folders elsewhere, which cannot be read");
    for (uint64_t i = 0; i < folders; ++i) {
      Folder folder = ReadFolder(walk);
      info.OutStreams.push_back(static_cast<uint16_t>(folder.OutStreams));
      if (i == 0)
        info.First = std::move(folder);
    }
    info.FolderCrc.assign(folders, false);
    walk.Expect(kCodersUnPackSize, "unpacked sizes");
    for (size_t i = 0; i < info.OutStreams.size(); ++i)
      for (uint64_t s = 0; s < info.OutStreams[i]; ++s) {
        const uint64_t size = walk.Number();
        if (i == 0)
          info.First.UnpackSizes.push_back(size);
      }
    while ((id = walk.Byte()) != kEnd) {
      if (id != kCRC)
        Refuse("its header is damaged (an unknown folder property)");
      const auto digests = ReadDigests(walk, folders);
      for (size_t i = 0; i < digests.size(); ++i)
        info.FolderCrc[i] = digests[i].first;
      if (!digests.empty()) {
        info.First.HasCrc = digests[0].first;
        info.First.Crc = digests[0].second;
      }
    }
    id = walk.Byte();
  }
  if (id == kSubStreamsInfo) {
    std::vector<uint64_t> streams(info.OutStreams.size(), 1);
    uint64_t total = info.OutStreams.size();
    while ((id = walk.Byte()) != kEnd) {
      if (id == kNumUnPackStream) {
        total = 0;
        for (uint64_t &count : streams) {
          count = walk.Count("streams in a folder");
          total += count;
          // Each stream is an entry of the archive, which the header names.
          if (total > walk.Size() || total > SevenZipMaxItems)
            Refuse("its header declares " + std::to_string(total) + " streams in " + std::to_string(walk.Size()) +
                   " bytes");
        }
      } else if (id == kSize) {
        for (const uint64_t count : streams)
          for (uint64_t i = 1; i < count; ++i)
            walk.Number();
      } else if (id == kCRC) {
        uint64_t unknown = 0;
        for (size_t i = 0; i < streams.size(); ++i)
          unknown += streams[i] == 1 && info.FolderCrc[i] ? 0 : streams[i];
        ReadDigests(walk, unknown);
      } else {
        Refuse("its header is damaged (an unknown stream property)");
      }
    }
    id = walk.Byte();
  }
  if (id != kEnd)
    Refuse("its header is damaged (streams)");
  return info;
}

void ReadFilesInfo(HeaderWalk &walk) {
  // Each entry is named (two bytes at least) or at the very least flagged by a bit.
  const uint64_t files = walk.Number();
  if (files > walk.Size())
    Refuse("its header declares " + std::to_string(files) + " entries in " + std::to_string(walk.Size()) + " bytes");
  if (files > SevenZipMaxItems)
    Refuse("its header declares " + std::to_string(files) + " entries, more than the " +
           std::to_string(SevenZipMaxItems) + " allowed");
  while (walk.Byte() != kEnd)
    walk.Skip(walk.Count("bytes of entry properties", false));
}

void ReadHeader(HeaderWalk &walk, uint64_t fileSpace) {
  walk.Expect(kHeader, "the header");
  uint8_t id = walk.Byte();
  if (id == kArchiveProperties) {
    while (walk.Byte() != 0)
      walk.Skip(walk.Count("bytes of archive properties", false));
    id = walk.Byte();
  }
  if (id == kAdditionalStreamsInfo) {
    ReadStreamsInfo(walk, fileSpace);
    id = walk.Byte();
  }
  if (id == kMainStreamsInfo) {
    ReadStreamsInfo(walk, fileSpace);
    id = walk.Byte();
  }
  if (id == kFilesInfo) {
    ReadFilesInfo(walk);
    id = walk.Byte();
  }
  if (id != kEnd)
    Refuse("its header is damaged");
}

// liblzma, loaded on first use like libarchive (which depends on it, so it is there too).
struct LzmaApi {
  lzma_ret (*raw_decoder)(lzma_stream *, const lzma_filter *);
  lzma_ret (*code)(lzma_stream *, lzma_action);
  void (*end)(lzma_stream *);
};

const LzmaApi *Lzma() {
  static LzmaApi api{};
  static bool complete = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void *handle = ::dlopen("liblzma.so.5", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
      return;
    api.raw_decoder = reinterpret_cast<decltype(api.raw_decoder)>(::dlsym(handle, "lzma_raw_decoder"));
    api.code = reinterpret_cast<decltype(api.code)>(::dlsym(handle, "lzma_code"));
    api.end = reinterpret_cast<decltype(api.end)>(::dlsym(handle, "lzma_end"));
    complete = api.raw_decoder != nullptr && api.code != nullptr && api.end != nullptr;
  });
  return complete ? &api : nullptr;
}

// Unpacks a header packed with LZMA or LZMA2 into exactly unpackedSize bytes. The dictionary
// never needs to be larger than what is unpacked, whatever the properties declare.
Bytes Unlzma(const Coder &coder, const Bytes &packed, uint64_t unpackedSize) {
  const LzmaApi *lzma = Lzma();
  if (lzma == nullptr)
    Refuse("its header is compressed and liblzma is not available to check it");
  lzma_options_lzma options{};
  lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint64_t dictionary = 0;
  if (coder.Id == LzmaCoder) {
    if (coder.Properties.size() != 5 || coder.Properties[0] >= 9 * 5 * 5)
      Refuse("its header is damaged (LZMA properties)");
    const uint8_t d = coder.Properties[0];
    options.lc = d % 9;
    options.lp = (d / 9) % 5;
    options.pb = d / 45;
    for (int b = 0; b < 4; ++b)
      dictionary |= static_cast<uint64_t>(coder.Properties[1 + b]) << (8 * b);
    filters[0].id = LZMA_FILTER_LZMA1;
  } else {
    if (coder.Properties.size() != 1 || coder.Properties[0] > 40)
      Refuse("its header is damaged (LZMA2 properties)");
    const uint8_t p = coder.Properties[0];
    dictionary = p == 40 ? 0xFFFFFFFFu : (2u | (p & 1u)) << (p / 2 + 11);
    filters[0].id = LZMA_FILTER_LZMA2;
  }
  options.dict_size = static_cast<uint32_t>(
      std::clamp<uint64_t>(dictionary, LZMA_DICT_SIZE_MIN, std::max<uint64_t>(unpackedSize, LZMA_DICT_SIZE_MIN)));
  filters[0].options = &options;

  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma->raw_decoder(&stream, filters) != LZMA_OK)
    Refuse("its header is damaged (its compression cannot start)");
  struct End {
    const LzmaApi *Api;
    lzma_stream *Stream;
    ~End() { Api->end(Stream); }
  } end{lzma, &stream};
  Bytes unpacked;
  stream.next_in = packed.data();
  stream.avail_in = packed.size();
  // Grown as output arrives: memory follows what the data really holds, not what it declares.
  constexpr size_t Step = 1 << 20;
  while (unpacked.size() < unpackedSize) {
    const size_t before = unpacked.size();
    unpacked.resize(static_cast<size_t>(std::min<uint64_t>(unpackedSize, before + Step)));
    stream.next_out = unpacked.data() + before;
    stream.avail_out = unpacked.size() - before;
    const lzma_ret ret = lzma->code(&stream, LZMA_RUN);
    unpacked.resize(unpacked.size() - stream.avail_out);
    if (ret == LZMA_STREAM_END)
      break;
    if (ret != LZMA_OK || unpacked.size() == before)
      break;
  }
  if (unpacked.size() != unpackedSize)
    Refuse("its compressed header is damaged or cut short");
  return unpacked;
}

// The encoded header: its streams name one folder that unpacks to the real header.
Bytes UnpackHeader(const PartsReader &file, const StreamsInfo &info, uint64_t fileSpace) {
  constexpr uint64_t SignatureHeader = 32;
  if (info.OutStreams.size() != 1 || info.PackStreams == 0 || info.First.UnpackSizes.empty())
    Refuse("its header is damaged (the packed header's streams)");
  const Folder &folder = info.First;
  for (const Coder &coder : folder.Coders)
    if (coder.Id == AesCoder)
      return {}; // encrypted: libarchive says so itself, and reads no further
  if (folder.Coders.size() != 1 ||
      (folder.Coders[0].Id != CopyCoder && folder.Coders[0].Id != LzmaCoder && folder.Coders[0].Id != Lzma2Coder))
    Refuse("its header is packed with a method that is not accepted");
  const uint64_t packedSize = info.FirstPackSize;
  const uint64_t unpackedSize = folder.UnpackSizes.back();
  if (packedSize > SevenZipHeaderLimit || unpackedSize > SevenZipHeaderLimit)
    Refuse("its header is larger than " + std::to_string(SevenZipHeaderLimit >> 20) + " MiB");
  // ReadStreamsInfo made sure the packed streams lie within fileSpace.
  Bytes packed(static_cast<size_t>(packedSize));
  if (packedSize > fileSpace || info.PackPos > fileSpace - packedSize ||
      !file.Read(SignatureHeader + info.PackPos, packed.data(), packed.size()))
    Refuse("its packed header cannot be read");
  Bytes unpacked = folder.Coders[0].Id == CopyCoder ? packed : Unlzma(folder.Coders[0], packed, unpackedSize);
  if (unpacked.size() != unpackedSize)
    Refuse("its header is damaged (its size)");
  if (folder.HasCrc && Crc32(unpacked.data(), unpacked.size()) != folder.Crc)
    Refuse("its header is damaged (CRC)");
  return unpacked;
}

uint64_t LittleEndian(const uint8_t *b, int size) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i)
    v = v << 8 | b[i];
  return v;
}

// What a part looked like when it was checked: the same file, unchanged.
struct PartStamp {
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0, ModifiedNs = 0;
  bool operator==(const PartStamp &) const = default;
};

bool StampParts(const std::vector<std::string> &parts, std::vector<PartStamp> &stamps) {
  stamps.clear();
  for (const std::string &part : parts) {
    struct stat st {};
    if (::stat(part.c_str(), &st) != 0)
      return false;
    stamps.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
  }
  return true;
}

std::string CheckHeader(const std::vector<std::string> &parts);

} // namespace

std::string SevenZipHeaderProblem(const std::vector<std::string> &parts) {
  // A listing opens an archive twice and a run reopens it for an entry behind the last one: the
  // last verdict stands while the files are unchanged, so a header is unpacked once.
  struct Verdict {
    std::vector<std::string> Parts;
    std::vector<PartStamp> Stamps;
    std::string Problem;
  };
  static std::mutex mutex;
  static Verdict last;
  std::vector<PartStamp> stamps;
  const bool stamped = StampParts(parts, stamps);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (stamped && last.Parts == parts && last.Stamps == stamps)
      return last.Problem;
  }
  std::string problem = CheckHeader(parts);
  if (stamped) {
    const std::lock_guard<std::mutex> lock(mutex);
    last = {parts, std::move(stamps), problem};
  }
  return problem;
}

namespace {

std::string CheckHeader(const std::vector<std::string> &parts) {
  const PartsReader file(parts);
  if (!file.Opened())
    return {};
  // Signature header: signature, version, start header CRC, then the start header: next
  // header offset (from the end of these 32 bytes), size and CRC.
  constexpr uint64_t SignatureHeader = 32;
  uint8_t start[SignatureHeader];
  static const uint8_t Signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  if (file.Size() < SignatureHeader || !file.Read(0, start, sizeof start) ||
      std::memcmp(start, Signature, sizeof Signature) != 0)
    return "not a 7z archive";
  if (Crc32(start + 12, 20) != LittleEndian(start + 8, 4))
    return "its start header is damaged (CRC)";
  const uint64_t nextOffset = LittleEndian(start + 12, 8), nextSize = LittleEndian(start + 20, 8);
  const uint64_t nextCrc = LittleEndian(start + 28, 4);
  if (nextSize == 0)
    return {}; // an empty archive
  const uint64_t space = file.Size() - SignatureHeader;
  if (nextOffset > space || nextSize > space - nextOffset) {
    if (parts.size() == 1 && IsSevenZipPart(parts[0]))
      return "the archive ends before its header: its later parts (.002 ...) are missing";
    return "the archive ends before its header: it is cut short";
  }
  if (nextSize > SevenZipHeaderLimit)
    return "its header is larger than " + std::to_string(SevenZipHeaderLimit >> 20) + " MiB";
  Bytes header(static_cast<size_t>(nextSize));
  if (!file.Read(SignatureHeader + nextOffset, header.data(), header.size()))
    return "its header cannot be read";
  if (Crc32(header.data(), header.size()) != nextCrc)
    return "its header is damaged (CRC)";
  try {
    HeaderWalk walk(header.data(), header.size());
    if (header[0] == kEncodedHeader) {
      walk.Byte();
      const StreamsInfo info = ReadStreamsInfo(walk, nextOffset);
      const Bytes unpacked = UnpackHeader(file, info, nextOffset);
      if (unpacked.empty())
        return {};
      HeaderWalk inner(unpacked.data(), unpacked.size());
      ReadHeader(inner, nextOffset);
    } else {
      ReadHeader(walk, nextOffset);
    }
  } catch (const Refusal &refusal) {
    return refusal.Reason;
  }
  return {};
}

} // namespace

} // namespace snipwell
