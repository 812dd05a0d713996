// CRC-32 through zlib and SHA-1 / MD5 through OpenSSL, and the CRC-32 of an image padded with
// a repeated byte worked out from the image's own CRC, without the padding's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct evp_md_ctx_st; // OpenSSL's EVP_MD_CTX

namespace snipwell {

// The CRC-32 of the Logiqx DAT's "crc" attribute (the ZIP and PNG one), continued over count
// bytes from crc (0 to start).
uint32_t Crc32(uint32_t crc, const uint8_t *bytes, size_t count);

// Appending `length` bytes to a message, as it acts on the message's CRC-32 (zlib's
// crc32_combine_gen64 / crc32_combine_op): made once per length, applied in 32 steps.
class Crc32Shift {
public:
  explicit Crc32Shift(uint64_t length);
  // The CRC-32 of A followed by B, from crc(A) and crc(B), B being `length` bytes long.
  uint32_t Combine(uint32_t crcA, uint32_t crcB) const;

private:
  unsigned long op_;
};

// The CRC-32 of `count` bytes of `byte`, by doubling: O(log count) steps, nothing hashed but
// the one byte.
uint32_t Crc32OfRepeated(uint8_t byte, uint64_t count);

// The CRC-32 of a message of crc `dataCrc` followed by `count` bytes of `byte`.
uint32_t Crc32Padded(uint32_t dataCrc, uint8_t byte, uint64_t count);

enum class DigestKind { Sha1, Md5 };

// A running SHA-1 or MD5. A copy goes on from the same state, so a digest of the data can be
// finished with different paddings.
class Digest {
public:
  explicit Digest(DigestKind kind);
  Digest(const Digest &other);
  Digest &operator=(const Digest &) = delete;
  ~Digest();

  void Update(const uint8_t *bytes, size_t count);
  void UpdateRepeated(uint8_t byte, uint64_t count);
  // The digest (20 or 16 bytes); the state is used up.
  std::vector<uint8_t> Finish();

private:
  struct Free {
    void operator()(evp_md_ctx_st *context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

} // namespace snipwell
