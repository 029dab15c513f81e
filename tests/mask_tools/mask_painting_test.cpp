// Strokes, area selections and their geometry, tools and sliders.
#include "core/clock.h"
#include "core/service_container.h"
#include "features/workspace/mask_tools/mask_region_geometry.h"
#include "features/workspace/mask_tools/polygon_click_closer.h"
#include "features/workspace/settings/mask/remove_object_settings_controller.h"
#include "mask_tools_support.h"

#include <functional>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

using namespace testing_masks;
using Mode = RemoveObjectToolMode;
using Shape = RemoveObjectSelectionSubMode;

const QString kA = QStringLiteral("img-a");

// GoogleTest builds a new fixture for each test, so every holder starts with no strokes, regions
// or undo steps and with its sliders at their defaults.
class MaskPaintingTest : public ::testing::Test {
protected:
    RemoveObjectSettingsController holder{ServiceContainer::instance(), std::make_shared<FakeSegmenter>()};

    // Adds the vertices one by one with the erase flag off and leaves the polygon open as a draft.
    // Once three are in place, a point within 0.012 of the first would close it instead of being
    // added, so callers keep their points apart.
    void polygon(std::initializer_list<MaskStrokePoint> points)
    {
        holder.setSelectionSubMode(Shape::polygon);
        for (const MaskStrokePoint& p : points)
            holder.addPolygonVertex(kA, p, false);
    }
};

TEST_F(MaskPaintingTest, AClickIsADot)
{
    // beginStroke names no image; the stroke belongs to one only when endStroke gives the uuid.
    // Nothing is appended in between, so the start point alone must be kept.
    holder.beginStroke({0.3, 0.4}, true, 0.05);
    holder.endStroke(kA);
    const QList<MaskStroke> strokes = holder.strokesFor(kA);
    ASSERT_EQ(strokes.size(), 1);
    EXPECT_EQ(strokes.first().points, QList<MaskStrokePoint>({{0.3, 0.4}}));
    EXPECT_DOUBLE_EQ(strokes.first().radius, 0.05);
    EXPECT_TRUE(strokes.first().isEraser);
    EXPECT_TRUE(holder.canUndo(kA));
    EXPECT_TRUE(holder.maskStateFor(kA).isDirty());
}

TEST_F(MaskPaintingTest, TheStrokeInProgressShowsAndEndsWithoutUuidAsNothing)
{
    holder.beginStroke({0.1, 0.1}, false, 0.02);
    EXPECT_EQ(holder.strokesFor(kA).size(), 1); // drawn while in progress
    // A uuid of blanks counts as no image, so the stroke is thrown away instead of stored and
    // leaves no undo step.
    holder.endStroke(QStringLiteral(" "));
    EXPECT_TRUE(holder.strokesFor(kA).isEmpty());
    EXPECT_FALSE(holder.canUndo(kA));
}

TEST_F(MaskPaintingTest, PointsAreThinnedByTheirMinimumSteps)
{
    struct Case {
        const char* name;
        double dx;
        bool lasso;
        bool kept;
    };
    // The limits are squared distances in picture fractions. A stroke step of 0.99e-4 gives about
    // 0.98e-8 and is dropped, while 1.01e-4 gives about 1.02e-8 and stays. For the lasso, 1.99e-3
    // gives about 3.96e-6 and 2.01e-3 about 4.04e-6, on either side of 4e-6.
    const Case cases[] = {
        {"stroke below 1e-8", 0.99e-4, false, false},
        {"stroke above 1e-8", 1.01e-4, false, true},
        {"lasso below 4e-6", 1.99e-3, true, false},
        {"lasso above 4e-6", 2.01e-3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lasso) {
            holder.setSelectionSubMode(Shape::lasso);
            holder.beginSelection(kA, {0.5, 0.5}, false);
            holder.updateSelection(kA, {0.5 + c.dx, 0.5});
            EXPECT_EQ(holder.selectionDraftPoints().size(), c.kept ? 2 : 1);
            EXPECT_EQ(*holder.selectionDraftCursor(), MaskStrokePoint({0.5 + c.dx, 0.5}));
            holder.cancelActiveSelection();
        } else {
            holder.beginStroke({0.5, 0.5}, false, 0.02);
            // Read after beginStroke, so the difference below comes from appendStrokePoint alone;
            // a dropped point must not raise the revision.
            const int revision = holder.maskRevision()->value();
            holder.appendStrokePoint({0.5 + c.dx, 0.5});
            EXPECT_EQ(holder.strokesFor(kA).last().points.size(), c.kept ? 2 : 1);
            EXPECT_EQ(holder.maskRevision()->value(), revision + (c.kept ? 1 : 0));
            holder.selectTool(Mode::navigate); // drops it
        }
    }
}

