// The face selection boxes: rectangles from the service's boxes, the hit
// test and the brackets, and on the canvas real hover and clicks toggling
// the current retouch add-on's choice.
#include "canvas_support.h"
#include "features/workspace/canvas/face_selection_boxes_overlay.h"
#include "localization/locale_settings.h"

#include <QAccessible>
#include <QFile>
#include <QPainterPathStroker>
#include <QTest>

namespace zarvi::test {
namespace {

// xyxy holds left, top, right and bottom. Its length is not checked here, so a test can pass a
// malformed box. Without a personId the part counts for the person that contains it.
CropPart part(const QString& type, QList<double> xyxy, std::optional<QString> personId = std::nullopt)
{
    CropPart c;
    c.type = type;
    c.xyxy = std::move(xyxy);
    c.personId = std::move(personId);
    return c;
}

Person person(const QString& id, QList<CropPart> parts)
{
    Person p;
    p.id = id;
    p.cropParts = std::move(parts);
    return p;
}

// Compares the four edges and not position and size, so a failure names the side that is off.
void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-6) << what;
    EXPECT_NEAR(actual.top(), expected.top(), 1e-6) << what;
    EXPECT_NEAR(actual.right(), expected.right(), 1e-6) << what;
    EXPECT_NEAR(actual.bottom(), expected.bottom(), 1e-6) << what;
}

TEST(FaceRects, ScaledToTheBoxShrunkAndOnlyForFourNumberFaces)
{
    auto image = ImageModel::create(QStringLiteral("f"));
    // Two faces should survive from this list: the face of p1 and the last part of p3. The box
    // from (700, 400) to (700, 600) has no width, and p2 has only a body.
    image->persons = {
        person(QStringLiteral("p1"),
               {part(QStringLiteral("face"), {100, 100, 300, 300}), part(QStringLiteral("body"), {0, 0, 500, 700})}),
        person(QStringLiteral("p2"), {part(QStringLiteral("body"), {0, 0, 10, 10})}),
        person(QStringLiteral("p3"),
               {part(QStringLiteral("face"), {1, 2, 3}), part(QStringLiteral("face"), {700, 400, 700, 600}),
                part(QStringLiteral("face"), {600, 400, 800, 600}, QStringLiteral("own"))}),
        person(QStringLiteral("p4"), {}),
    };
    // The sizes are, in order, the box the picture is shown in, its natural size and the size of
    // the upload the face boxes refer to. Here the upload equals the natural size, so coordinates
    // are simply halved. The shrinking then takes 6% off the left and right, 4% off the top and
    // 13% off the bottom: a 100×100 face loses 6, 4, 6 and 13.
    const QList<FaceRect> faces =
        FaceSelectionBoxesOverlay::computeFaceRects(image, QSizeF(500, 400), QSizeF(1000, 800), QSizeF(1000, 800));
    ASSERT_EQ(faces.size(), 2) << "a body, three numbers, an empty box and no parts give nothing";
    EXPECT_EQ(faces[0].personId, QStringLiteral("p1"));
    // (100, 100, 300, 300) at half size is (50, 50, 150, 150), then shrunk.
    expectRect(faces[0].rect, QRectF(QPointF(56, 54), QPointF(144, 137)), "first");
    EXPECT_EQ(faces[1].personId, QStringLiteral("own")) << "the part's own person id wins";
    // (600, 400, 800, 600) becomes (300, 200, 400, 300) at half size, and the same insets give
    // 306, 204, 394 and 287.
    expectRect(faces[1].rect, QRectF(QPointF(306, 204), QPointF(394, 287)), "second");

    // Fractions of an upload of another shape go through the mapping.
    image->persons = {person(QStringLiteral("q"), {part(QStringLiteral("face"), {0, 0, 0.5, 0.5})})};
    // The square upload corresponds to the middle 500×500 of the 1000×500 picture, so its x starts
    // at 250. The fractions 0 to 0.5 cover 250 to 500 across and 0 to 250 down, and the insets of
    // that 250×250 face are 15, 10, 15 and 32.5.
    const QList<FaceRect> mapped =
        FaceSelectionBoxesOverlay::computeFaceRects(image, QSizeF(1000, 500), QSizeF(1000, 500), QSizeF(512, 512));
    ASSERT_EQ(mapped.size(), 1);
    expectRect(mapped[0].rect, QRectF(QPointF(250 + 15, 0 + 10), QPointF(500 - 15, 250 - 32.5)), "mapped");

    struct Empty {
        QSizeF box;
        QSizeF natural;
    };
    // One row has a box without width, the other a picture without height. Neither allows a scale,
    // so the answer is an empty list.
    for (const Empty& e : {Empty{QSizeF(0, 400), QSizeF(1000, 800)}, Empty{QSizeF(500, 400), QSizeF(1000, 0)}})
        EXPECT_TRUE(FaceSelectionBoxesOverlay::computeFaceRects(image, e.box, e.natural, std::nullopt).isEmpty());
    image->persons.clear();
    EXPECT_TRUE(FaceSelectionBoxesOverlay::computeFaceRects(image, QSizeF(500, 400), QSizeF(1000, 800), std::nullopt)
                    .isEmpty());
}

