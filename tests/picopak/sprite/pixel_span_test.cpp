/*
 * Tests PixelSpan, which either views `count` pixels of `pixelSize` bytes in outside memory or
 * holds a small owned value in its own `inlineStore`. At and First give one-pixel spans, or an
 * empty span (size 0, count 0) when there is no such pixel. Assign has three outcomes: it writes
 * into viewed memory, it turns a span with nowhere to write into an owned value of at most four
 * bytes, or it empties the target for an empty source. Equals compares pixel size, count and
 * bytes, never addresses. A copy of an owned value points at the copy's own store.
 */
#include "picopak/sprite/pixel_span.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace picopak {
namespace {

// Pixel 3 of four 3-byte pixels starts at byte 3 * 3 = 9. The indexes -1, 4 and 1000 all fall
// outside the four pixels.
TEST(PixelSpanTest, AtGivesOnePixelInsideAndEmptyOutside) {
  std::uint8_t row[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const PixelSpan span(row, 3, 4);

  const PixelSpan last = span.At(3);
  EXPECT_EQ(last.data, row + 9);
  EXPECT_EQ(last.pixelSize, 3);
  EXPECT_EQ(last.count, 1);

  for (int outside : {-1, 4, 1000}) {
    const PixelSpan none = span.At(outside);
    EXPECT_TRUE(none.Empty()) << outside;
    EXPECT_EQ(none.pixelSize, 0) << outside;
    EXPECT_EQ(none.count, 0) << outside;
  }
  // A default span has no pixels, so even index 0 is outside.
  EXPECT_TRUE(PixelSpan().At(0).Empty());
}

TEST(PixelSpanTest, FirstIsOnePixelAtTheStart) {
  std::uint8_t row[6] = {9, 8, 7, 6, 5, 4};
  const PixelSpan first = PixelSpan(row, 3, 2).First();
  EXPECT_EQ(first.data, row);
  EXPECT_EQ(first.pixelSize, 3);
  EXPECT_EQ(first.count, 1);
  // An empty span has no first pixel: its First stays empty (pixelSize 0, count 0).
  const PixelSpan none = PixelSpan().First();
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.count, 0);
}

// Pixel 1 of 3-byte pixels covers bytes 3 to 5, so only those bytes change.
TEST(PixelSpanTest, AssignWritesThroughToViewedMemory) {
  std::uint8_t row[9] = {0};
  const std::uint8_t value[3] = {0xAA, 0xBB, 0xCC};
  PixelSpan span(row, 3, 3);
  PixelSpan pixel = span.At(1);
  pixel.Assign(PixelSpan(value, 3, 1));
  const std::uint8_t expected[9] = {0, 0, 0, 0xAA, 0xBB, 0xCC, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(row, expected, 9));
}

// At(4) is one past a 4-pixel row, so it views no memory. Assign then keeps the value in
// `inlineStore` rather than writing past the row.
TEST(PixelSpanTest, AssignOutsideTheRowLosesThePixel) {
  std::uint8_t row[4] = {1, 2, 3, 4};
  const std::uint8_t value = 77;
  PixelSpan outside = PixelSpan(row, 1, 4).At(4);
  outside.Assign(PixelSpan(&value, 1, 1));
  const std::uint8_t expected[4] = {1, 2, 3, 4};
  EXPECT_EQ(0, std::memcmp(row, expected, 4));
  EXPECT_EQ(outside.data, outside.inlineStore);  // became an owned value instead
  EXPECT_EQ(outside.inlineStore[0], 77);
}

// Assigning an empty source empties the target but does not touch the memory it viewed.
TEST(PixelSpanTest, AssignEmptySourceEmptiesTargetAndLeavesMemory) {
  std::uint8_t row[3] = {5, 6, 7};
  PixelSpan target(row, 3, 1);
  target.Assign(PixelSpan());
  EXPECT_TRUE(target.Empty());
  EXPECT_EQ(target.pixelSize, 0);
  EXPECT_EQ(target.count, 0);
  EXPECT_EQ(row[0], 5);
  EXPECT_EQ(row[1], 6);
  EXPECT_EQ(row[2], 7);
}

// The owned value keeps whole pixels up to four bytes. 3 x 5 keeps one pixel, because a second
// would need 6 bytes. 1 x 10 keeps 4 pixels and 1 x 2 keeps both. Byte 3 is preset to 0xEE to show
// that bytes past the copied ones are left alone.
TEST(PixelSpanTest, AssignToEmptyMakesOwnedValueOfAtMostFourBytes) {
  struct Case {
    int pixelSize, count;
    int expectedCount;
  };
  const Case cases[] = {{3, 1, 1}, {3, 5, 1}, {1, 10, 4}, {1, 2, 2}};
  std::uint8_t source[30];
  for (int i = 0; i < 30; ++i) source[i] = static_cast<std::uint8_t>(i + 1);
  for (const Case& c : cases) {
    PixelSpan owned;
    owned.inlineStore[3] = 0xEE;
    owned.Assign(PixelSpan(source, c.pixelSize, c.count));
    EXPECT_EQ(owned.data, owned.inlineStore) << c.pixelSize << "x" << c.count;
    EXPECT_EQ(owned.pixelSize, c.pixelSize);
    EXPECT_EQ(owned.count, c.expectedCount);
    EXPECT_EQ(0, std::memcmp(owned.inlineStore, source, c.pixelSize * c.expectedCount));
    if (c.pixelSize * c.expectedCount < 4) {
      EXPECT_EQ(owned.inlineStore[3], 0xEE);  // untouched
    }
  }
}

// The field views record bytes 2 to 4. Only they take pixel 1 (40, 50, 60); bytes 0, 1 and 5 keep
// their values.
TEST(PixelSpanTest, AssignIntoRecordFieldCopiesThreeBytes) {
  std::uint8_t record[6] = {1, 9, 0, 0, 0, 0x55};
  const std::uint8_t row[6] = {10, 20, 30, 40, 50, 60};
  PixelSpan field(record + 2, 3, 1);
  field.Assign(PixelSpan(row, 3, 2).At(1));
  const std::uint8_t expected[6] = {1, 9, 40, 50, 60, 0x55};
  EXPECT_EQ(0, std::memcmp(record, expected, 6));
}

// The target holds three pixels but the source only one. Only 3 bytes are copied, so nothing is
// read past the source.
TEST(PixelSpanTest, AssignFromSmallerSourceReadsOnlyTheSource) {
  // A one-pixel value assigned to a span of three pixels copies only that pixel.
  std::uint8_t row[9] = {0};
  PixelSpan value;
  const std::uint8_t red[3] = {0, 0, 255};
  value.Assign(PixelSpan(red, 3, 1));
  PixelSpan(row, 3, 3).Assign(value);
  const std::uint8_t expected[9] = {0, 0, 255, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(row, expected, 9));
}

TEST(PixelSpanTest, EqualsComparesSizeCountAndBytes) {
  const std::uint8_t a[6] = {1, 2, 3, 1, 2, 3};
  const std::uint8_t b[6] = {1, 2, 3, 1, 2, 4};
  struct Case {
    const char* what;
    PixelSpan left, right;
    bool equal;
  };
  const Case cases[] = {
      {"two empty spans", PixelSpan(), PixelSpan(), true},
      {"empty and one pixel", PixelSpan(), PixelSpan(a, 3, 1), false},
      {"one pixel and empty", PixelSpan(a, 3, 1), PixelSpan(), false},
      {"same bytes elsewhere", PixelSpan(a, 3, 1), PixelSpan(a + 3, 3, 1), true},
      {"same bytes, other memory", PixelSpan(a, 3, 1), PixelSpan(b, 3, 1), true},
      {"last byte differs", PixelSpan(a + 3, 3, 1), PixelSpan(b + 3, 3, 1), false},
      {"different pixelSize", PixelSpan(a, 1, 3), PixelSpan(a, 3, 1), false},
      {"different count", PixelSpan(a, 3, 1), PixelSpan(a, 3, 2), false},
      {"two pixels differ in second", PixelSpan(a, 3, 2), PixelSpan(b, 3, 2), false},
  };
  // Each case is checked in both orders, so Equals must not depend on which side is the receiver.
  for (const Case& c : cases) {
    EXPECT_EQ(c.left.Equals(c.right), c.equal) << c.what;
    EXPECT_EQ(c.right.Equals(c.left), c.equal) << c.what;
  }
}

// An empty key span never equals a real pixel, so without a key no pixel counts as the key. With
// an all-zero key word, the three bytes viewed match the zero pixel.
TEST(PixelSpanTest, KeyComparisonWithoutKeyNeverMatches) {
  const std::uint8_t row[3] = {0, 0, 0};
  const PixelSpan noKey;
  EXPECT_FALSE(PixelSpan(row, 3, 1).At(0).Equals(noKey));
  const std::uint32_t key = 0x00000000;  // a key word whose three low bytes are the pixel
  EXPECT_TRUE(PixelSpan(row, 3, 1).At(0).Equals(
      PixelSpan(reinterpret_cast<const std::uint8_t*>(&key), 3, 1)));
}

// Clear drops the view only; the viewed bytes stay.
TEST(PixelSpanTest, ClearEmptiesTheSpan) {
  std::uint8_t row[2] = {1, 2};
  PixelSpan span(row, 1, 2);
  span.Clear();
  EXPECT_TRUE(span.Empty());
  EXPECT_EQ(span.pixelSize, 0);
  EXPECT_EQ(span.count, 0);
  EXPECT_EQ(row[0], 1);
}

// `owned` goes out of scope before the comparison. The copy must therefore read from its own
// `inlineStore`, not from the dead source.
TEST(PixelSpanTest, CopyOfOwnedValueOutlivesItsSource) {
  const std::uint8_t value[3] = {4, 5, 6};
  PixelSpan copy;
  {
    PixelSpan owned;
    owned.Assign(PixelSpan(value, 3, 1));
    copy = owned;
  }
  EXPECT_EQ(copy.data, copy.inlineStore);
  EXPECT_TRUE(copy.Equals(PixelSpan(value, 3, 1)));
  // A copy of a view still views the same memory.
  std::uint8_t row[3] = {1, 2, 3};
  const PixelSpan view(row, 3, 1);
  const PixelSpan viewCopy(view);
  EXPECT_EQ(viewCopy.data, row);
}

}  // namespace
}  // namespace picopak
