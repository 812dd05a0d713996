// CRC-32, SHA-1 and MD5 through the libraries loaded on first use, and the CRC-32 of padding
// worked out without its bytes, against the plain CRC of the padded bytes.
#include "verify/Checksums.h"
#include "archives/ArchiveFixtures.h"
#include "verify/DatFixtures.h"

#include <gtest/gtest.h>

namespace snipwell {
namespace {

using test::Bytes;

// Turns a digest's bytes into lowercase hex through test::Hex, which prints each byte with "%02x",
// so results compare directly with the lowercase test vectors below.
std::string HexOf(const std::vector<uint8_t> &digest) {
  return test::Hex(digest.data(), digest.size());
}

TEST(Checksums, KnownAnswers) {
  const Bytes digits = test::AsBytes("123456789");
  // The check value of CRC-32/ISO-HDLC, the CRC of ZIP and of the DAT's crc attribute.
  EXPECT_EQ(Crc32(0, digits.data(), digits.size()), 0xCBF43926u);
  const Bytes abc = test::AsBytes("abc");
  // FIPS 180 and RFC 1321 test vectors.
  Digest sha1(DigestKind::Sha1), md5(DigestKind::Md5);
  sha1.Update(abc.data(), abc.size());
  md5.Update(abc.data(), abc.size());
  EXPECT_EQ(HexOf(sha1.Finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(HexOf(md5.Finish()), "900150983cd24fb0d6963f7d28e17f72");
}

// One padded-CRC case: DataLength bytes of image followed by PadLength bytes of Fill; Name becomes
// the suffix of the generated test's name.
struct PaddingCase {
  const char *Name;
  size_t DataLength;
  uint8_t Fill;
  uint64_t PadLength;
};

class PaddedCrc : public ::testing::TestWithParam<PaddingCase> {};

// Checks the padding CRC two ways: Crc32OfRepeated must equal zlib's CRC of the padding bytes
// alone, and Crc32Padded must extend the data's CRC by PadLength Fill bytes to the CRC of the
// whole padded buffer. Neither function is given the padding's bytes.
TEST_P(PaddedCrc, EqualsThePlainCrcOfThePaddedBytes) {
  const PaddingCase &c = GetParam();
  const Bytes data = test::GbaImage(static_cast<uint32_t>(c.DataLength), static_cast<uint32_t>(c.DataLength));
  Bytes padded = data;
  // resize only appends here, so the first DataLength bytes stay the image and the rest are all
  // Fill.
  padded.resize(c.DataLength + c.PadLength, c.Fill);
  const Bytes padding(padded.begin() + static_cast<std::ptrdiff_t>(c.DataLength), padded.end());

  EXPECT_EQ(Crc32OfRepeated(c.Fill, c.PadLength), test::PlainCrc32(padding));
  EXPECT_EQ(Crc32Padded(test::PlainCrc32(data), c.Fill, c.PadLength), test::PlainCrc32(padded));
}

// The cases cover no padding, no data, a single byte of each fill, odd lengths, a power of two, a
// length of 2^20 − 1 (every low bit set), 5 MiB, and a fill other than 0xFF or 0x00.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaddedCrc,
    ::testing::Values(PaddingCase{"NoPadding", 1000, 0xFF, 0}, PaddingCase{"NothingButPadding", 0, 0xFF, 4096},
                      PaddingCase{"OneByteOfFF", 777, 0xFF, 1}, PaddingCase{"OneByteOf00", 777, 0x00, 1},
                      PaddingCase{"OddLengthOfFF", 5000, 0xFF, 12345}, PaddingCase{"OddLengthOf00", 5000, 0x00, 12345},
                      PaddingCase{"PowerOfTwoOf00", 4096, 0x00, 1 << 16},
                      PaddingCase{"AllBitsSetOfFF", 3, 0xFF, (1 << 20) - 1},
                      PaddingCase{"MegabytesOfFF", 100000, 0xFF, 5u << 20},
                      PaddingCase{"AnotherByte", 64, 0x5A, 70001}),
    [](const ::testing::TestParamInfo<PaddingCase> &info) { return std::string(info.param.Name); });

TEST(Checksums, AShiftCombinesTwoPartsAtAnySplit) {
  const Bytes whole = test::Pattern(3000, 7);
  // Splits 0 and 3000 leave one part empty, so Combine must also work when either CRC is of
  // nothing.
  for (const size_t split : {size_t{0}, size_t{1}, size_t{1499}, size_t{2999}, size_t{3000}}) {
    const Bytes a(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(split));
    const Bytes b(whole.begin() + static_cast<std::ptrdiff_t>(split), whole.end());
    // Crc32Shift is built from the length of the second part only; Combine then joins the first
    // part's CRC with the second's to give the CRC of the whole 3000 bytes.
    EXPECT_EQ(Crc32Shift(b.size()).Combine(test::PlainCrc32(a), test::PlainCrc32(b)), test::PlainCrc32(whole))
        << "split at " << split;
  }
}

TEST(Checksums, ACopiedDigestGoesOnFromTheSameStateAndLeavesTheOriginalAlone) {
  const Bytes data = test::Pattern(100000, 3);
  Digest ofData(DigestKind::Sha1);
  ofData.Update(data.data(), data.size());

  for (const uint8_t fill : {uint8_t{0xFF}, uint8_t{0x00}}) {
    // Each pass starts from a fresh copy of ofData, so the 0x00 pass must not see the 0xFF pass's
    // 200000 bytes.
    Digest padded(ofData);
    padded.UpdateRepeated(fill, 200000);
    Bytes whole = data;
    whole.resize(data.size() + 200000, fill);
    EXPECT_EQ(HexOf(padded.Finish()), test::Sha1Hex(whole)) << int(fill);
  }
  // Finishing the original last shows that the two copies, each updated and finished, left its
  // state untouched.
  EXPECT_EQ(HexOf(ofData.Finish()), test::Sha1Hex(data));
}

} // namespace
} // namespace snipwell
