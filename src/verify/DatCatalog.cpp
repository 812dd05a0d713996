// Looking images up in a DAT: size and CRC32 first, SHA-1 (or MD5) for the few that agree.
#include "verify/DatCatalog.h"

#include "verify/SharedLibraries.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace snipwell {

namespace {

// Blocks in which an image is read for its checksums.
constexpr size_t ReadBlock = 1 << 20;

// Reads length bytes of image from offset 0 in blocks, handing each to use.
template <typename Use> void ReadBlocks(Stream &image, int64_t length, const std::function<void()> &pump, Use &&use) {
  std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(length, ReadBlock)));
  image.Seek(0);
  for (int64_t done = 0; done < length;) {
    const auto size = static_cast<size_t>(std::min<int64_t>(length - done, ReadBlock));
    image.ReadExact(block.data(), size);
    use(block.data(), size);
    done += static_cast<int64_t>(size);
    if (pump)
      pump();
  }
}

} // namespace

DatCatalog::DatCatalog(DatFile dat) : dat_(std::move(dat)) {
  // Both hashing libraries now: one that is missing is told with the DAT, before any image.
  Zlib();
  Crypto();
  keys_.reserve(dat_.Entries.size());
  for (size_t i = 0; i < dat_.Entries.size(); ++i)
    keys_.push_back({dat_.Entries[i].Size, dat_.Entries[i].Crc, static_cast<uint32_t>(i)});
  std::sort(keys_.begin(), keys_.end());
  for (const Key &key : keys_)
    if (sizes_.empty() || sizes_.back() != key.Size)
      sizes_.push_back(key.Size);
  for (size_t i = 0; i + 1 < sizes_.size(); ++i) {
    const uint64_t gap = sizes_[i + 1] - sizes_[i];
    gapShift_.emplace_back(gap);
    gapCrcFF_.push_back(Crc32OfRepeated(0xFF, gap));
    gapCrc00_.push_back(Crc32OfRepeated(0x00, gap));
  }
}

std::unique_ptr<DatCatalog> DatCatalog::Load(const std::string &path) {
  DatFile dat = ReadDat(path);
  try {
    return std::make_unique<DatCatalog>(std::move(dat));
  } catch (const DatError &) {
    throw;
  } catch (const std::runtime_error &error) {
    throw DatError(error.what());
  }
}

uint32_t DatCatalog::GapCrc(size_t i, uint8_t byte) const {
  if (byte == 0xFF)
    return gapCrcFF_[i];
  if (byte == 0x00)
    return gapCrc00_[i];
  return Crc32OfRepeated(byte, sizes_[i + 1] - sizes_[i]);
}

void DatCatalog::Lookup(uint64_t size, uint32_t crc, int64_t padLength, uint8_t padByte,
                        std::vector<Candidate> &found) const {
  auto it = std::lower_bound(keys_.begin(), keys_.end(), Key{size, crc, 0});
  for (; it != keys_.end() && it->Size == size && it->Crc == crc; ++it)
    found.push_back({it->Entry, padLength, padByte});
}

std::optional<ReferenceMatch> DatCatalog::Find(Stream &image, int64_t length, const std::vector<uint8_t> &padBytes,
                                               const std::function<void()> &pump) const {
  if (length < 0)
    return std::nullopt;
  uint32_t crc = 0;
  ReadBlocks(image, length, pump, [&crc](const uint8_t *bytes, size_t count) { crc = Crc32(crc, bytes, count); });

  // Candidates as the image is, then for each fill padded to each larger size, smallest first.
  std::vector<Candidate> candidates;
  const auto size = static_cast<uint64_t>(length);
  Lookup(size, crc, 0, 0, candidates);
  const auto firstLarger = std::upper_bound(sizes_.begin(), sizes_.end(), size);
  for (const uint8_t fill : padBytes) {
    if (firstLarger == sizes_.end())
      break;
    auto i = static_cast<size_t>(firstLarger - sizes_.begin());
    uint32_t padded = Crc32Padded(crc, fill, sizes_[i] - size);
    for (;;) {
      Lookup(sizes_[i], padded, static_cast<int64_t>(sizes_[i] - size), fill, candidates);
      if (i + 1 == sizes_.size())
        break;
      padded = gapShift_[i].Combine(padded, GapCrc(i, fill));
      ++i;
    }
  }
  if (candidates.empty())
    return std::nullopt;

  // The data's digests, made once for all candidates and only of the kinds they have: SHA-1,
  // or MD5 where an entry has no SHA-1. Each candidate finishes a copy with its own padding.
  bool wantSha1 = false, wantMd5 = false;
  for (const Candidate &c : candidates) {
    const DatEntry &entry = dat_.Entries[c.Entry];
    wantSha1 = wantSha1 || entry.Sha1.has_value();
    wantMd5 = wantMd5 || (!entry.Sha1 && entry.Md5);
  }
  std::optional<Digest> sha1, md5;
  if (wantSha1)
    sha1.emplace(DigestKind::Sha1);
  if (wantMd5)
    md5.emplace(DigestKind::Md5);
  if (sha1 || md5)
    ReadBlocks(image, length, pump, [&](const uint8_t *bytes, size_t count) {
      if (sha1)
        sha1->Update(bytes, count);
      if (md5)
        md5->Update(bytes, count);
    });

  // Entries listed twice (one dump under several games) share the digest of their padding.
  std::map<std::tuple<bool, int64_t, uint8_t>, std::vector<uint8_t>> finished;
  const auto digestOf = [&](const Digest &data, bool isSha1, const Candidate &c) -> const std::vector<uint8_t> & {
    auto [it, added] = finished.try_emplace({isSha1, c.PadLength, c.PadByte});
    if (added) {
      Digest copy(data);
      for (int64_t left = c.PadLength; left > 0;) {
        const int64_t step = std::min<int64_t>(left, 64 << 20);
        copy.UpdateRepeated(c.PadByte, static_cast<uint64_t>(step));
        left -= step;
        if (pump)
          pump();
      }
      it->second = copy.Finish();
    }
    return it->second;
  };
  for (const Candidate &c : candidates) {
    const DatEntry &entry = dat_.Entries[c.Entry];
    bool confirmed = true;
    if (entry.Sha1) {
      const std::vector<uint8_t> &digest = digestOf(*sha1, true, c);
      confirmed = std::equal(digest.begin(), digest.end(), entry.Sha1->begin(), entry.Sha1->end());
    } else if (entry.Md5) {
      const std::vector<uint8_t> &digest = digestOf(*md5, false, c);
      confirmed = std::equal(digest.begin(), digest.end(), entry.Md5->begin(), entry.Md5->end());
    }
    if (confirmed)
      return ReferenceMatch{entry.Name, static_cast<int64_t>(entry.Size), c.PadLength, c.PadByte};
  }
  return std::nullopt;
}

} // namespace snipwell