TEST_F(MaskPaintingTest, OutlinesWithoutAreaStoreNothing)
{
    // The cases run on one holder in turn, so the history revision of 0 holds for all of them
    // together: a refused outline never counts as an edit.
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"marquee without drag",
         [&] {
             holder.setSelectionSubMode(Shape::marquee);
             holder.beginSelection(kA, {0.4, 0.4}, false);
             holder.commitSelection(kA, false);
         }},
        {"lasso along a line",
         [&] {
             holder.setSelectionSubMode(Shape::lasso);
             holder.beginSelection(kA, {0.1, 0.1}, false);
             // Each step has a squared length of 0.005, far above the lasso limit of 4e-6, so the
             // points are kept and the outline fails for its missing area, not for too few points.
             for (int i = 1; i <= 10; ++i)
                 holder.updateSelection(kA, {0.1 + 0.05 * i, 0.1 + 0.05 * i});
             holder.commitSelection(kA, false);
         }},
        {"polygon of two vertices",
         [&] {
             polygon({{0.1, 0.1}, {0.6, 0.2}});
             holder.commitSelection(kA, false);
         }},
    };
    for (const auto& [name, action] : cases) {
        SCOPED_TRACE(name);
        action();
        EXPECT_FALSE(holder.isSelectionDrafting());
        EXPECT_TRUE(holder.regionsFor(kA).isEmpty());
        EXPECT_FALSE(holder.canUndo(kA));
        EXPECT_EQ(holder.maskHistoryRevision.value(), 0);
    }
}

TEST_F(MaskPaintingTest, ASquareMarqueeNearTheBorderStaysSquareInside)
{
    struct Case {
        MaskStrokePoint start;
        MaskStrokePoint end;
        MaskStrokePoint corner;
    };
    // The longer side of the drag sets the square, then the room up to the border limits it. The
    // first drag is 0.1 by 0.15, but only 0.1 is left to the right, so the corner is (1.0, 0.9).
    // The third is 0.1 by 0.2 with room to spare and grows to 0.2 by 0.2. In the last, 0.8 is left
    // to the right and 0.9 upwards, so the side is 0.8.
    const Case cases[] = {
        {{0.9, 0.8}, {1.0, 0.95}, {1.0, 0.9}}, // towards the bottom right
        {{0.1, 0.05}, {0.0, 0.3}, {0.0, 0.15}}, // towards the bottom left
        {{0.5, 0.5}, {0.6, 0.7}, {0.7, 0.7}}, // far from any border
        {{0.2, 0.9}, {1.3, -0.4}, {1.0, 0.1}}, // a cursor outside the picture
    };
    for (const Case& c : cases) {
        const QList<MaskStrokePoint> corners = MaskRegionGeometry::marqueeCorners(c.start, c.end, true);
        ASSERT_EQ(corners.size(), 4);
        // Index 2 is the corner opposite the start; 1 and 3 each share one coordinate with both,
        // so the four points run around the outline in order.
        EXPECT_NEAR(corners[2].x, c.corner.x, 1e-12);
        EXPECT_NEAR(corners[2].y, c.corner.y, 1e-12);
        EXPECT_NEAR(std::abs(corners[2].x - corners[0].x), std::abs(corners[2].y - corners[0].y), 1e-12);
        for (const MaskStrokePoint& p : corners)
            EXPECT_TRUE(p.isNormalized());
        EXPECT_EQ(corners[1], MaskStrokePoint({corners[2].x, corners[0].y}));
        EXPECT_EQ(corners[3], MaskStrokePoint({corners[0].x, corners[2].y}));
    }
    // Through the holder, with Shift held while dragging.
    holder.setSelectionSubMode(Shape::marquee);
    // The last argument is the Shift state, given anew with each move. Without it the region would
    // end at y 0.95; the square kept inside the border ends at 0.9.
    holder.beginSelection(kA, {0.9, 0.8}, false, true);
    holder.updateSelection(kA, {1.0, 0.95}, true);
    holder.commitSelection(kA, false);
    ASSERT_EQ(holder.regionsFor(kA).size(), 1);
    EXPECT_EQ(holder.regionsFor(kA).first().kind(), MaskRegionKind::marquee);
    EXPECT_NEAR(holder.regionsFor(kA).first().points()[2].y, 0.9, 1e-12);
}

