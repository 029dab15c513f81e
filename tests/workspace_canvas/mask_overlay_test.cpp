// The mask overlay: the coordinate mapper as a table, the painter against
// the composite, and on the canvas real pointer events reaching a fake mask
// tool (brush, polygon double clicks on the fake clock, one button at a
// time, Alt, Space, the veil and the queue overlay).
#include "canvas_support.h"
#include "features/workspace/canvas/mask_overlay.h"
#include "features/workspace/canvas/mask_painters.h"
#include "features/workspace/canvas/radar_scan_overlay.h"
#include "tests/support/pictures.h"
#include "utils/image/z_image_utils.h"

#include <QBuffer>
#include <QTest>

namespace zarvi::test {
namespace {

// ---- mapper

TEST(MaskMapper, RectangleScalesAndPointMapping)
{
    // Both sizes are 800 wide or scaled to it: 800/4000 is 0.2 and 600/2000 is 0.3, and the
    // smaller wins. The picture is then 800 by 400, which leaves 200 units of height, 100 above
    // and 100 below.
    const RemoveObjectMaskCoordinateMapper m(QSizeF(800, 600), QSizeF(4000, 2000));
    ASSERT_TRUE(m.renderedImageRect().has_value());
    EXPECT_EQ(*m.renderedImageRect(), QRectF(QPointF(0, 100), QPointF(800, 500)));
    EXPECT_DOUBLE_EQ(m.displayScale(), 0.2);
    struct Case {
        QPointF scene;
        std::optional<MaskStrokePoint> point;
    };
    // The left and top edges belong to the picture, the right and bottom ones do not: x = 0 maps
    // to 0, while x = 800 and y = 500 give no point. The last row sits half a unit inside the far
    // corner, so y is (499.5 - 100) / 400.
    const Case cases[] = {
        {{400, 300}, MaskStrokePoint{0.5, 0.5}},
        {{400, 50}, std::nullopt},
        {{0, 100}, MaskStrokePoint{0, 0}},
        {{800, 300}, std::nullopt},
        {{400, 500}, std::nullopt},
        {{799.5, 499.5}, MaskStrokePoint{799.5 / 800, 399.5 / 400}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.pointerToImagePoint(c.scene), c.point) << c.scene.x() << "," << c.scene.y();
        EXPECT_EQ(m.isPointerOverImage(c.scene), c.point.has_value());
    }
    // One method takes points in pixels and in fractions. Pixels go through the scale, 2000 * 0.2
    // = 400 and 1000 * 0.2 + 100 = 300; fractions go through the drawn size, 0.25 * 800 = 200 and
    // 0.5 * 400 + 100 = 300.
    EXPECT_EQ(m.imagePointToScene({2000, 1000}), QPointF(400, 300)) << "pixels";
    EXPECT_EQ(m.imagePointToScene({0.25, 0.5}), QPointF(200, 300)) << "normalised";

    QMatrix4x4 zoom;
    zoom.scale(2.5);
    // The cursor scale is the inverse of the zoom, 1 / 2.5 = 0.4, so a cursor laid out with it
    // keeps its size on the screen.
    EXPECT_DOUBLE_EQ(RemoveObjectMaskCoordinateMapper(QSizeF(800, 600), QSizeF(10, 10), zoom).cursorLayoutScale(), 0.4);
    QMatrix4x4 broken;
    // An infinite scale must fall back to 1, or every length divided by it would become zero.
    broken.scale(std::numeric_limits<float>::infinity());
    EXPECT_DOUBLE_EQ(RemoveObjectMaskCoordinateMapper(QSizeF(800, 600), QSizeF(10, 10), broken).viewerScale(), 1);
    // An empty view has no picture rectangle, and an empty picture has a display scale of 1, so
    // callers can divide by the scale without a check for zero.
    EXPECT_FALSE(RemoveObjectMaskCoordinateMapper(QSizeF(800, 0), QSizeF(10, 10)).renderedImageRect());
    EXPECT_DOUBLE_EQ(RemoveObjectMaskCoordinateMapper(QSizeF(800, 600), QSizeF(0, 10)).displayScale(), 1);

    // Multiplied by the argument 4 these give 1.25 and 3.5.
    EXPECT_DOUBLE_EQ(mask_paint::draftOutlineWidth(4), 0.3125);
    EXPECT_DOUBLE_EQ(mask_paint::draftDotRadius(4), 0.875);
}

// ---- the painter and the composite agree

MaskStroke stroke(QList<MaskStrokePoint> points, double radius, bool eraser = false)
{
    // The radius is in the same measure as the points: the cases below use 0.03 with fractions and
    // 6 with pixels.
    MaskStroke s;
    s.points = std::move(points);
    s.radius = radius;
    s.isEraser = eraser;
    return s;
}

TEST(MaskPainter, TheTintedLayerCoversWhatTheCompositePaintsWhite)
{
    // The picture's natural size and the layer's pixel size are both this one, so pixel (x, y) of
    // the layer can be held against pixel (x, y) of the composite.
    const QSize size(320, 200);
    QImage black(size, QImage::Format_RGB32);
    // On a black base the grey of a composite pixel is the mask's coverage and nothing else.
    black.fill(Qt::black);
    QByteArray png;
    {
        // The inner scope ends the buffer before png is read below; the buffer only borrows the
        // array.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        black.save(&buffer, "PNG");
    }
    const MaskRegion square(MaskRegionKind::marquee, {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.6}, {0.1, 0.6}});
    // The triangle lies wholly inside the square and the last argument makes it an eraser, so it
    // cuts a hole and does not touch the outline.
    const MaskRegion hole(MaskRegionKind::lasso, {{0.2, 0.2}, {0.4, 0.2}, {0.3, 0.5}}, true);
    struct Case {
        const char* name;
        RemoveObjectMaskPainter::Layers layers;
    };
    // The braces fill strokes, segments and regions in that order. Segments stay empty in these
    // cases, so this table does not exercise them.
    const Case cases[] = {
        {"a band", {{stroke({{0.1, 0.8}, {0.9, 0.7}}, 0.03)}, {}, {}}},
        {"a dot and pixels", {{stroke({{0.7, 0.3}}, 0.05), stroke({{30, 30}, {120, 60}}, 6)}, {}, {}}},
        {"a region with an eraser region", {{}, {}, {square, hole}}},
        {"an eraser band over a region", {{stroke({{0.05, 0.35}, {0.6, 0.35}}, 0.02, true)}, {}, {square}}},
    };
    for (const Case& c : cases) {
        // The composite comes back as encoded bytes and is decoded here. It takes regions first
        // and strokes last, the reverse of the order in Layers.
        const QImage composite = QImage::fromData(ZImageUtils::composeImageWithMaskLayersSync(
                                                      png, c.layers.regions, c.layers.segments, c.layers.strokes))
                                     .convertToFormat(QImage::Format_ARGB32);
        const QImage layer =
            RemoveObjectMaskPainter::renderLayer(c.layers, QSizeF(size), size).convertToFormat(QImage::Format_ARGB32);
        // A failed compose or decode would give a null image, and the loop below must not read
        // pixels from one.
        ASSERT_EQ(composite.size(), size) << c.name;
        int differing = 0;
        int covered = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const double white = qGray(composite.pixel(x, y)) / 255.0;
                // The layer is see-through even where it is fully covered, so its alpha is divided
                // by the opacity too. Full coverage is then 1.0 on both sides and the two can be
                // subtracted.
                const double tint = qAlpha(layer.pixel(x, y)) / (255.0 * RemoveObjectMaskPainter::kOpacity);
                if (std::abs(white - tint) > 0.2)
                    ++differing;
                if (white > 0.5)
                    ++covered;
            }
        // Two blank images would agree perfectly, so a minimum of painted pixels is asked for
        // first.
        EXPECT_GT(covered, 200) << c.name;
        // The limit is 320 * 200 / 200 = 320 pixels, half a percent of the picture. A pixel counts
        // as differing when its coverage is off by more than 0.2.
        EXPECT_LT(differing, size.width() * size.height() / 200) << c.name << ": only anti-aliased edges differ";
    }
    // Only an eraser: nothing shows.
    const QImage nothing = RemoveObjectMaskPainter::renderLayer({{}, {}, {hole}}, QSizeF(size), size);
    // One colour over the whole layer means the eraser left no mark of its own where there was
    // nothing to erase.
    EXPECT_EQ(distinctColours(nothing, 1), 1);
}