TEST(FaceRects, TheEarlierOfOverlappingFacesTakesTheHitWithinItsMargin)
{
    // The margin is 8 on each side: a reaches from 92 to 158 across and b from 122 to 188, both
    // from 92 to 158 down. The left and top limits belong to the area and the right and bottom
    // ones do not, so 92 hits while 188 and 158 miss. At (140, 120) both match and the first in
    // the list wins.
    const QList<FaceRect> faces{{QStringLiteral("a"), QRectF(100, 100, 50, 50)},
                                {QStringLiteral("b"), QRectF(130, 100, 50, 50)}};
    struct Case {
        QPointF point;
        std::optional<QString> hit;
    };
    const Case cases[] = {
        {QPointF(140, 120), QStringLiteral("a")}, // inside both
        {QPointF(92, 92), QStringLiteral("a")}, // on the margin's corner
        {QPointF(91.9, 120), std::nullopt}, // just outside it
        {QPointF(187.9, 120), QStringLiteral("b")}, // right margin, open edge
        {QPointF(188, 120), std::nullopt},          {QPointF(160, 157.9), QStringLiteral("b")},
        {QPointF(160, 158), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FaceSelectionBoxesOverlay::hitTest(faces, c.point), c.hit) << c.point.x() << "," << c.point.y();
}

TEST(FaceBrackets, FourOpenCornersWithArcsAndArmsOfTheirSize)
{
    EXPECT_TRUE(FaceSelectionBoxesOverlay::cornerBrackets(QRectF(0, 0, 0, 20)).isEmpty());
    const QRectF rect(0, 0, 200, 100);
    const QPainterPath path = FaceSelectionBoxesOverlay::cornerBrackets(rect);
    EXPECT_EQ(path.boundingRect(), rect);
    // Asking the path itself whether it contains a point would test the area it encloses. The
    // stroke turns the lines into a shape 1 wide, so contains tells whether a point lies on a
    // drawn line, up to 0.5 to either side.
    QPainterPathStroker stroker;
    stroker.setWidth(1);
    const QPainterPath stroke = stroker.createStroke(path);
    // s = 100: radius 10, arms 22 from each corner; the middles are open.
    struct Probe {
        QPointF point;
        bool drawn;
    };
    // (21, 0) is still on the arm of 22 and (24, 0) is past its end. The corner itself is cut off
    // by the arc, so (0.5, 0.5) is empty, while the middle of the arc lies at 10 - 10 / √2 = 2.93
    // in both directions.
    const Probe probes[] = {{{15, 0}, true},   {{0, 15}, true},     {{21, 0}, true},     {{24, 0}, false},
                            {{100, 0}, false}, {{0, 50}, false},    {{200, 15}, true},   {{185, 100}, true},
                            {{0, 85}, true},   {{0.5, 0.5}, false}, {{2.93, 2.93}, true}};
    for (const Probe& p : probes)
        EXPECT_EQ(stroke.contains(p.point), p.drawn) << p.point.x() << "," << p.point.y();
    // Small faces: the radius and arms follow the side.
    const QPainterPath small = FaceSelectionBoxesOverlay::cornerBrackets(QRectF(0, 0, 20, 20));
    const QPainterPath smallStroke = stroker.createStroke(small);
    // For a side of 20 the arm is 5.6 and not the 22 of the larger box, so (5, 0) is drawn and the
    // middle of the edge at (10, 0) stays open.
    EXPECT_TRUE(smallStroke.contains(QPointF(5, 0)));
    EXPECT_FALSE(smallStroke.contains(QPointF(10, 0))) << "arms of 5.6";
}

// ---- on the canvas

class FaceHolder final : public AddonSettingsHolder, public FaceSelectionChoice {
public:
    FaceSelectionChoice* faceSelectionChoice() override { return this; }
    QSet<QString> getSelectedPersonIds(const ImageModelPtr& image) const override
    {
        // value gives an empty set for an image without a choice and adds no entry, which lets
        // this method stay const.
        return chosen.value(image ? image->uuid : QString());
    }
    void toggleFaceSelection(const ImageModelPtr& image, const QString& personId) override
    {
        // The first toggle for an image creates its empty set here.
        QSet<QString>& ids = chosen[image->uuid];
        // remove returns false when the id was not in the set, and in that case it is added; one
        // call therefore switches the choice either way.
        if (!ids.remove(personId))
            ids.insert(personId);
        ++toggles;
        // chosen is a plain hash that nobody can observe, so the changed number is what tells the
        // canvas to read the selection again.
        revision.set(revision.value() + 1);
    }
    const ObservableBase* faceSelectionRevision() const override { return &revision; }

    QHash<QString, QSet<QString>> chosen;
    int toggles = 0;
    Observable<int> revision{0};
};

class FaceBoxes : public CanvasTest {
protected:
    FaceHolder& installFaceHolder(AddonSettingsHolderKind kind)
    {
        // The fixture owns the holder and the registry gets a plain pointer. Members are destroyed
        // after TearDown has cleared the registry, so the pointer does not outlast its target
        // there.
        m_faces = std::make_unique<FaceHolder>();
        FaceHolder* raw = m_faces.get();
        AddonSettingsHolders::install(kind, [raw]() -> AddonSettingsHolder* { return raw; });
        return *raw;
    }
    // Three faces on a 1600×1200 original whose 800×600 preview was uploaded.
    ImageModelPtr addFaces(const QString& uuid, int people = 3)
    {
        auto image = addImage(uuid);
        // These are pixels of the 800×600 preview, so they double on the 1600×1200 original. There
        // are three boxes, so people must not be more than 3.
        const QList<QList<double>> boxes{{100, 100, 200, 220}, {350, 120, 450, 240}, {600, 100, 700, 220}};
        for (int i = 0; i < people; ++i)
            image->persons.append(person(QStringLiteral("p%1").arg(i + 1), {part(QStringLiteral("face"), boxes[i])}));
        return image;
    }
    FaceSelectionBoxesOverlay* faces() const
    {
        // Null when there is no canvas, no original layer or no face overlay on it. The tests use
        // the null both to wait for the overlay and to check that it is absent.
        return canvas() && canvas()->originalLayer() ? canvas()->originalLayer()->faceBoxes() : nullptr;
    }
    // The widget point at the middle of a person's bracket.
    QPoint centreOf(const QString& id)
    {
        OriginalImageLayer* layer = canvas()->originalLayer();
        // The layout box is in canvas coordinates before zoom and pan, and the face rectangles are
        // relative to its corner, hence the offset added below. A test that has set a view
        // transform must map the returned point through it.
        const std::optional<LayoutBox> box = layer->layoutBox(QSizeF(canvas()->size()));
        EXPECT_TRUE(box.has_value());
        for (const FaceRect& face : faces()->faceRects(box->rect().size()))
            if (face.personId == id)
                return (face.rect.center() + box->rect().topLeft()).toPoint();
        // The function returns a value, so the failure is recorded without an ASSERT and a default
        // point is handed back.
        ADD_FAILURE() << "no face " << id.toStdString();
        return {};
    }
    bool boxesReady()
    {
        // The rectangles need the overlay, the upload size read from the preview and the natural
        // size of the original, and these may arrive at different times.
        return waitFor(
            [&] { return faces() && faces()->uploadSizeRead() && canvas()->originalLayer()->naturalSize(); });
    }

    std::unique_ptr<FaceHolder> m_faces;
};

TEST_F(FaceBoxes, RealHoverAndClicksToggleTheRetouchChoice)
{
    FaceHolder& choice = installFaceHolder(AddonSettingsHolderKind::FaceRetouch);
    auto image = addFaces(QStringLiteral("faces"));
    showView();
    view(image, QStringLiteral("face-retouch"));
    ASSERT_TRUE(boxesReady());
    EXPECT_EQ(faces()->uploadSize(), QSizeF(800, 600)) << "read from the preview's header";
    // The upload (800×600) is the original (1600×1200) at half size.
    const std::optional<LayoutBox> box = canvas()->originalLayer()->layoutBox(QSizeF(canvas()->size()));
    ASSERT_TRUE(box.has_value());
    const QList<FaceRect> rects = faces()->faceRects(box->rect().size());
    ASSERT_EQ(rects.size(), 3);
    // k is the number of canvas pixels for one pixel of the original.
    const qreal k = box->rect().width() / 1600;
    // The first face is 100 to 200 by 100 to 220 in the preview, so 200 to 400 by 200 to 440 in
    // the original. With insets of 6% of 200 on the left and 13% of 240 at the bottom, the left
    // edge is 212 k and the bottom 408.8 k.
    EXPECT_NEAR(rects[0].rect.left(), (200 + 0.06 * 200) * k, 1e-6);
    EXPECT_NEAR(rects[0].rect.bottom(), (440 - 0.13 * 240) * k, 1e-6);

    QTest::mouseMove(canvas(), centreOf(QStringLiteral("p2")));
    EXPECT_EQ(faces()->hoveredId(), QStringLiteral("p2"));
    EXPECT_EQ(canvas()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, centreOf(QStringLiteral("p2")));
    EXPECT_EQ(choice.chosen.value(QStringLiteral("faces")), QSet<QString>{QStringLiteral("p2")});
    EXPECT_EQ(faces()->selectedIds(), QSet<QString>{QStringLiteral("p2")});
    // p3 joins the choice and the second click on p2 takes it out again, which leaves p3 alone
    // after three toggles.
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, centreOf(QStringLiteral("p3")));
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, centreOf(QStringLiteral("p2")));
    EXPECT_EQ(choice.chosen.value(QStringLiteral("faces")), QSet<QString>{QStringLiteral("p3")});

    // Between faces: no hover, the canvas's cursor; a click toggles nothing.
    const QPoint between(centreOf(QStringLiteral("p1")).x(), canvas()->height() - 20);
    // The point lies 20 above the canvas's bottom edge, well under the faces, which end in the
    // upper half of the picture.
    QTest::mouseMove(canvas(), between);
    EXPECT_FALSE(faces()->hoveredId().has_value());
    EXPECT_NE(canvas()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, between);
    EXPECT_EQ(choice.toggles, 3);

    // A drag that ends on a face pans and toggles nothing.
    const QPoint p1 = centreOf(QStringLiteral("p1"));
    // The press starts 40 to the right of the face's middle and the release is exactly on it, so a
    // release taken for a click would raise the count to 4.
    QTest::mousePress(canvas(), Qt::LeftButton, Qt::NoModifier, p1 + QPoint(40, 0));
    QTest::mouseMove(canvas(), p1 + QPoint(20, 0));
    QTest::mouseRelease(canvas(), Qt::LeftButton, Qt::NoModifier, p1);
    EXPECT_EQ(choice.toggles, 3);

    // Zoomed, the faces follow the viewer.
    holder().viewTransform.set(QMatrix4x4(2, 0, 0, -700, 0, 2, 0, -150, 0, 0, 1, 0, 0, 0, 0, 1));
    settle();
    const QPointF scene = QPointF(centreOf(QStringLiteral("p3")));
    // centreOf ignores the zoom, so its point goes through the same transform as the picture: x
    // becomes 2x - 700 and y becomes 2y - 150.
    const QPoint onScreen = holder().viewTransform.value().toTransform().map(scene).toPoint();
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, onScreen);
    // p3 was the one face still chosen, so hitting it under zoom empties the set.
    EXPECT_TRUE(choice.chosen.value(QStringLiteral("faces")).isEmpty());
}

