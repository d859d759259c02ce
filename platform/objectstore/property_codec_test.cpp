/*
 * Checks that a record survives encoding and decoding, that damaged bytes are refused, and that a
 * value counts as matching only when it holds the alternative its tag names.
 */
#include "platform/objectstore/property_codec.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ce::host {
namespace {

const std::vector<CEPROPVAL> kRecord = {
    {MakeTag(1, CEVT_I2), 0, 0, std::int16_t{-1}},    {MakeTag(2, CEVT_UI4), 0, 0, std::uint32_t{0x80010013}},
    {MakeTag(3, CEVT_LPWSTR), 0, 0, std::u16string(u"ab")},
    {MakeTag(4, CEVT_BLOB), 0, 0, std::vector<std::uint8_t>{1, 2, 3}},
    {MakeTag(5, CEVT_FILETIME), 0, 0, FileTime{1, 2}}, {MakeTag(6, CEVT_R8), 0, 0, 0.5},
    {MakeTag(7, CEVT_BOOL), 0, 0, false}};

TEST(PropertyCodec, EveryTruncationOrExtensionOfARecordIsRefused) {
  const auto bytes = EncodeProperties(kRecord);
  std::vector<CEPROPVAL> back;
  ASSERT_TRUE(DecodeProperties(bytes, &back));
  EXPECT_TRUE(back == kRecord);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    // Starting at n = 0 makes empty input one of the refused cases.
    EXPECT_FALSE(DecodeProperties(std::span(bytes).first(n), &back));
  }
  auto longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(DecodeProperties(longer, &back));
  // A length field claiming more than the record holds (the blob's, at its offset).
  auto lying = bytes;
  // This comes to 32: 2 leading bytes, the I2 (tag 4, value 2), the UI4 (4 + 4), the string (tag
  // 4, length 4, two 2-byte characters) and the blob's own tag. Changing the first three values of
  // kRecord moves it.
  const std::size_t blobLength = 2 + (4 + 2) + (4 + 4) + (4 + 4 + 4) + 4;
  lying[blobLength + 3] = 0x7F;
  EXPECT_FALSE(DecodeProperties(lying, &back));
}

TEST(PropertyCodec, ValuesMustMatchTheTypeInTheirTag) {
  EXPECT_TRUE(std::all_of(kRecord.begin(), kRecord.end(), PropertyMatchesTag));
  // Signed and unsigned 32-bit values have the same size, yet they do not stand in for each other.
  EXPECT_FALSE(PropertyMatchesTag({MakeTag(1, CEVT_UI4), 0, 0, std::int32_t{1}}));
  EXPECT_FALSE(PropertyMatchesTag({MakeTag(1, CEVT_LPWSTR), 0, 0, std::vector<std::uint8_t>{}}));
  EXPECT_FALSE(PropertyMatchesTag({MakeTag(1, 0x99), 0, 0, std::uint32_t{1}})) << "unknown type";
}

}  // namespace
}  // namespace ce::host