// ---- on the canvas

class FakeMaskTool final : public AddonSettingsHolder, public MaskPaintInteraction {
public:
    // The holder and the interaction are the same object, so the canvas reaches the very fields a
    // test changes.
    MaskPaintInteraction* maskPaintInteraction() override { return this; }
    std::optional<MaskUploadState> stateFor(const QString&) const override { return std::nullopt; }
    const Observable<bool>* spacePanPressed() const override { return &space; }
    // The strokes, the draft, the mode and the segmenting flag are plain fields that notify
    // nobody. A test raises this revision after changing them when the overlay has to notice at
    // once.
    const ObservableBase* maskRevision() const override { return &revision; }
    RemoveObjectToolMode currentToolMode() const override { return mode; }
    RemoveObjectSelectionSubMode currentSelectionSubMode() const override { return sub; }
    bool segmenting() const override { return isSegmenting; }
    QList<MaskStroke> strokesFor(const QString&) const override { return strokes; }
    double brushRadiusPxFor(double naturalWidth, double renderedWidth) const override
    {
        // Turns the brush from units on the canvas into natural pixels: 32 * 1600 / 800 = 64. When
        // either width is zero or less there is no ratio to use, and the plain brush value comes
        // back.
        return naturalWidth > 0 && renderedWidth > 0 ? brush * naturalWidth / renderedWidth : brush;
    }
    // Derived from the draft, so the flag and the points cannot disagree.
    bool isSelectionDrafting() const override { return !draft.isEmpty(); }
    QList<MaskStrokePoint> selectionDraftPoints() const override { return draft; }
    void beginStroke(MaskStrokePoint point, bool isEraser, double radius) override
    {
        // The eraser flag prints as 0 or 1 and the radius in short form, which gives "begin 0
        // 0.04". The point is left out, so the tests check that a stroke began, not where.
        calls << QStringLiteral("begin %1 %2").arg(isEraser).arg(radius);
        Q_UNUSED(point);
    }
    void appendStrokePoint(MaskStrokePoint) override { calls << QStringLiteral("append"); }
    // Of the recorded pointer calls this one keeps the uuid, which shows that the stroke ends on
    // the viewed image.
    void endStroke(const QString& uuid) override { calls << QStringLiteral("end ") + uuid; }
    void commitSelection(const QString&, bool) override { calls << QStringLiteral("commit"); }
    void addPolygonVertex(const QString&, MaskStrokePoint, bool) override { calls << QStringLiteral("vertex"); }
    void updateSelection(const QString&, MaskStrokePoint, bool) override { calls << QStringLiteral("update"); }