TEST_F(FaceBoxes, EachFaceIsACheckBoxOverItsBracketForAssistiveTechnology)
{
    FaceHolder& choice = installFaceHolder(AddonSettingsHolderKind::FaceRetouch);
    auto image = addFaces(QStringLiteral("named"));
    showView();
    view(image, QStringLiteral("face-retouch"));
    ASSERT_TRUE(boxesReady());
    settle();
    // The check boxes a screen reader finds on the photo view now.
    const auto checkBoxes = [this] {
        // Hidden children are passed over, so the list holds what is on offer at this moment.
        // Without an accessible interface for the canvas the loop does not run and the list is
        // empty.
        QList<QAccessibleInterface*> found;
        QAccessibleInterface* photo = QAccessible::queryAccessibleInterface(canvas());
        for (int i = 0; photo && i < photo->childCount(); ++i)
            if (QAccessibleInterface* child = photo->child(i);
                child && child->role() == QAccessible::CheckBox && !child->state().invisible)
                found.append(child);
        return found;
    };
    QList<QAccessibleInterface*> boxes = checkBoxes();
    // The boxes are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(boxes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString id = QStringLiteral("p%1").arg(i + 1);
        // Names count from 1 in the order of the persons.
        EXPECT_EQ(boxes[i]->text(QAccessible::Name), t().addons().swapFaceIndex({.index = i + 1}));
        // Accessible rectangles are in screen coordinates, so the canvas point is mapped to the
        // screen before the comparison.
        EXPECT_TRUE(boxes[i]->rect().contains(canvas()->mapToGlobal(centreOf(id)))) << "over face " << i + 1;
        EXPECT_FALSE(boxes[i]->state().checked);
    }

    // Its action turns the face as a click on the bracket does, and the
    // check box follows the choice.
    QAccessibleActionInterface* action = boxes[1]->actionInterface();
    ASSERT_NE(action, nullptr);
    action->doAction(QAccessibleActionInterface::toggleAction());
    // The choice changes within the action itself. The check box shows it after the events are
    // delivered, so the boxes are collected again after settle.
    EXPECT_EQ(choice.chosen.value(QStringLiteral("named")), QSet<QString>{QStringLiteral("p2")});
    settle();
    boxes = checkBoxes();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_TRUE(boxes[1]->state().checked);
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, centreOf(QStringLiteral("p2")));
    settle();
    boxes = checkBoxes();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_FALSE(boxes[1]->state().checked) << "the mouse goes through the check box to the canvas";

    // Zoomed in, each box follows its face on the screen.
    const QRect before = boxes[2]->rect();
    // This enlarges by 1.5 and moves by (-200, -100). The box must grow and also lie over the
    // mapped middle of p3, since a larger box in the old place would satisfy the width check
    // alone.
    holder().viewTransform.set(QMatrix4x4(1.5, 0, 0, -200, 0, 1.5, 0, -100, 0, 0, 1, 0, 0, 0, 0, 1));
    settle();
    boxes = checkBoxes();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_GT(boxes[2]->rect().width(), before.width());
    const QPoint zoomed =
        holder().viewTransform.value().toTransform().map(QPointF(centreOf(QStringLiteral("p3")))).toPoint();
    EXPECT_TRUE(boxes[2]->rect().contains(canvas()->mapToGlobal(zoomed)));

    // A view of one person has no boxes, and so no check boxes.
    auto single = addFaces(QStringLiteral("single"), 1);
    view(single, QStringLiteral("face-retouch"));
    settle();
    EXPECT_TRUE(checkBoxes().isEmpty());
}

