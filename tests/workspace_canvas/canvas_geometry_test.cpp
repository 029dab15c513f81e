// The canvas's geometry: layout boxes, the slider's clip, handle and
// labels, drags past the ends, the dot grid and the thumbnail side.
#include "features/workspace/canvas/canvas_geometry.h"

#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

// One row of the layout table. The expected box reads {x, y, {width, height}}, with x and y the
// free space left of and above the fitted picture.
struct BoxCase {
    QSizeF reference, area;
    CanvasAlignment alignment;
    LayoutBox expected;
};

class LayoutBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(LayoutBoxes, FitTheReferenceAndAlignIt)
{
    const BoxCase& c = GetParam();
    const LayoutBox box = layoutBoxForReference(c.reference, c.area, c.alignment);
    EXPECT_DOUBLE_EQ(box.x, c.expected.x);
    EXPECT_DOUBLE_EQ(box.y, c.expected.y);
    EXPECT_DOUBLE_EQ(box.fitted.width(), c.expected.fitted.width());
    EXPECT_DOUBLE_EQ(box.fitted.height(), c.expected.fitted.height());
}

// The scale is the smaller of the two side ratios. For 400×200 in 300×300 that is min(0.75, 1.5) =
// 0.75, so 300×150 with (300 - 150) / 2 = 75 above it. For 100×200 in 400×300 it is 1.5, so
// 150×300 with 250 free across: centring leaves 125 on the left, right alignment 250 and left
// alignment 0.
INSTANTIATE_TEST_SUITE_P(Canvas, LayoutBoxes,
                         ::testing::Values(
                             // Wide picture in a tall area: full width, centred down.
                             BoxCase{{400, 200}, {300, 300}, CanvasAlignment::center, {0, 75, {300, 150}}},
                             // Tall picture: centred, at the right edge, at the left edge.
                             BoxCase{{100, 200}, {400, 300}, CanvasAlignment::center, {125, 0, {150, 300}}},
                             BoxCase{{100, 200}, {400, 300}, CanvasAlignment::centerRight, {250, 0, {150, 300}}},
                             BoxCase{{100, 200}, {400, 300}, CanvasAlignment::centerLeft, {0, 0, {150, 300}}},
                             // A picture smaller than the area is enlarged to fit.
                             BoxCase{{10, 10}, {500, 300}, CanvasAlignment::center, {100, 0, {300, 300}}},
                             // Nothing to fit: an empty box in the middle.
                             BoxCase{{0, 0}, {500, 300}, CanvasAlignment::center, {250, 150, {0, 0}}}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(SliderGeometry, ClipHandleAndLabelsFollowTheFittedPicture)
{
    // 1000×500 canvas, a 4:3 picture: fitted 666.67×500 at ox 166.67.
    const SliderGeometry g = SliderGeometry::of(QSizeF(800, 600), QSizeF(1000, 500), 0.25);
    ASSERT_TRUE(g.hasHandle);
    // The height limits the fit, as 500 / 600 is less than 1000 / 800. The width is 800 × 500 /
    // 600 = 666.67, and the remaining 333.33 is split between the two sides.
    const qreal fw = 500.0 * 4 / 3;
    const qreal ox = (1000 - fw) / 2;
    EXPECT_NEAR(g.ox, ox, 1e-9);
    EXPECT_NEAR(g.oy, 0, 1e-9);
    // The position is a fraction of the fitted picture, not of the canvas: 166.67 + 0.25 × 666.67
    // = 333.33, where a quarter of the canvas would be 250.
    EXPECT_NEAR(g.clipX, ox + 0.25 * fw, 1e-9);
    // The handle is 48 wide and centred on the clip edge, so it starts 24 to the left of it.
    EXPECT_NEAR(g.handle.left(), ox + 0.25 * fw - 24, 1e-9);
    EXPECT_NEAR(g.handle.width(), 48, 1e-9);
    EXPECT_NEAR(g.handle.height(), 500, 1e-9);
    // The labels sit 12 inside the fitted picture. afterRight is an x from the canvas's left edge:
    // 1000 - 178.67 = 821.33, which is the picture's right edge at 833.33 less 12.
    EXPECT_NEAR(g.beforeLeft, ox + 12, 1e-9);
    EXPECT_NEAR(g.afterRight, 1000 - (ox + 12), 1e-9);
    EXPECT_NEAR(g.labelTop, 12, 1e-9);
}

TEST(SliderGeometry, WithoutReferenceClipsTheWholeCanvasAndHasNoHandle)
{
    const SliderGeometry g = SliderGeometry::of(std::nullopt, QSizeF(900, 400), 0.5);
    EXPECT_FALSE(g.hasHandle);
    // With no picture to fit, the position counts over the whole width from x 0: 0.5 × 900 = 450.
    EXPECT_DOUBLE_EQ(g.clipX, 450);
    EXPECT_DOUBLE_EQ(g.ox, 0);
}

struct DragCase {
    qreal start, dx, width, expected;
};

class SliderDrags : public ::testing::TestWithParam<DragCase> {};

TEST_P(SliderDrags, MoveByTheFractionOfTheWidthWithinZeroAndOne)
{
    const DragCase& c = GetParam();
    EXPECT_EQ(sliderPositionAfterDrag(c.start, c.dx, c.width), c.expected);
}

// The result is start + dx / width, held between 0 and 1. 100 / 400 moves 0.5 by 0.25. 41 / 400 =
// 0.1025 would take 0.9 to 1.0025 and 0.1 to -0.0025, just past the ends, so these rows must come
// back as exactly 1 and 0.
INSTANTIATE_TEST_SUITE_P(Canvas, SliderDrags,
                         ::testing::Values(DragCase{0.5, 100, 400, 0.75}, DragCase{0.5, -100, 400, 0.25},
                                           DragCase{0.5, 5000, 400, 1.0}, DragCase{0.5, -5000, 400, 0.0},
                                           DragCase{0.9, 41, 400, 1.0}, DragCase{0.1, -41, 400, 0.0},
                                           // No fitted width: nothing moves (no division by 0).
                                           DragCase{0.5, 100, 0, 0.5}, DragCase{0.3, -20, -5, 0.3}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// first is where the block of dots begins. The block spans (columns - 1) steps of 62.4 plus one
// dot of 2.4, and half of the space left over lies before it; rows work the same with steps of
// 46.4.
struct GridCase {
    QSizeF panel;
    int columns, rows;
    QPointF first;
};

class DotGrids : public ::testing::TestWithParam<GridCase> {};

TEST_P(DotGrids, CentreAtLeastOneDotPerRowAndColumn)
{
    const GridCase& c = GetParam();
    const DotGrid grid = DotGrid::of(c.panel);
    EXPECT_EQ(grid.columns, c.columns);
    EXPECT_EQ(grid.rows, c.rows);
    EXPECT_NEAR(grid.first.x(), c.first.x(), 1e-9);
    EXPECT_NEAR(grid.first.y(), c.first.y(), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Canvas, DotGrids,
                         ::testing::Values(
                             // 1000 wide: floor(997.6/62.4)+1 = 16 columns; 600 high: floor(597.6/46.4)+1 = 13 rows.
                             GridCase{
                                 {1000, 600}, 16, 13, {(1000 - (15 * 62.4 + 2.4)) / 2, (600 - (12 * 46.4 + 2.4)) / 2}},
                             // A 2 px panel still has its dot (half of it off the left edge).
                             GridCase{{2, 600}, 1, 13, {-0.2, (600 - (12 * 46.4 + 2.4)) / 2}},
                             GridCase{{70, 50}, 2, 2, {(70 - 64.8) / 2, (50 - 48.8) / 2}}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

struct SideCase {
    QSizeF target;
    qreal ratio;
    int side;
};

class ThumbnailSides : public ::testing::TestWithParam<SideCase> {};

TEST_P(ThumbnailSides, FollowTheLongEdgeInPixels)
{
    EXPECT_EQ(thumbPixelsFor(GetParam().target, GetParam().ratio), GetParam().side);
}

// The longer edge times the pixel ratio goes up to the next of 512, 1024 and 2048: 300 × 1.5 = 450
// gives 512, and 513 × 2 = 1026 gives 2048. An exact 512 or 1024 stays on its own step, and an
// empty target gets 512.
INSTANTIATE_TEST_SUITE_P(Canvas, ThumbnailSides,
                         ::testing::Values(SideCase{{300, 200}, 1.5, 512}, SideCase{{1000, 400}, 1.25, 2048},
                                           SideCase{{512, 100}, 1, 512}, SideCase{{513, 100}, 1, 1024},
                                           SideCase{{200, 512}, 2, 1024}, SideCase{{200, 513}, 2, 2048},
                                           SideCase{{0, 0}, 1, 512}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace
} // namespace zarvi::test