    RemoveObjectToolMode mode = RemoveObjectToolMode::draw;
    RemoveObjectSelectionSubMode sub = RemoveObjectSelectionSubMode::lasso;
    bool isSegmenting = false;
    double brush = 32;
    QList<MaskStroke> strokes;
    QList<MaskStrokePoint> draft;
    QStringList calls;
    Observable<bool> space{false};
    Observable<int> revision{0};
};

class MaskOverlay : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        // The factory returns the fixture's own tool and makes no new one, so each lookup through
        // it gives the same state and the same call log.
        AddonSettingsHolders::install(AddonSettingsHolderKind::RemoveObject,
                                      [this]() -> AddonSettingsHolder* { return &tool; });
    }
    // A 1600×800 picture on an 800×600 canvas: drawn 800 wide from y = 100.
    ImageModelPtr showMaskImage(const QString& uuid = QStringLiteral("m"))
    {
        auto image = addImage(uuid, QSize(1600, 800), QSize(1600, 800));
        showView(QSize(800, 600));
        view(image, QStringLiteral("remove-object"));
        // The overlay and the picture arrive asynchronously. Pointer events sent before the
        // natural size is known would have no picture to map to. EXPECT is used because ASSERT
        // cannot stand in a function that returns a value.
        EXPECT_TRUE(waitFor([&] {
            return canvas()->maskOverlay() && canvas()->maskOverlay()->inputs().naturalSize &&
                   canvas()->originalLayer()->hasPicture();
        }));
        settle();
        return image;
    }
    RemoveObjectMaskOverlay* mask() const { return canvas()->maskOverlay(); }
    QStringList takeCalls()
    {
        // Reading empties the log, so each check sees just the calls made since the one before.
        QStringList c = tool.calls;
        tool.calls.clear();
        return c;
    }

    FakeMaskTool tool;
};

