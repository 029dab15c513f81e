// The mask tools' keyboard, with real key events through an offscreen
// window: Space to pan, Escape, Enter and Backspace on a selection.
#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/settings/mask/inpaint_white_mask_settings_controller.h"
#include "features/workspace/settings/mask/remove_object_settings_controller.h"
#include "mask_tools_support.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

using namespace testing_masks;
using Mode = RemoveObjectToolMode;
using Shape = RemoveObjectSelectionSubMode;

// Both the id of the viewed image and the key of its mask record, so what the shortcuts change is
// found under the same name.
const QString kA = QStringLiteral("img-a");

// Counts the keys it receives (a mask tool never takes them away).
class KeySink final : public QWidget {
public:
    // Repeats and modifier keys are counted too, which the totals in the tests include.
    int presses = 0;
    int releases = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        ++presses;
        event->accept();
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        ++releases;
        event->accept();
    }
};

// Sends keys to a shown window with a focused widget, so the holder hears them on the way while
// the widget still counts what arrives. Tests then compare the holder's state with these counts.
class MaskKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        workspace = ServiceContainer::instance().put(
            new AddonDetailController(ServiceContainer::instance(), AddonDetailController::Options{}), true);
        image = ImageModel::create(kA);
        workspace->viewingImage.set(image);
        holder = new RemoveObjectSettingsController(ServiceContainer::instance(), std::make_shared<FakeSegmenter>());
        // Paired with close() in TearDown. After close() the holder no longer reacts to keys, as
        // AClosedHolderHearsNoKeys checks.
        holder->start();
        // Lets the plain widget take the keyboard focus, without which the keys would not reach
        // its counters.
        sink.setFocusPolicy(Qt::StrongFocus);
        sink.resize(200, 150);
        sink.show();
        sink.activateWindow();
        sink.setFocus();
        // The window has to be up before keys are sent. A failure here skips the test body, but
        // TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sink));
    }
    void TearDown() override
    {
        if (holder) {
            // AClosedHolderHearsNoKeys has closed the holder already, so close() must bear a
            // second call.
            holder->close();
            delete holder;
        }
        // Comes after the holder is deleted, since the holder was built on this container and its
        // workspace.
        ServiceContainer::instance().clear();
    }

    // The native window exists once the sink has been shown. Before that this is null.
    QWindow* window() { return sink.windowHandle(); }
    // Space through the window, as the platform delivers it; a held key's
    // auto-repeat as the window system marks it.
    void sendSpace(QEvent::Type type, bool autoRepeat)
    {
        if (!autoRepeat) {
            if (type == QEvent::KeyPress)
                QTest::keyPress(window(), Qt::Key_Space);
            else
                QTest::keyRelease(window(), Qt::Key_Space);
            return;
        }
        // Built by hand because the QTest key calls offer no auto-repeat mark, which is the last
        // argument here. sendEvent() delivers at once, so an event on the stack is enough.
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QGuiApplication::sendEvent(window(), &event);
    }

    AddonDetailController* workspace = nullptr;
    // Kept so that a test can take the image out of view and put the same one back.
    ImageModelPtr image;
    RemoveObjectSettingsController* holder = nullptr;
    KeySink sink;
};

TEST_F(MaskKeysTest, SpaceHeldPansWithAMaskToolAndDropsTheStroke)
{
    // A stroke is left unfinished on purpose, as the press of Space has to throw it away before
    // panning starts.
    holder->selectTool(Mode::draw);
    holder->beginStroke({0.2, 0.2}, false, 0.02);
    holder->appendStrokePoint({0.3, 0.3});

    sendSpace(QEvent::KeyPress, false);
    EXPECT_TRUE(holder->isSpacePanPressed.value());
    EXPECT_TRUE(holder->strokesFor(kA).isEmpty()); // discarded
    // With a mask tool active this gives the address of the flag itself, so a view can watch it.
    // Without a tool it gives null, as the next test shows.
    EXPECT_EQ(holder->spacePanPressed(), &holder->isSpacePanPressed);

    // Auto-repeat: a release and a press, both marked as repeats.
    sendSpace(QEvent::KeyRelease, true);
    // Had the repeated release been taken as real and the repeated press skipped, the flag would
    // be false at the check below and panning would stop while the key is still held.
    sendSpace(QEvent::KeyPress, true);
    EXPECT_TRUE(holder->isSpacePanPressed.value());

    sendSpace(QEvent::KeyRelease, false);
    EXPECT_FALSE(holder->isSpacePanPressed.value());
    // The stroke is already gone, so ending it must not store an empty or partial one.
    holder->endStroke(kA);
    EXPECT_FALSE(holder->hasMask(kA)); // releasing Space brings nothing back
    // The press and its repeat make two, and so do the releases. At least two arriving shows that
    // the holder passes them on.
    EXPECT_GE(sink.presses, 2); // never consumed
    EXPECT_GE(sink.releases, 2);
}

