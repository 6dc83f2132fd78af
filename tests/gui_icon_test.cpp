// mivane's icon at the installed sizes: transparent outside the rounded card,
// opaque card and bar colours inside, soft (partly transparent) corners.
#include <gtest/gtest.h>

#include "gui_icon.h"

namespace {

// The pixel nearest to the point (x, y) of the icon's 48-unit square.
uint32_t at(const std::vector<uint32_t>& icon, int size, double x, double y) {
  const int px = static_cast<int>(x * size / 48), py = static_cast<int>(y * size / 48);
  return icon[static_cast<size_t>(py) * size + px];
}

TEST(GuiIcon, TransparentCornersOpaqueCardAtEverySize) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const std::vector<uint32_t> icon = mivane_icon_argb(size);
    ASSERT_EQ(icon.size(), static_cast<size_t>(size) * size);
    for (uint32_t corner : {icon.front(), icon[size - 1], icon[icon.size() - size], icon.back()})
      EXPECT_EQ(corner >> 24, 0u);
    EXPECT_EQ(at(icon, size, 24, 5), 0xff22272eu);     // the card above the bars
    EXPECT_EQ(at(icon, size, 38, 30), 0xffc69026u);    // inside the tallest bar
    EXPECT_EQ(at(icon, size, 11, 36), 0xff57ab5au);    // inside the first bar
    // Along the rounded corner the card is partly covered.
    const uint32_t edge = at(icon, size, 2.5, 6.4);  // on the arc of radius 7 about (9, 9)
    if (size >= 32) {
      EXPECT_GT(edge >> 24, 0u);
      EXPECT_LT(edge >> 24, 255u);
    }
  }
  EXPECT_TRUE(mivane_icon_argb(0).empty());
}

}  // namespace
