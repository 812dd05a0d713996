// CRC-32 and digests over the libraries' tables.
#include "verify/Checksums.h"

#include "verify/SharedLibraries.h"

#include <algorithm>
#include <array>
#include <climits>
#include <stdexcept>

namespace snipwell {

uint32_t Crc32(uint32_t crc, const uint8_t *bytes, size_t count) {
  // The cast narrows zlib's unsigned long result back to 32 bits.
  return static_cast<uint32_t>(Zlib().CrcZ(crc, bytes, count));
}

// The zlib operator for this length is built once and kept in op_, so Combine reuses it rather
// than rebuilding it each time.
Crc32Shift::Crc32Shift(uint64_t length) : op_(Zlib().CombineGen(static_cast<int64_t>(length))) {}

uint32_t Crc32Shift::Combine(uint32_t crcA, uint32_t crcB) const {
  return static_cast<uint32_t>(Zlib().CombineOp(crcA, crcB, op_));
}

uint32_t Crc32OfRepeated(uint8_t byte, uint64_t count) {
  // power: the CRC of `length` bytes, length running through the powers of two; each set bit of
  // count appends that many bytes to the result. All bytes are alike, so the order is free.
  uint32_t result = 0; // the CRC-32 of nothing
  // power begins as the CRC of one byte, matching length 1.
  uint32_t power = Crc32(0, &byte, 1);
  for (uint64_t length = 1; count != 0; count >>= 1) {
    // This one shift serves both steps below, since power is exactly `length` bytes long. For a
    // count of 5 (binary 101), the loop appends 1 byte and then 4 bytes.
    const Crc32Shift shift(length);
    if ((count & 1) != 0)
      result = shift.Combine(result, power);
    // The doubling after the highest bit is skipped, since that power would never be used.
    if (count > 1) {
      power = shift.Combine(power, power);
      length <<= 1;
    }
  }
  return result;
}

uint32_t Crc32Padded(uint32_t dataCrc, uint8_t byte, uint64_t count) {
  // The shift is built for count because the padding forms B, which is count bytes long.
  return Crc32Shift(count).Combine(dataCrc, Crc32OfRepeated(byte, count));
}

void Digest::Free::operator()(evp_md_ctx_st *context) const {
  Crypto().ContextFree(context);
}

Digest::Digest(DigestKind kind) : context_(Crypto().ContextNew()) {
  const CryptoApi &crypto = Crypto();
  if (!context_ ||
      crypto.DigestInit(context_.get(), kind == DigestKind::Sha1 ? crypto.Sha1() : crypto.Md5(), nullptr) != 1)
    throw std::runtime_error(kind == DigestKind::Sha1 ? "cannot start a SHA-1 digest" : "cannot start an MD5 digest");
}

Digest::Digest(const Digest &other) : context_(Crypto().ContextNew()) {
  // A fresh context gets a copy of the other's state, so the two digests then go on independently.
  if (!context_ || Crypto().ContextCopy(context_.get(), other.context_.get()) != 1)
    throw std::runtime_error("cannot copy a digest");
}

Digest::~Digest() = default;

void Digest::Update(const uint8_t *bytes, size_t count) {
  if (Crypto().DigestUpdate(context_.get(), bytes, count) != 1)
    throw std::runtime_error("digest update failed");
}

void Digest::UpdateRepeated(uint8_t byte, uint64_t count) {
  // A 64 KiB block is filled once and fed repeatedly; a count of 0 makes no Update call.
  std::array<uint8_t, 65536> block;
  block.fill(byte);
  while (count > 0) {
    const auto size = static_cast<size_t>(std::min<uint64_t>(count, block.size()));
    Update(block.data(), size);
    count -= size;
  }
}

std::vector<uint8_t> Digest::Finish() {
  // The buffer starts at the largest digest size and is shrunk to the bytes written: 20 for SHA-1,
  // 16 for MD5.
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (Crypto().DigestFinal(context_.get(), digest.data(), &size) != 1)
    throw std::runtime_error("digest failed");
  digest.resize(size);
  return digest;
}

} // namespace snipwell