TEST_F(MaskOverlay, ABrushOf32IsSixtyFourUnitsAcrossAndBeginsAStrokeOfRadius004)
{
    showMaskImage();
    const QPoint at(400, 300);
    // The pointer first goes to a place off the picture, so that the next move is a real change of
    // position and arrives as a hover.
    QTest::mouseMove(canvas(), QPoint(10, 10));
    QTest::mouseMove(canvas(), at);
    ASSERT_TRUE(mask()->hoverPosition().has_value());
    // The radius of 32 gives a width of 64, and the margin of 2 is added on both sides.
    EXPECT_DOUBLE_EQ(mask()->cursorBounds().width(), 64 + 4) << "64 units and a margin of 2";
    // The overlay draws the brush itself, so the system cursor is blanked.
    EXPECT_EQ(canvas()->cursor().shape(), Qt::BlankCursor);
    QTest::mousePress(canvas(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(canvas(), at + QPoint(30, 10));
    QTest::mouseRelease(canvas(), Qt::LeftButton, Qt::NoModifier, at + QPoint(30, 10));
    // The radius reaches the tool as a fraction of the picture's width: 32 units are 64 natural
    // pixels, and 64 / 1600 = 0.04. One move between press and release makes one append.
    EXPECT_EQ(takeCalls(),
              (QStringList{QStringLiteral("begin 0 0.04"), QStringLiteral("append"), QStringLiteral("end m")}));

    // Outside the picture (above y = 100) nothing is drawn.
    QTest::mousePress(canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 50));
    QTest::mouseRelease(canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 50));
    // The press began nothing, yet the release is still passed on. A tool must therefore accept an
    // endStroke with no beginStroke before it.
    EXPECT_EQ(takeCalls(), QStringList{QStringLiteral("end m")});
}