TEST_F(FaceBoxes, OnlyTheCurrentAddonsHolderIsAskedAndWithoutItAllShowChosen)
{
    FaceHolder& face = installFaceHolder(AddonSettingsHolderKind::FaceRetouch);
    // The choice is placed directly and not by a toggle, so toggles stays 0 and the check after
    // the click below counts from there.
    face.chosen[QStringLiteral("mk")] = {QStringLiteral("p1")};
    auto image = addFaces(QStringLiteral("mk"));
    showView();
    view(image, QStringLiteral("makeup_retouch"));
    ASSERT_TRUE(boxesReady());
    // No holder is installed for the makeup add-on, so the boxes fall back to showing all three
    // faces as chosen, and a click has no choice to change.
    EXPECT_EQ(faces()->selectedIds(), (QSet<QString>{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}))
        << "the face-retouch holder's choice is not the makeup add-on's";
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, centreOf(QStringLiteral("p2")));
    EXPECT_EQ(face.toggles, 0);

    // The key with an underscore leads to the same holder as the hyphenated one in the other
    // tests, and its stored choice of p1 replaces the fallback.
    holder().currentAddonKey.set(QStringLiteral("face_retouch"));
    settle();
    ASSERT_NE(faces(), nullptr);
    EXPECT_EQ(faces()->selectedIds(), QSet<QString>{QStringLiteral("p1")});
}

