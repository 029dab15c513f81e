// The output-history panel's controller: the record it resolves, where the
// panel goes, and how it follows the viewed image, the window and the
// button.
#include "features/workspace/output_history/output_history_button.h"
#include "features/workspace/output_history/output_history_popup.h"
#include "features/workspace/output_history/output_history_popup_controller.h"
#include "tests/output_history/history_support.h"

#include <QFile>
#include <QHBoxLayout>
#include <QTest>

namespace zarvi::test {
namespace {

using Kind = AddonSettingsHolderKind;
using Popup = OutputHistoryPopupController;

// Drives the panel through the pieces a user touches: a button in a real window, the workspace's
// viewed image, and mouse presses. Setting viewingImage decides whether the button shows and what
// the open panel describes; a press makes the controller open or remove an overlay that covers the
// window. Changes made through the workspace, the window or the button's deletion are checked
// after spin(), because the panel follows them later than the call. The last three tests skip the
// panel and call resolveHistory() directly to check which source wins for each value.
AddonOutputHistoryPtr recordOf(AddonOutputHistory record)
{
    return std::make_shared<const AddonOutputHistory>(std::move(record));
}

// With a button at x 700, y 600 the panel's left is 700 - 430 = 270 and its bottom 600 - 40 = 560.
// The left is held between 16 and window width - 616, so x 100 gives 16 and x 1240 gives 664. The
// height asked for, 800, is cut to 520, and further when the room above is less: a button at y 300
// leaves 260 - 16 = 244. In a 500 wide window the width shrinks to 500 - 32 = 468. A null anchor
// has no room above it, so the height is 0 and not negative.
TEST(OutputHistoryPlacement, ThePanelSitsAboveTheButtonInsideTheWindow)
{
    const QSize window(1280, 720);
    const struct {
        const char* name;
        QRect anchor;
        QSize window;
        QRect panel;
    } cases[] = {
        {"middle", QRect(700, 600, 36, 36), window, QRect(270, 40, 600, 520)},
        {"left edge", QRect(100, 600, 36, 36), window, QRect(16, 40, 600, 520)},
        {"right edge", QRect(1240, 600, 36, 36), window, QRect(664, 40, 600, 520)},
        {"exactly wide enough", QRect(700, 600, 36, 36), QSize(632, 720), QRect(16, 40, 600, 520)},
        {"narrow window", QRect(400, 600, 36, 36), QSize(500, 720), QRect(16, 40, 468, 520)},
        {"short window", QRect(700, 300, 36, 36), window, QRect(270, 16, 600, 244)},
        {"no anchor", QRect(), window, QRect(16, 16, 600, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Popup::panelGeometry(c.anchor, c.window, 800), c.panel) << c.name;
    // A short record asks for less.
    EXPECT_EQ(Popup::panelGeometry(QRect(700, 600, 36, 36), window, 300), QRect(270, 260, 600, 300));
}

// Each test gets a shown 1280 by 720 window with the button at its bottom right. That leaves room
// above the button for the panel and a parent for the overlay.
class PopupControllerTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        auto* row = new QHBoxLayout(window.get());
        row->addStretch(1);
        // The layout hands the button to the window, so the window deletes it; the member is a
        // plain pointer for the tests' use.
        button = new OutputHistoryButton(ServiceContainer::instance());
        row->addWidget(button, 0, Qt::AlignBottom);
        window->show();
        spin();
    }
    void TearDown() override
    {
        // The controller lives in the container, not in the window, so its overlay is taken down
        // while the parent window still exists. existingIn() may give null, when a test never
        // asked for a controller.
        if (Popup* popup = Popup::existingIn(ServiceContainer::instance()))
            popup->removeOverlay();
        window.reset();
        HistoryTest::TearDown();
    }

    Popup& popup() { return Popup::ensure(ServiceContainer::instance()); }
    void view(const ImageModelPtr& image) { workspace->viewingImage.set(image); }
    void press() { QTest::mouseClick(button, Qt::LeftButton); }

    std::unique_ptr<QWidget> window;
    OutputHistoryButton* button = nullptr;
};

// The overlay covers the whole window, button included, yet the second press still reaches the
// button because QTest sends the event straight to the widget it is given. Closing must also drop
// the shown image, not just hide the overlay.
TEST_F(PopupControllerTest, TheButtonShowsOnlyForAResultAndTogglesThePanel)
{
    EXPECT_FALSE(button->isVisible());
    const ImageModelPtr plain = ImageModel::create(QStringLiteral("plain"));
    view(plain);
    EXPECT_FALSE(button->isVisible());
    const ImageModelPtr image = resultImage(QStringLiteral("a"));
    view(image);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Processing details"));

    press();
    ASSERT_TRUE(popup().overlay());
    EXPECT_TRUE(popup().shown.value());
    EXPECT_EQ(popup().shownImage(), image);
    EXPECT_EQ(popup().overlay()->parentWidget(), window.get());
    EXPECT_EQ(popup().overlay()->geometry(), window->rect());

    press();
    spin();
    EXPECT_FALSE(popup().overlay());
    EXPECT_FALSE(popup().shown.value());
    EXPECT_FALSE(popup().shownImage());
}

// Both clicks go to the layer itself, so the position alone tells inside from outside. The point
// (4, 4) is outside for any placement, since the panel keeps 16 pixels from the window's left and
// top.
TEST_F(PopupControllerTest, APressOutsideThePanelClosesIt)
{
    view(resultImage(QStringLiteral("a")));
    press();
    auto* layer = qobject_cast<OutputHistoryPopup*>(popup().overlay());
    ASSERT_TRUE(layer);
    // Inside the panel: stays.
    QTest::mouseClick(layer, Qt::LeftButton, {}, layer->panel()->geometry().center());
    EXPECT_TRUE(popup().shown.value());
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(4, 4));
    spin();
    EXPECT_FALSE(popup().shown.value());
    EXPECT_FALSE(popup().shownImage());
}

TEST_F(PopupControllerTest, ThePanelFollowsTheViewedImageAfterTheFrame)
{
    AddonOutputHistory first;
    first.prompt = QStringLiteral("first");
    AddonOutputHistory second;
    second.prompt = QStringLiteral("second");
    const ImageModelPtr a = resultImage(QStringLiteral("a"), recordOf(first));
    const ImageModelPtr b = resultImage(QStringLiteral("b"), recordOf(second));
    view(a);
    press();
    // A QPointer turns null when the overlay is deleted. A raw pointer could equal the new
    // overlay's address by chance and make the comparison below fail for no reason.
    QPointer<QWidget> opened = popup().overlay();
    ASSERT_TRUE(opened);
    EXPECT_EQ(popup().shownHistory()->prompt, std::optional<QString>(QStringLiteral("first")));

    view(b);
    spin();
    ASSERT_TRUE(popup().overlay());
    EXPECT_NE(popup().overlay(), opened.data());
    EXPECT_EQ(popup().shownImage(), b);
    EXPECT_EQ(popup().shownHistory()->prompt, std::optional<QString>(QStringLiteral("second")));

    // An image whose result came meanwhile (the tracker refreshes the viewed
    // image): rebuilt with the new record.
    AddonOutputHistory third;
    third.prompt = QStringLiteral("third");
    b->outputHistory = recordOf(third);
    // viewingImage still holds the same image pointer; what changed is the record behind it. The
    // controller therefore has to resolve the record again even when the image is the one already
    // shown.
    workspace->viewingImage.refresh();
    spin();
    EXPECT_EQ(popup().shownHistory()->prompt, std::optional<QString>(QStringLiteral("third")));

    view(ImageModel::create(QStringLiteral("no-result")));
    spin();
    EXPECT_FALSE(popup().overlay());
    EXPECT_FALSE(popup().shown.value());
    EXPECT_FALSE(popup().shownImage());
}

// A button made for a container of its own follows that container's
// workspace and opens that container's panel, laid out for its add-on; the
// program's workspace and panel stay as they are.
TEST_F(PopupControllerTest, AButtonOfALocalContainerFollowsItsWorkspaceAndPanel)
{
    // The program's side gets another add-on and an image without a result, so a button or panel
    // that looked at the wrong container would show up as a wrong visibility or layout below.
    openAddon(QStringLiteral("upscale"));
    view(ImageModel::create(QStringLiteral("plain")));
    ServiceContainer local;
    auto* own = local.put(new AddonDetailController(local), true);
    own->currentAddon.set(AddonModel::fromJson(QJsonObject{{QStringLiteral("key"), QStringLiteral("swap-face")}}));
    own->currentAddonKey.set(QStringLiteral("swap-face"));
    {
        // The inner scope destroys this window, with the button and any panel in it, before the
        // local container they were made for is cleared.
        QWidget localWindow;
        localWindow.resize(1280, 720);
        auto* row = new QHBoxLayout(&localWindow);
        auto* localButton = new OutputHistoryButton(local);
        row->addWidget(localButton, 0, Qt::AlignBottom);
        localWindow.show();
        spin();
        EXPECT_FALSE(localButton->isVisible());
        AddonOutputHistory record;
        record.prompt = QStringLiteral("local");
        const ImageModelPtr image = ImageModel::create(QStringLiteral("local-image"));
        image->outputHistory = recordOf(record);
        own->viewingImage.set(image);
        EXPECT_TRUE(localButton->isVisible());
        EXPECT_FALSE(button->isVisible());

        QTest::mouseClick(localButton, Qt::LeftButton);
        Popup* localPopup = Popup::existingIn(local);
        ASSERT_TRUE(localPopup);
        EXPECT_NE(localPopup, &popup());
        ASSERT_TRUE(localPopup->shown.value());
        EXPECT_EQ(localPopup->shownImage(), image);
        EXPECT_EQ(localPopup->overlay()->parentWidget(), &localWindow);
        auto* layer = qobject_cast<OutputHistoryPopup*>(localPopup->overlay());
        ASSERT_TRUE(layer);
        EXPECT_TRUE(layer->isSwapFaceLayout());
        EXPECT_FALSE(popup().shown.value());

        // Its panel follows its own workspace's viewed image.
        own->viewingImage.set(ImageModel::create(QStringLiteral("no-result")));
        spin();
        EXPECT_FALSE(localPopup->shown.value());
    }
    local.clear();
    spin();
}

TEST_F(PopupControllerTest, AResizedWindowPlacesThePanelAgainstTheButton)
{
    view(resultImage(QStringLiteral("a")));
    press();
    auto* layer = qobject_cast<OutputHistoryPopup*>(popup().overlay());
    ASSERT_TRUE(layer);
    const QRect anchor(button->mapTo(window.get(), QPoint(0, 0)), button->size());
    // The same rule as in the placement test, worked from the button's real position.
    // QRect::bottom() is top + height - 1, hence the + 1 to get the edge.
    EXPECT_EQ(layer->panel()->geometry().left(), std::clamp(anchor.left() - 430, 16, window->width() - 616));
    EXPECT_EQ(layer->panel()->geometry().bottom() + 1, anchor.top() - 40);

    // At 560 wide the upper bound for the left would be 560 - 616 = -56, below the lower bound 16,
    // which std::clamp does not allow. So the expected left is written out as 16, and the width is
    // 560 - 32 = 528.
    window->resize(560, 500);
    spin();
    const QRect moved(button->mapTo(window.get(), QPoint(0, 0)), button->size());
    EXPECT_EQ(layer->geometry(), window->rect());
    EXPECT_EQ(layer->panel()->geometry().left(), 16);
    EXPECT_EQ(layer->panel()->geometry().width(), 528);
    EXPECT_EQ(layer->panel()->geometry().bottom() + 1, moved.top() - 40);
    EXPECT_GE(layer->panel()->geometry().top(), 16);
}

TEST_F(PopupControllerTest, TheButtonsScreenGoingClosesThePanel)
{
    view(resultImage(QStringLiteral("a")));
    press();
    ASSERT_TRUE(popup().shown.value());
    // Deleting a child takes it out of its parent, so the window will not delete it again in
    // TearDown.
    delete button;
    button = nullptr;
    spin();
    EXPECT_FALSE(popup().shown.value());
}

// Checks the order of the sources: the record's own resolution first, then the size stored on the
// image, then the size of the file at fullPath. The file is 40 by 30 so that an answer taken from
// it cannot be mistaken for the stored 1920 by 1080.
TEST_F(PopupControllerTest, AStoredPixelSizeGivesTheResolutionWithoutReadingAFile)
{
    const ImageModelPtr image = resultImage(QStringLiteral("a"), recordOf({}));
    // A file of another size where the canvas would look.
    image->fullPath = writePng(folder.path(), QStringLiteral("source.png"), QSize(40, 30));
    image->imageWidth = 1920;
    image->imageHeight = 1080;
    EXPECT_EQ(popup().resolveHistory(image)->outputResolution,
              std::optional<QString>(QString::fromUtf8("1920 × 1080")));
    // The height is still 1080. A stored size with one side missing is not mixed with the file's,
    // so both numbers now come from the file.
    image->imageWidth.reset();
    EXPECT_EQ(popup().resolveHistory(image)->outputResolution, std::optional<QString>(QString::fromUtf8("40 × 30")));
    // The record's own resolution wins.
    AddonOutputHistory own;
    own.outputResolution = QStringLiteral("10 × 10");
    image->outputHistory = recordOf(own);
    EXPECT_EQ(popup().resolveHistory(image)->outputResolution, std::optional<QString>(QStringLiteral("10 × 10")));
}

// Fields already in the record are kept and gaps are filled from the file: the width stays 500
// though the file is 64 wide, while the missing height becomes 48. The add-on name is the
// exception: the open add-on's localized name replaces the stored one. The result is a separate
// record, as the image's record is shared and const.
TEST_F(PopupControllerTest, AStoredRecordIsCompletedFromItsReferenceFile)
{
    openAddon(
        QStringLiteral("background-replace"),
        {{QStringLiteral("name"), QStringLiteral("Background")},
         {QStringLiteral("localized_name"), QJsonObject{{QStringLiteral("en"), QStringLiteral("New background")}}}});
    const QString path = writePng(folder.path(), QStringLiteral("bg.png"), QSize(64, 48));
    AddonOutputHistory stored;
    stored.addonName = QStringLiteral("old name");
    stored.referenceImagePath = path;
    stored.referenceImageWidth = 500; // kept
    const ImageModelPtr image = resultImage(QStringLiteral("a"), recordOf(stored));
    const AddonOutputHistoryPtr shown = popup().resolveHistory(image);
    EXPECT_EQ(shown->addonName, std::optional<QString>(QStringLiteral("New background")));
    EXPECT_EQ(shown->referenceImageWidth, std::optional<int>(500));
    EXPECT_EQ(shown->referenceImageHeight, std::optional<int>(48));
    EXPECT_EQ(shown->referenceFileSize, std::optional<QString>(AddonOutputHistory::formatFileSize(QFile(path).size())));
    // The image's own record stays as it was.
    EXPECT_FALSE(image->outputHistory->referenceImageHeight);
}

// With no file to measure, the size may come from the reference image a settings holder has now,
// provided its path equals the record's. The 111 by 222 image has another path, so both sides stay
// unset; the 800 by 600 one matches and fills them. The stored file size is kept throughout.
TEST_F(PopupControllerTest, AGoneReferenceFileIsCompletedOnlyFromAHoldersImageOfThatPath)
{
    const QString gone = folder.filePath(QStringLiteral("gone.png"));
    AddonOutputHistory stored;
    stored.referenceImagePath = gone;
    stored.referenceFileSize = QStringLiteral("12 KB");
    const ImageModelPtr image = resultImage(QStringLiteral("a"), recordOf(stored));

    FakeHistoryHolder fashion(Kind::FashionTryon);
    const ImageModelPtr other = ImageModel::create(QStringLiteral("other"));
    other->fullPath = folder.filePath(QStringLiteral("another.png"));
    other->imageWidth = 111;
    other->imageHeight = 222;
    fashion.reference = other;
    // Another image chosen since: its size is not this reference's.
    AddonOutputHistoryPtr shown = popup().resolveHistory(image);
    EXPECT_FALSE(shown->referenceImageWidth);
    EXPECT_FALSE(shown->referenceImageHeight);

    const ImageModelPtr same = ImageModel::create(QStringLiteral("same"));
    same->fullPath = gone;
    same->imageWidth = 800;
    same->imageHeight = 600;
    fashion.reference = same;
    shown = popup().resolveHistory(image);
    EXPECT_EQ(shown->referenceImageWidth, std::optional<int>(800));
    EXPECT_EQ(shown->referenceImageHeight, std::optional<int>(600));
    EXPECT_EQ(shown->referenceFileSize, std::optional<QString>(QStringLiteral("12 KB")));
    EXPECT_EQ(shown->referenceImagePath, std::optional<QString>(gone));
}

// The holder counts its reads, which proves that the current 4x setting is not even looked at,
// rather than read and dropped.
TEST_F(PopupControllerTest, AnImageWithoutRecordShowsOnlyWhatIsKnown)
{
    openAddon(QStringLiteral("upscale"), {{QStringLiteral("name"), QStringLiteral("Upscale")}});
    FakeHistoryHolder upscale(Kind::Upscale);
    upscale.scale = QStringLiteral("4x");
    const ImageModelPtr image = resultImage(QStringLiteral("a"));
    AddonOutputHistoryPtr shown = popup().resolveHistory(image);
    // The settings may have changed since Apply: none is read, no time made up.
    EXPECT_EQ(upscale.reads, 0);
    EXPECT_FALSE(shown->scale);
    EXPECT_FALSE(shown->processingTimeSec);
    EXPECT_FALSE(shown->createdAt);
    EXPECT_EQ(shown->addonName, std::optional<QString>(QStringLiteral("Upscale")));

    const QDateTime saved(QDate(2026, 3, 4), QTime(5, 6, 7));
    // savedAt is in milliseconds since the epoch and is what fills createdAt for an image with no
    // record. Before it is set, createdAt stays unset.
    image->savedAt = saved.toMSecsSinceEpoch();
    shown = popup().resolveHistory(image);
    EXPECT_EQ(shown->createdAt, std::optional<QDateTime>(saved));

    // With no add-on open there is no name to take, so a general word is shown instead of an empty
    // row.
    workspace->currentAddon.clear();
    EXPECT_EQ(popup().resolveHistory(image)->addonName, std::optional<QString>(QStringLiteral("Addon")));
}

} // namespace
} // namespace zarvi::test
