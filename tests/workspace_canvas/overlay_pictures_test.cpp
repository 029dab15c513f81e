// Pictures of the canvas overlays in Vietnamese, English and Chinese: the
// processing overlay with a message being typed, and the brackets of three
// faces (chosen, hovered, plain).
#include "canvas_support.h"
#include "features/services/loading_messages/loading_message_service.h"
#include "features/workspace/canvas/face_selection_boxes_overlay.h"
#include "features/workspace/canvas/radar_scan_overlay.h"
#include "localization/locale_settings.h"
#include "tests/support/pictures.h"

#include <QTest>

namespace zarvi::test {
namespace {

// Renders the canvas in each language, writes the pictures to files and checks what they show. The
// fixture loads one message in three languages into the shared loading message service. For each
// locale the body then opens a queued image to catch the radar overlay mid-typing, and a second
// image with three faces to catch the brackets. Fixture and body share the service singleton and
// the fake clock, so teardown empties the service again. The locale has to be set before the view
// is shown and the clock moved before a picture is taken.
struct Language {
    AppLocale locale;
    const char* suffix;
};

const Language kLanguages[] = {{AppLocale::vi, "vi"}, {AppLocale::en, "en"}, {AppLocale::zhCn, "zh_CN"}};

// Holder and choice in one object. It reports p1 as selected whatever image is asked about and
// ignores toggles, so the mouse moves below can change the hover but not the selection.
class ChosenFaces final : public AddonSettingsHolder, public FaceSelectionChoice {
public:
    FaceSelectionChoice* faceSelectionChoice() override { return this; }
    QSet<QString> getSelectedPersonIds(const ImageModelPtr&) const override { return {QStringLiteral("p1")}; }
    void toggleFaceSelection(const ImageModelPtr&, const QString&) override {}
};

// Corners are left, top, right, bottom: {90, 90, 210, 230} is a face 120 wide and 140 high.
CropPart face(QList<double> xyxy)
{
    CropPart c;
    c.type = QStringLiteral("face");
    c.xyxy = std::move(xyxy);
    return c;
}

class OverlayPictures : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        // The service is a singleton, so a ticker left by an earlier test would carry its count
        // and last message into this one.
        LoadingMessageService::instance().tickers().clear();
    }
    void TearDown() override
    {
        LoadingMessageService::instance().messagesData().set(LoadingMessagesData{});
        LoadingMessageService::instance().tickers().clear();
        CanvasTest::TearDown();
    }
    QImage save(const QString& name)
    {
        // Repaints before grabbing, so the picture shows the state the clock and the pointer have
        // just reached.
        view()->repaint();
        const QImage picture = grabPicture(view());
        writePicture(picture, QStringLiteral("workspace_canvas"), name);
        expectShowsWhole(view(), name);
        return picture;
    }
};

TEST_F(OverlayPictures, RadarWithATypedMessageAndFaceBrackets)
{
    LoadingMessagesTiming timing;
    timing.typingSpeedMsPerChar = 40;
    // Equal bounds leave the random interval one value, and a minute is far beyond the 500 ms the
    // clock is moved per language.
    timing.slowRotateMinMs = timing.slowRotateMaxMs = 60000;
    LoadingMessageItem item;
    item.id = QStringLiteral("m1");
    item.phase = QStringLiteral("phase_3");
    item.content = QJsonObject{
        {QStringLiteral("vi"), QStringLiteral("Đang phân tích ánh sáng và màu da để giữ nét tự nhiên cho ảnh của bạn")},
        {QStringLiteral("en"), QStringLiteral("Analysing light and skin tones to keep your photo looking natural")},
        {QStringLiteral("zh"), QStringLiteral("正在分析光线和肤色，让您的照片保持自然")}};
    LoadingMessagesData data;
    data.version = QStringLiteral("pictures");
    data.timing = timing;
    data.messages = {item};
    LoadingMessageService::instance().messagesData().set(data);

    installQueue();
    installTracker();
    ChosenFaces chosen;
    // The factory hands out the address of the local object, so the canvas and this test work with
    // the same choice.
    AddonSettingsHolders::install(AddonSettingsHolderKind::FaceRetouch,
                                  [&chosen]() -> AddonSettingsHolder* { return &chosen; });
    for (const Language& l : kLanguages) {
        SCOPED_TRACE(l.suffix);
        const QString suffix = QString::fromLatin1(l.suffix);
        LocaleSettings::instance().setLocale(l.locale);
        showView();

        auto queued = addImage(QStringLiteral("radar-") + suffix);
        view(queued);
        holdInQueue(queued);
        ASSERT_TRUE(waitFor([&] { return canvas()->originalLayer()->hasPicture(); }));
        RadarScanOverlay* radar = canvas()->originalLayer()->radar();
        ASSERT_NE(radar, nullptr);
        // At 40 ms a character the shortest text, 19 Chinese characters, needs 760 ms, so 500 ms
        // leaves all three languages unfinished.
        clock.advance(500); // the beam on its way, the text partly typed
        settle();
        EXPECT_TRUE(radar->messages()->isTyping());
        EXPECT_FALSE(radar->messages()->visibleText().isEmpty());
        const QImage radarPicture = save(QStringLiteral("radar_typing_") + suffix);
        EXPECT_GT(distinctColours(radarPicture), 40);

        auto faces = addImage(QStringLiteral("faces-") + suffix);
        const QList<QList<double>> boxes{{90, 90, 210, 230}, {340, 110, 460, 250}, {590, 90, 710, 230}};
        for (int i = 0; i < 3; ++i) {
            Person p;
            // Ids run p1 to p3 in the order of the boxes. p1 matches the chosen id, p2 gets the
            // pointer, p3 stays plain.
            p.id = QStringLiteral("p%1").arg(i + 1);
            p.cropParts = {face(boxes[i])};
            faces->persons.append(p);
        }
        view(faces, QStringLiteral("face-retouch"));
        // The overlay pointer may still be null while the image opens, hence the check before it
        // is used.
        ASSERT_TRUE(waitFor([&] {
            FaceSelectionBoxesOverlay* f = canvas()->originalLayer()->faceBoxes();
            return f && f->uploadSizeRead() && canvas()->originalLayer()->hasPicture();
        }));
        FaceSelectionBoxesOverlay* overlay = canvas()->originalLayer()->faceBoxes();
        const std::optional<LayoutBox> box = canvas()->originalLayer()->layoutBox(QSizeF(canvas()->size()));
        ASSERT_TRUE(box.has_value());
        const QList<FaceRect> rects = overlay->faceRects(box->rect().size());
        ASSERT_EQ(rects.size(), 3);
        // From elsewhere first: a move to where the pointer already is sends nothing.
        QTest::mouseMove(canvas(), QPoint(5, 5));
        // Face rectangles are relative to the picture's layout box, so its top left corner is
        // added to get a point on the canvas.
        QTest::mouseMove(canvas(), (rects[1].rect.center() + box->rect().topLeft()).toPoint());
        ASSERT_EQ(overlay->hoveredId(), QStringLiteral("p2"));
        save(QStringLiteral("face_brackets_") + suffix);
    }
    AddonSettingsHolders::uninstall(AddonSettingsHolderKind::FaceRetouch);
}

} // namespace
} // namespace zarvi::test