TEST_F(FaceBoxes, NoBoxesForOnePersonOtherAddonsOrAQueuedImage)
{
    installFaceHolder(AddonSettingsHolderKind::FaceRetouch);
    installQueue();
    installTracker();
    auto single = addFaces(QStringLiteral("one"), 1);
    auto many = addFaces(QStringLiteral("many"));
    showView();
    view(single, QStringLiteral("face-retouch"));
    settle();
    EXPECT_EQ(faces(), nullptr);
    // The same three faces are tried with another add-on first. They then become ready under
    // face-retouch, so the overlay's later absence comes from the queue and not from the image.
    view(many, QStringLiteral("upscale"));
    EXPECT_EQ(faces(), nullptr);
    view(many, QStringLiteral("face-retouch"));
    ASSERT_TRUE(boxesReady());
    holdInQueue(many);
    EXPECT_EQ(faces(), nullptr) << "queued: the radar instead";
    EXPECT_NE(canvas()->originalLayer()->radar(), nullptr);
}

TEST_F(FaceBoxes, TheUploadSizeIsReadAgainOnlyForANewPreviewFile)
{
    installFaceHolder(AddonSettingsHolderKind::FaceRetouch);
    auto image = addFaces(QStringLiteral("up"));
    showView();
    view(image, QStringLiteral("face-retouch"));
    ASSERT_TRUE(boxesReady());
    EXPECT_EQ(faces()->uploadSize(), QSizeF(800, 600));

    // Written anew under the same path: read again.
    const QString preview = *image->previewFullPath;
    ASSERT_TRUE(QFile::remove(preview));
    // The preview lies directly in the test's folder, so writing under its bare file name fills
    // the same path again, now with 400×300.
    writeScene(QFileInfo(preview).fileName(), QSize(400, 300));
    QFile file(preview);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The modification time is moved 60 seconds ahead, so the new file differs from the old one
    // even where file times are coarse.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    const QString other = writeScene(QStringLiteral("other_preview.png"), QSize(640, 480));
    image->previewFullPath = other;
    // The path was changed inside the model without touching the list, so refresh is needed to
    // make the canvas look at the image again.
    holder().workspaceImages.refresh();
    ASSERT_TRUE(waitFor([&] { return faces() && faces()->uploadSize() == QSizeF(640, 480); }));
    // Going back to the first path must give 400×300. A size remembered for the path alone would
    // still be 800×600.
    image->previewFullPath = preview;
    holder().workspaceImages.refresh();
    ASSERT_TRUE(waitFor([&] { return faces() && faces()->uploadSize() == QSizeF(400, 300); }));
}

} // namespace
} // namespace zarvi::test