TEST_F(MaskPaintingTest, AreaAndCommitThreshold)
{
    EXPECT_DOUBLE_EQ(MaskRegionGeometry::normalizedArea({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 1.0);
    EXPECT_DOUBLE_EQ(MaskRegionGeometry::normalizedArea({{0, 0}, {1, 0}}), 0.0);
    // A square of this side has just the minimum area, which still counts as enough. One percent
    // off its width brings the area below the limit.
    const double side = std::sqrt(MaskRegionGeometry::kMinCommitArea);
    EXPECT_TRUE(MaskRegionGeometry::canCommit({{0, 0}, {side, 0}, {side, side}, {0, side}}));
    EXPECT_FALSE(MaskRegionGeometry::canCommit({{0, 0}, {side * 0.99, 0}, {side * 0.99, side}, {0, side}}));
}

TEST_F(MaskPaintingTest, APolygonClosesWithinReachOfItsFirstVertexFromThreeVertices)
{
    polygon({{0.1, 0.1}, {0.5, 0.1}});
    // The distance to the first vertex is about 0.0071, well inside the reach of 0.012, so only
    // the vertex count keeps the polygon open.
    holder.addPolygonVertex(kA, {0.105, 0.105}, false); // two vertices: a third one
    EXPECT_TRUE(holder.isSelectionDrafting());
    EXPECT_EQ(holder.selectionDraftPoints().size(), 3);
    holder.addPolygonVertex(kA, {0.5, 0.5}, false);
    holder.addPolygonVertex(kA, {0.5, 0.5}, false); // the same point again: ignored
    EXPECT_EQ(holder.selectionDraftPoints().size(), 4);
    // The closing click adds no point, so four remain. Its erase flag decides for the whole
    // region: the earlier vertices were all added with false.
    holder.addPolygonVertex(kA, {0.1 + 0.0119, 0.1}, true); // within 0.012: closes
    EXPECT_FALSE(holder.isSelectionDrafting());
    ASSERT_EQ(holder.regionsFor(kA).size(), 1);
    EXPECT_EQ(holder.regionsFor(kA).first().points().size(), 4);
    EXPECT_TRUE(holder.regionsFor(kA).first().isEraser());
}

TEST_F(MaskPaintingTest, AClickOutsideReachAddsAVertex)
{
    polygon({{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}});
    holder.addPolygonVertex(kA, {0.1 + 0.0121, 0.1}, false);
    EXPECT_TRUE(holder.isSelectionDrafting());
    EXPECT_EQ(holder.selectionDraftPoints().size(), 4);
}

TEST_F(MaskPaintingTest, ASecondClickWithin350MsClosesThePolygon)
{
    FakeClock clock;
    // This replaces the clock for everyone who asks for it, while the fake lives on this stack.
    // The nullptr call at the end must therefore run before the test returns; the EXPECT checks in
    // between do not leave early.
    Clock::setInstance(&clock);
    struct Case {
        qint64 gapMs;
        double offset;
        bool closes;
    };
    // 349 ms closes and 350 ms does not, so the limit itself is already too late. In the third
    // case the time fits, but 0.02 is too far from the previous click.
    const Case cases[] = {{349, 0.005, true}, {350, 0.005, false}, {100, 0.02, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gapMs);
        holder.cancelActiveSelection();
        holder.setSelectionSubMode(Shape::polygon);
        PolygonClickCloser closer;
        for (MaskStrokePoint p : {MaskStrokePoint{0.1, 0.1}, MaskStrokePoint{0.6, 0.1}, MaskStrokePoint{0.6, 0.6}}) {
            closer.click(holder, kA, p, false);
            clock.advance(1000);
        }
        closer.click(holder, kA, {0.3, 0.7}, false);
        clock.advance(c.gapMs);
        // Regions of earlier cases stay in the holder, so the check compares with the count just
        // before the second click.
        const int regions = holder.regionsFor(kA).size();
        // Far from the first vertex at (0.1, 0.1), so only the double click can close the polygon
        // here.
        closer.click(holder, kA, {0.3 + c.offset, 0.7}, false);
        EXPECT_EQ(holder.regionsFor(kA).size(), regions + (c.closes ? 1 : 0));
        EXPECT_EQ(holder.isSelectionDrafting(), !c.closes);
    }
    Clock::setInstance(nullptr);
}

TEST_F(MaskPaintingTest, BackspaceOnOneVertexDropsTheDraft)
{
    polygon({{0.1, 0.1}, {0.5, 0.1}});
    holder.undoLastPolygonVertex(kA);
    EXPECT_EQ(holder.selectionDraftPoints(), QList<MaskStrokePoint>({{0.1, 0.1}}));
    holder.undoLastPolygonVertex(QStringLiteral("img-other")); // not its image
    EXPECT_TRUE(holder.isSelectionDrafting());
    holder.undoLastPolygonVertex(kA);
    EXPECT_FALSE(holder.isSelectionDrafting());
}

TEST_F(MaskPaintingTest, ADraftOfAnotherImageIsDroppedSilently)
{
    // A stored region is put in place first, to show that dropping the draft leaves it alone.
    selectSquare(holder, kA);
    holder.setSelectionSubMode(Shape::lasso);
    holder.beginSelection(kA, {0.1, 0.1}, false);
    holder.updateSelection(QStringLiteral("img-other"), {0.9, 0.9});
    EXPECT_EQ(holder.selectionDraftPoints().size(), 1);
    holder.commitSelection(QStringLiteral("img-other"), false);
    EXPECT_FALSE(holder.isSelectionDrafting());
    EXPECT_EQ(holder.regionsFor(kA).size(), 1);
}

TEST_F(MaskPaintingTest, TheActiveToolAgainGivesNavigate)
{
    for (Mode mode : {Mode::draw, Mode::clickSelect, Mode::selection}) {
        SCOPED_TRACE(toString(mode).toStdString());
        holder.selectTool(mode);
        EXPECT_EQ(holder.toolMode.value(), mode);
        holder.selectTool(mode);
        EXPECT_EQ(holder.toolMode.value(), Mode::navigate);
    }
    holder.selectTool(Mode::draw);
    holder.selectTool(Mode::foreground); // reserved: refused
    EXPECT_EQ(holder.toolMode.value(), Mode::draw);
}

TEST_F(MaskPaintingTest, ToolChangesDropTheEditsOfOtherTools)
{
    holder.selectTool(Mode::draw);
    holder.beginStroke({0.2, 0.2}, false, 0.02);
    holder.selectTool(Mode::selection);
    // strokesFor also returns a stroke in progress, so an empty list means that the change of tool
    // dropped it.
    EXPECT_TRUE(holder.strokesFor(kA).isEmpty());
    holder.beginSelection(kA, {0.2, 0.2}, false);
    holder.selectTool(Mode::draw);
    EXPECT_FALSE(holder.isSelectionDrafting());
    holder.beginSelection(kA, {0.2, 0.2}, false);
    holder.beginStroke({0.3, 0.3}, false, 0.02); // a stroke drops the draft
    EXPECT_FALSE(holder.isSelectionDrafting());
}

TEST_F(MaskPaintingTest, ASubModeChangeDropsTheDraftTheSameOneKeepsIt)
{
    holder.setSelectionSubMode(Shape::lasso);
    holder.beginSelection(kA, {0.2, 0.2}, false);
    holder.setSelectionSubMode(Shape::lasso);
    EXPECT_TRUE(holder.isSelectionDrafting());
    holder.setSelectionSubMode(Shape::marquee);
    EXPECT_FALSE(holder.isSelectionDrafting());
    EXPECT_EQ(holder.selectionSubMode.value(), Shape::marquee);
}

TEST_F(MaskPaintingTest, BrushSizeStaysWithin8To80)
{
    EXPECT_DOUBLE_EQ(holder.brushSize.value(), 32);
    const std::pair<double, double> cases[] = {{3, 8}, {8, 8}, {40.5, 40.5}, {80, 80}, {100, 80}};
    for (const auto& [given, stored] : cases)
        EXPECT_DOUBLE_EQ(holder.setBrushSlider(given), stored) << given;
    holder.setBrushSlider(40);
    // The slider value is scaled by the ratio of the two arguments: 40 × 4000 / 800 = 200. When
    // either is 0 there is no ratio, and the slider value comes back unscaled.
    EXPECT_DOUBLE_EQ(holder.brushRadiusPxFor(4000, 800), 200);
    EXPECT_DOUBLE_EQ(holder.brushRadiusPxFor(0, 800), 40);
    EXPECT_DOUBLE_EQ(holder.brushRadiusPxFor(4000, 0), 40);
}

TEST_F(MaskPaintingTest, ClickSlidersSnapAndMapToPixels)
{
    EXPECT_EQ(holder.clickBorderPx(), 17); // 5.5 × 3 = 16.5, away from zero
    EXPECT_EQ(holder.clickFeatherPx(), 3); // 2.5
    struct Case {
        double border;
        double smoothness;
        double storedBorder;
        double storedSmoothness;
        int borderPx;
        int featherPx;
    };
    // The border is limited to 1 to 10 and the smoothness to 0 to 5, both snapped to steps of 0.5.
    // So 5.3 becomes 5.5, and 5.5 × 3 = 16.5 gives 17 px; 2.25 becomes 2.5, and 7.5 gives 8 px.
    // The feather is the stored smoothness rounded to whole pixels.
    const Case cases[] = {
        {1, 0, 1, 0, 3, 0},    {10, 5, 10, 5, 30, 5},     {0, -1, 1, 0, 3, 0},
        {12, 7, 10, 5, 30, 5}, {5.3, 1.2, 5.5, 1, 17, 1}, {2.25, 0.75, 2.5, 1, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.border);
        holder.setClickBorderSlider(c.border);
        holder.setClickSmoothnessSlider(c.smoothness);
        EXPECT_DOUBLE_EQ(holder.clickBorderSize.value(), c.storedBorder);
        EXPECT_DOUBLE_EQ(holder.clickBorderSmoothness.value(), c.storedSmoothness);
        EXPECT_EQ(holder.clickBorderPx(), c.borderPx);
        EXPECT_EQ(holder.clickFeatherPx(), c.featherPx);
    }
}

TEST(MaskToolNames, PrintedForms)
{
    EXPECT_EQ(toString(RemoveObjectToolMode::clickSelect), QStringLiteral("RemoveObjectToolMode.clickSelect"));
    EXPECT_EQ(toString(RemoveObjectSelectionSubMode::polygon), QStringLiteral("RemoveObjectSelectionSubMode.polygon"));
    EXPECT_TRUE(MaskPaintInteractionX::isInteractiveMaskTool(RemoveObjectToolMode::selection));
    EXPECT_FALSE(MaskPaintInteractionX::isInteractiveMaskTool(RemoveObjectToolMode::foreground));
    EXPECT_FALSE(MaskPaintInteractionX::isInteractiveMaskTool(RemoveObjectToolMode::navigate));
}

} // namespace
} // namespace zarvi