TEST_F(MaskOverlay, OneButtonAtATimeAndAltChangesTheLookNotTheStroke)
{
    showMaskImage();
    const QPoint at(300, 300);
    QTest::mousePress(canvas(), Qt::LeftButton, Qt::NoModifier, at);
    // The right button goes down and up while the left is held. Neither a second begin nor an
    // early end may come of it.
    QTest::mousePress(canvas(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(canvas(), Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(takeCalls(), QStringList{QStringLiteral("begin 0 0.04")}) << "the second button does nothing";
    // Alt goes down in the middle of the stroke. The flag follows the key, but the log gains only
    // the final end: the running stroke is neither cut nor begun again as an eraser.
    QTest::keyPress(canvas(), Qt::Key_Alt);
    EXPECT_TRUE(mask()->altHeld());
    QTest::mouseRelease(canvas(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::keyRelease(canvas(), Qt::Key_Alt);
    EXPECT_FALSE(mask()->altHeld());
    EXPECT_EQ(takeCalls(), QStringList{QStringLiteral("end m")});
}

TEST_F(MaskOverlay, PolygonDoubleClicksOnTheFakeClock)
{
    tool.mode = RemoveObjectToolMode::selection;
    tool.sub = RemoveObjectSelectionSubMode::polygon;
    showMaskImage();
    // 0.01 of the picture is 8 units across and 4 down.
    struct Case {
        int draftPoints;
        qint64 afterMs;
        QPointF offset;
        const char* expected;
    };
    // The first row meets all the conditions and each later row breaks one: too few draft points,
    // too far away, too late. The near offset is 0.7071 of 0.01 on each axis, about 0.01 as a
    // distance in fractions of the picture; 16 units across are 0.02.
    const Case cases[] = {{3, 300, {8 * 0.7071, 4 * 0.7071}, "commit"},
                          {2, 300, {8 * 0.7071, 4 * 0.7071}, "vertex"},
                          {3, 300, {16, 0}, "vertex"},
                          {3, 400, {8 * 0.7071, 4 * 0.7071}, "vertex"}};
    int n = 0;
    for (const Case& c : cases) {
        // The counter moves each case 100 units to the right, to x = 200, 300, 400 and 500, so no
        // case starts near the clicks of the last.
        const QPointF first(200 + 100 * n++, 250);
        // With no draft the first click cannot close a polygon; it only sets the time and place
        // the second is measured from.
        tool.draft.clear();
        clock.advance(1000); // the previous case's press is long past
        QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, first.toPoint());
        // The fake adds no vertices itself, so the draft is filled by hand. The points are all the
        // same, as the number of them is what the case varies.
        tool.draft = QList<MaskStrokePoint>(c.draftPoints, MaskStrokePoint{0.2, 0.2});
        // Drops what the first click recorded, which would otherwise satisfy a "vertex" case
        // without the second click.
        takeCalls();
        clock.advance(c.afterMs);
        const QPointF second = first + c.offset;
        QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, second.toPoint());
        const QStringList calls = takeCalls();
        // Looks for the expected call among the others, since a click is a press and a release and
        // may record more than one.
        EXPECT_TRUE(calls.contains(QString::fromLatin1(c.expected)))
            << c.expected << " " << calls.join(",").toStdString();
    }
}

TEST_F(MaskOverlay, SpacePansTheVeilAndTheQueueOverlayIgnorePresses)
{
    installQueue();
    installTracker();
    auto image = showMaskImage();
    const QPoint at(400, 300);

    tool.space.set(true);
    settle();
    // Kept to compare with after the drag; a drag that was merely ignored would also leave the
    // call log empty.
    const QMatrix4x4 before = holder().viewTransform.value();
    QTest::mousePress(canvas(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(canvas(), at + QPoint(40, 0));
    QTest::mouseRelease(canvas(), Qt::LeftButton, Qt::NoModifier, at + QPoint(40, 0));
    EXPECT_TRUE(takeCalls().isEmpty()) << "Space pans and draws nothing";
    EXPECT_NE(holder().viewTransform.value(), before);
    tool.space.set(false);
    // Undoes the pan, so that the same canvas point falls on the same place of the picture in the
    // steps below.
    holder().viewTransform.set(QMatrix4x4());
    settle();

    tool.isSegmenting = true;
    // The segmenting flag is a plain bool here, so the new revision is what tells the overlay to
    // put up the veil.
    tool.revision.set(1);
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(takeCalls().isEmpty()) << "the veil takes no press";
    tool.isSegmenting = false;
    tool.revision.set(2);

    // Gives the image a mask, so the layer count below has something to count.
    tool.strokes = {stroke({{0.2, 0.5}, {0.8, 0.5}}, 0.02)};
    tool.revision.set(3);
    holdInQueue(image);
    ASSERT_TRUE(mask()->inputs().queueOverlay);
    QTest::mouseMove(canvas(), QPoint(10, 10));
    QTest::mouseMove(canvas(), at);
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(takeCalls().isEmpty());
    EXPECT_TRUE(mask()->cursorBounds().isEmpty()) << "no cursor";
    // While the image is queued the mask overlay owns the radar and the original layer gives its
    // own up; with both, the scan would be drawn twice.
    EXPECT_NE(mask()->radar(), nullptr);
    EXPECT_EQ(canvas()->originalLayer()->radar(), nullptr) << "one radar";
    view()->repaint();
    const int builds = mask()->maskPainter().layerBuilds();
    EXPECT_GT(builds, 0) << "the mask still shows";
    clock.advance(100); // the radar moves on
    view()->repaint();
    // The radar repaints as the clock runs, so building the tinted layer on each frame would
    // repeat costly work for an unchanged mask.
    EXPECT_EQ(mask()->maskPainter().layerBuilds(), builds) << "frames reuse the tinted layer";
}

TEST_F(MaskOverlay, TheTintedLayerIsMadeAgainOnlyWhenTheMaskChanges)
{
    tool.strokes = {stroke({{0.2, 0.5}, {0.8, 0.5}}, 0.02)};
    showMaskImage();
    view()->repaint();
    // The tests count from here instead of from zero, as showing the image may already have built
    // the layer more than once.
    const int first = mask()->maskPainter().layerBuilds();
    ASSERT_GT(first, 0);
    // A rebuild of the canvas and cursor moves draw the kept layer.
    holder().workspaceImages.refresh();
    settle();
    view()->repaint();
    EXPECT_EQ(mask()->maskPainter().layerBuilds(), first) << "after a rebuild";
    QTest::mouseMove(canvas(), QPoint(300, 300));
    QTest::mouseMove(canvas(), QPoint(320, 310));
    view()->repaint();
    EXPECT_EQ(mask()->maskPainter().layerBuilds(), first);
    // A mask edit and a zoom make it again.
    tool.strokes.append(stroke({{0.3, 0.3}}, 0.05));
    // The stroke was added to a plain list, so the revision must rise for the painter to see the
    // edit. Exactly one build may follow.
    tool.revision.set(tool.revision.value() + 1);
    view()->repaint();
    EXPECT_EQ(mask()->maskPainter().layerBuilds(), first + 1);
    QMatrix4x4 zoom;
    zoom.scale(2);
    holder().viewTransform.set(zoom);
    view()->repaint();
    // The mask is the same but the zoom is now 2, and the layer is made once more for it.
    EXPECT_EQ(mask()->maskPainter().layerBuilds(), first + 2);
}

TEST_F(MaskOverlay, PicturesOfTheCursorsAndTheDrafts)
{
    tool.strokes = {stroke({{0.15, 0.3}, {0.35, 0.45}, {0.5, 0.35}}, 0.025)};
    showMaskImage();
    // Repaints before grabbing so the picture holds the latest state, writes it out and returns
    // it, so that two looks can be compared.
    const auto save = [&](const QString& name) {
        view()->repaint();
        const QImage picture = grabPicture(view());
        writePicture(picture, QStringLiteral("workspace_canvas"), name);
        expectShowsWhole(view(), name);
        return picture;
    };
    QTest::mouseMove(canvas(), QPoint(10, 10));
    // This is (0.7, 0.575) of the picture, clear of the stroke, which ends at x = 0.5, so the
    // cursor stands alone.
    QTest::mouseMove(canvas(), QPoint(560, 330));
    const QImage brush = save(QStringLiteral("mask_brush_cursor"));
    QTest::keyPress(canvas(), Qt::Key_Alt);
    const QImage eraser = save(QStringLiteral("mask_eraser_cursor"));
    QTest::keyRelease(canvas(), Qt::Key_Alt);
    // The pointer has not moved between the two pictures, so a difference comes from Alt alone.
    EXPECT_NE(brush, eraser) << "Alt changes the cursor's look";

    tool.mode = RemoveObjectToolMode::selection;
    struct Draft {
        RemoveObjectSelectionSubMode sub;
        QList<MaskStrokePoint> points;
        const char* name;
    };
    // The drafts start at x = 0.55, to the right of the stroke. A marquee is given by its four
    // corners, in the same point list as the other shapes.
    const Draft drafts[] = {
        {RemoveObjectSelectionSubMode::lasso,
         {{0.55, 0.2}, {0.7, 0.15}, {0.85, 0.3}, {0.8, 0.55}, {0.62, 0.5}},
         "mask_draft_lasso"},
        {RemoveObjectSelectionSubMode::marquee,
         {{0.55, 0.2}, {0.85, 0.2}, {0.85, 0.6}, {0.55, 0.6}},
         "mask_draft_marquee"},
        {RemoveObjectSelectionSubMode::polygon, {{0.55, 0.2}, {0.8, 0.25}, {0.75, 0.6}}, "mask_draft_polygon"},
    };
    for (const Draft& d : drafts) {
        tool.sub = d.sub;
        tool.draft = d.points;
        // Raised last, after both the sub-mode and the points are set, so the overlay never draws
        // the new points in the old shape.
        tool.revision.set(tool.revision.value() + 1);
        settle();
        save(QString::fromLatin1(d.name));
    }
}

} // namespace
} // namespace zarvi::test