TEST_F(MaskKeysTest, SpaceWithoutAMaskToolIsNoPan)
{
    // Space goes down while no tool is chosen and stays down until near the end of the test.
    sendSpace(QEvent::KeyPress, false);
    EXPECT_FALSE(holder->isSpacePanPressed.value());
    EXPECT_EQ(holder->spacePanPressed(), nullptr);
    // The tool chosen while Space is still held: the next key reads it.
    holder->selectTool(Mode::selection);
    QTest::keyClick(window(), Qt::Key_A);
    EXPECT_TRUE(holder->isSpacePanPressed.value());
    sendSpace(QEvent::KeyRelease, false);
    EXPECT_FALSE(holder->isSpacePanPressed.value());
    // Space and A, so both keys reached the widget here too.
    EXPECT_EQ(sink.presses, 2);
}

TEST_F(MaskKeysTest, SelectionShortcuts)
{
    holder->selectTool(Mode::selection);
    holder->setSelectionSubMode(Shape::polygon);
    for (MaskStrokePoint p :
         {MaskStrokePoint{0.1, 0.1}, MaskStrokePoint{0.6, 0.1}, MaskStrokePoint{0.6, 0.6}, MaskStrokePoint{0.1, 0.6}})
        holder->addPolygonVertex(kA, p, false);

    // Backspace and Delete each take the last vertex: four become three, then two. The vertex
    // added afterwards makes three again, a triangle that can be closed.
    QTest::keyClick(window(), Qt::Key_Backspace);
    EXPECT_EQ(holder->selectionDraftPoints().size(), 3);
    QTest::keyClick(window(), Qt::Key_Delete);
    EXPECT_EQ(holder->selectionDraftPoints().size(), 2);
    holder->addPolygonVertex(kA, {0.6, 0.6}, false);

    QTest::keyClick(window(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_FALSE(holder->isSelectionDrafting());
    // The closed draft became a region of the viewed image, and closing it ended the draft.
    ASSERT_EQ(holder->regionsFor(kA).size(), 1);
    EXPECT_TRUE(holder->regionsFor(kA).first().isEraser()); // Alt erases
    EXPECT_EQ(holder->regionsFor(kA).first().kind(), MaskRegionKind::polygon);

    holder->addPolygonVertex(kA, {0.2, 0.2}, false);
    QTest::keyClick(window(), Qt::Key_Backspace); // one vertex: the draft goes
    EXPECT_FALSE(holder->isSelectionDrafting());

    holder->setSelectionSubMode(Shape::lasso);
    holder->beginSelection(kA, {0.2, 0.2}, false);
    // Enter on the number pad is a key of its own, apart from Return. The polygon above was closed
    // with Return, and this one must leave a lasso draft open.
    QTest::keyClick(window(), Qt::Key_Enter); // Enter closes polygons only
    EXPECT_TRUE(holder->isSelectionDrafting());
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_FALSE(holder->isSelectionDrafting());
    // Escape dropped the draft alone. The region stored earlier stays.
    EXPECT_EQ(holder->regionsFor(kA).size(), 1);
    EXPECT_EQ(sink.presses, 7); // with the Alt of Alt+Return
}

TEST_F(MaskKeysTest, ShortcutsNeedTheSelectionToolAndAViewedImage)
{
    holder->selectTool(Mode::selection);
    holder->setSelectionSubMode(Shape::polygon);
    holder->addPolygonVertex(kA, {0.1, 0.1}, false);
    holder->addPolygonVertex(kA, {0.5, 0.1}, false);
    // No image in view, so Escape has nothing to act on and the draft must remain.
    workspace->viewingImage.set(std::nullopt);
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(holder->isSelectionDrafting());
    workspace->viewingImage.set(image);
    // Written straight to the mode, past selectTool(), so that nothing but the mode changes. If
    // Backspace still acted, one vertex would be left and not two.
    holder->toolMode.set(Mode::draw);
    QTest::keyClick(window(), Qt::Key_Backspace);
    EXPECT_EQ(holder->selectionDraftPoints().size(), 2);
}

TEST_F(MaskKeysTest, AClosedHolderHearsNoKeys)
{
    // A tool is active before closing, so when Space does nothing afterwards the closing is the
    // reason, not a missing tool.
    holder->selectTool(Mode::draw);
    holder->close();
    EXPECT_FALSE(holder->isSpacePanPressed.value());
    sendSpace(QEvent::KeyPress, false);
    EXPECT_FALSE(holder->isSpacePanPressed.value());
    sendSpace(QEvent::KeyRelease, false);
}

TEST_F(MaskKeysTest, InpaintTakesSpaceOnly)
{
    // The fixture's own holder is listening as well, but no tool was chosen on it, so the Space
    // below concerns this one.
    InpaintWhiteMaskSettingsController inpaint{ServiceContainer::instance()};
    inpaint.start();
    inpaint.selectTool();
    inpaint.beginStroke({0.4, 0.4}, false, 0.02);
    // Same rule as for the other holder: the press drops the unfinished stroke and starts the pan,
    // the release ends it.
    sendSpace(QEvent::KeyPress, false);
    EXPECT_TRUE(inpaint.isSpacePanPressed.value());
    EXPECT_TRUE(inpaint.strokesFor(kA).isEmpty());
    sendSpace(QEvent::KeyRelease, false);
    EXPECT_FALSE(inpaint.isSpacePanPressed.value());
    // Closed by hand, as the fixture's TearDown closes just its own holder.
    inpaint.close();
}

} // namespace
} // namespace zarvi
