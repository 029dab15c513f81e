// The workspace screen: its key map (also with a text input focused),
// held arrows, the mask tools' space key, keys under a dialog, the page's
// scrolling, file drops and leaving.
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/upload/file_drop_region.h"
#include "common/widgets/z_text_app_field.h"
#include "core/service_container.h"
#include "tests/workspace_screen/screen_support.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_full_screen_loader.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The tests drive the real page with synthetic keys, clicks, wheel turns and file drags, then read
// the result from the workspace controller, the scroll bar or the route names. The fixture
// supplies the window, the page and the controller; openWorkspace() has to run before page() or
// strip() is used, and images are added after it. Two helpers turn controller state into
// comparable values: the viewed image as an index, with -1 for none, and the selection as uuids.
// Events are mostly followed by spin() or waitUntil() where the effect arrives through the event
// loop.
int viewedIndex(AddonDetailController& w)
{
    return w.viewingImage.hasValue() ? w.workspaceIndexOf(*w.viewingImage.value()) : -1;
}

// The uuids keep the order of the selection, so comparing them with a list checks the order as
// well as the members.
QStringList selectedUuids(AddonDetailController& w)
{
    QStringList uuids;
    for (const ImageModelPtr& image : w.selectedImages.values())
        uuids.append(image->uuid);
    return uuids;
}

} // namespace

TEST_F(WorkspaceScreenTest, OpeningEntersTheAddonAndFocusesTheKeyboardNode)
{
    openWorkspace(QStringLiteral("upscale"));
    ASSERT_TRUE(workspace().currentAddon.hasValue());
    // value_or turns a missing key into an empty string, so an unset key fails the comparison
    // instead of being dereferenced.
    EXPECT_EQ(workspace().currentAddonKey.value().value_or(QString()), QStringLiteral("upscale"));
    EXPECT_EQ(workspace().returnRoute.value().value_or(QString()), ZRoutes::addons);
    // The other key tests rely on this focus: they send keys without first clicking into the page.
    EXPECT_EQ(QApplication::focusWidget(), page()->keyboardNode());
    EXPECT_EQ(page()->keyboardNode()->objectName(), QStringLiteral("AddonDetailKeyboard"));
}

// One row of the key table: the state before the key, the key itself and the state expected after
// it. Viewed images are indexes into five images and selections are uuids, where "u3" is the image
// at index 3. A new field has to be added at the same place in each row, since the rows are filled
// by position.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool deleteMode;
    int viewedBefore;
    QStringList selectedBefore;
    int viewedAfter;
    QStringList selectedAfter;
    bool deleteModeAfter;
    int markedAfter;
};
// googletest finds this overload by the type's namespace and prints the row's name on a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorkspaceKeyMap : public WorkspaceScreenTest, public ::testing::WithParamInterface<KeyCase> {};

// Viewed image, selection and anchor are set directly on the controller, so a row can start from a
// state without depending on how taps build it. Delete mode is entered last, on top of the
// finished selection.
TEST_P(WorkspaceKeyMap, KeyHasItsEffect)
{
    const KeyCase& c = GetParam();
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(5);
    workspace().viewingImage.set(images.at(c.viewedBefore));
    QList<ImageModelPtr> selection;
    // The digits after the "u" are the index: "u2" gives "2", then 2, then images.at(2).
    for (const QString& uuid : c.selectedBefore)
        selection.append(images.at(uuid.mid(1).toInt()));
    workspace().selectedImages.assign(selection);
    // The anchor is the fixed end of a range selection. In CommandRightExtends it is 2, so moving
    // to 3 selects u2 and u3.
    workspace().selectionAnchorIndex = c.viewedBefore;
    // Delete mode starts from image 1 whatever the row views, which already marks one image. That
    // is why ArrowIdleInDeleteMode expects one mark, and marking all five images gives 5.
    if (c.deleteMode)
        workspace().enterDeleteMode(images.at(1));
    spin();
    key(c.key, c.modifiers);
    EXPECT_EQ(viewedIndex(workspace()), c.viewedAfter);
    EXPECT_EQ(selectedUuids(workspace()), c.selectedAfter);
    EXPECT_EQ(workspace().isDeleteMode.value(), c.deleteModeAfter);
    EXPECT_EQ(int(workspace().deleteSelection.size()), c.markedAfter);
}

const QStringList kAll{"u0", "u1", "u2", "u3", "u4"};
// The two Escape rows differ only in the mode. Without delete mode, three selected images shrink
// to the viewed u1; in delete mode the key is used up by leaving the mode, and the three stay
// selected. Control and Meta both count as the command key for A. Row names become test names, so
// they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, WorkspaceKeyMap,
    ::testing::Values(
        KeyCase{"RightViewsNext", Qt::Key_Right, Qt::NoModifier, false, 2, {"u2"}, 3, {"u3"}, false, 0},
        KeyCase{"LeftViewsPrevious", Qt::Key_Left, Qt::NoModifier, false, 2, {"u2"}, 1, {"u1"}, false, 0},
        KeyCase{"RightAtTheEndStays", Qt::Key_Right, Qt::NoModifier, false, 4, {"u4"}, 4, {"u4"}, false, 0},
        KeyCase{"CommandRightExtends", Qt::Key_Right, Qt::ControlModifier, false, 2, {"u2"}, 3, {"u2", "u3"}, false, 0},
        KeyCase{"CommandASelectsAll", Qt::Key_A, Qt::ControlModifier, false, 0, {"u0"}, 0, kAll, false, 0},
        KeyCase{"MetaASelectsAll", Qt::Key_A, Qt::MetaModifier, false, 0, {"u0"}, 0, kAll, false, 0},
        KeyCase{"EscapeWithThreeKeepsTheViewed",
                Qt::Key_Escape,
                Qt::NoModifier,
                false,
                1,
                {"u0", "u1", "u2"},
                1,
                {"u1"},
                false,
                0},
        KeyCase{"EscapeInDeleteModeLeavesIt",
                Qt::Key_Escape,
                Qt::NoModifier,
                true,
                1,
                {"u0", "u1", "u2"},
                1,
                {"u0", "u1", "u2"},
                false,
                0},
        KeyCase{"ArrowIdleInDeleteMode", Qt::Key_Right, Qt::NoModifier, true, 1, {"u1"}, 1, {"u1"}, true, 1},
        KeyCase{"CommandAInDeleteModeMarksAll", Qt::Key_A, Qt::ControlModifier, true, 1, {"u1"}, 1, {"u1"}, true, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceScreenTest, CommandZeroFitsTheView)
{
    openWorkspace();
    addImages(2);
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                            Qt::KeyboardModifiers(Qt::ControlModifier | Qt::KeypadModifier)}) {
        // Each round zooms in again first; otherwise the second round would start from the
        // identity left by the first and pass without the key doing its work. The second round
        // adds the keypad flag, which a zero from the number pad carries and an exact match on
        // Control alone would reject.
        QMatrix4x4 zoomed;
        zoomed.scale(2.5);
        workspace().viewTransform.set(zoomed);
        key(Qt::Key_0, modifiers);
        EXPECT_TRUE(workspace().viewTransform.value().isIdentity());
    }
}

TEST_F(WorkspaceScreenTest, HeldRightMovesOnePerRepeatAndStopsAtTheEnd)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(5);
    workspace().onImageTap(images.at(0), true);
    press(Qt::Key_Right);
    EXPECT_EQ(viewedIndex(workspace()), 1);
    // Two repeats take the view from 1 to 3. The six that follow would reach 9, but the list ends
    // at index 4 and the view stays there without wrapping round.
    for (int i = 0; i < 2; ++i)
        press(Qt::Key_Right, Qt::NoModifier, true);
    EXPECT_EQ(viewedIndex(workspace()), 3);
    for (int i = 0; i < 6; ++i)
        press(Qt::Key_Right, Qt::NoModifier, true);
    release(Qt::Key_Right);
    EXPECT_EQ(viewedIndex(workspace()), 4);
    EXPECT_EQ(selectedUuids(workspace()), QStringList{"u4"});

    // In delete mode the arrows are idle for the first press and for repeats alike; i > 0 marks
    // the second and third press as repeats.
    workspace().enterDeleteMode(images.at(2));
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Left, Qt::NoModifier, i > 0);
    EXPECT_EQ(viewedIndex(workspace()), 4);
}

TEST_F(WorkspaceScreenTest, FocusedTextInputKeepsArrowsButCommandASelectsImages)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(4);
    workspace().onImageTap(images.at(1), true);
    ZTextAppField::Options options;
    // One line makes the field use a QLineEdit, whose cursor position and selected text the test
    // reads below.
    options.maxLines = 1;
    auto* field = new ZTextAppField(options);
    page()->settingsPanel()->layout()->addWidget(field);
    field->show();
    spin();
    field->setText(QStringLiteral("a prompt"));
    QLineEdit* edit = field->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    spin();
    // The page decides by this count whether a text input holds the keyboard, so the test makes
    // sure the field is counted before it sends the arrows.
    ASSERT_GT(ZTextAppField::focusedCount(), 0);
    // From position 4, Left moves the cursor to 3 and a repeated Right brings it back to 4, while
    // the viewed image stays at 1 throughout.
    edit->setCursorPosition(4);
    key(Qt::Key_Left);
    EXPECT_EQ(edit->cursorPosition(), 3);
    EXPECT_EQ(viewedIndex(workspace()), 1);
    press(Qt::Key_Right, Qt::NoModifier, true);
    EXPECT_EQ(edit->cursorPosition(), 4);
    EXPECT_EQ(viewedIndex(workspace()), 1);

    // Command-A goes the other way from the arrows: the images are selected even with the field
    // focused, and the field's own select-all must not run as well, hence the check for empty
    // selected text.
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(int(workspace().selectedImages.size()), 4);
    EXPECT_TRUE(edit->selectedText().isEmpty());
}

TEST_F(WorkspaceScreenTest, SpaceIsTheMaskToolsOnlyWithAnInteraction)
{
    StandInMaskHolder& holder = installMaskHolder();
    openWorkspace(QStringLiteral("upscale"));
    addImages(2);
    // Under the upscale add-on the holder must receive no space event at all, neither press nor
    // release.
    key(Qt::Key_Space);
    EXPECT_TRUE(holder.spaceEvents.isEmpty());

    // Changing the key on the open page is enough: the space key's routing is decided when the key
    // arrives, not when the page is built.
    workspace().currentAddonKey.set(QStringLiteral("remove-object"));
    press(Qt::Key_Space);
    press(Qt::Key_Space, Qt::NoModifier, true);
    EXPECT_TRUE(holder.pan.value());
    // The page stands still while the space pan is held.
    window->resize(1440, 400);
    spin();
    QScrollBar* bar = page()->scrollArea()->verticalScrollBar();
    // Without room to scroll, a bar value of 0 would prove nothing about the pan.
    ASSERT_GT(bar->maximum(), 0);
    // An angle delta of -120 is one wheel notch downwards. The same event is sent again after the
    // release, so the held space is the only difference between the two outcomes.
    QWheelEvent wheel(QPointF(20, 20), page()->scrollArea()->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page()->scrollArea()->viewport(), &wheel);
    EXPECT_EQ(bar->value(), 0);
    release(Qt::Key_Space);
    EXPECT_FALSE(holder.pan.value());
    // The repeated press reaches the holder too, so the list has two presses and one release.
    EXPECT_EQ(holder.spaceEvents, (QList<QEvent::Type>{QEvent::KeyPress, QEvent::KeyPress, QEvent::KeyRelease}));
    QApplication::sendEvent(page()->scrollArea()->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0);
}

TEST_F(WorkspaceScreenTest, WithNothingFocusedTheKeysStillReachThePage)
{
    // As after a file dialog closed: no widget has the focus and the keys
    // go to the window.
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(3);
    workspace().onImageTap(images.at(0), true);
    spin();
    ASSERT_TRUE(QApplication::focusWidget());
    // The fixture's page normally holds the focus; clearing it makes the application deliver the
    // next key to the window itself.
    QApplication::focusWidget()->clearFocus();
    spin();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selectedUuids(workspace()), (QStringList{"u0", "u1", "u2"}));

    // The window activated again with nothing focused: the page takes the
    // keyboard back.
    if (QWidget* focused = window->focusWidget())
        focused->clearFocus();
    // The activation is sent by hand, since the test can't count on a window system to do it. The
    // check then asks the window for its own focus child, which holds even if the application
    // isn't the active one.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window, &activate);
    EXPECT_EQ(window->focusWidget(), page()->keyboardNode());
}

TEST_F(WorkspaceScreenTest, KeysAreIgnoredUnderADialog)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(3);
    workspace().onImageTap(images.at(0), true);
    ZFullScreenLoader::openPopupDialog(nullptr, {}, QStringLiteral("OK"), QString(), QStringLiteral("Title"));
    spin();
    // The unchanged state below only means something if the dialog is really open.
    ASSERT_TRUE(navigator->isModalOpen());
    // Without the dialog, Right would move the view to index 1 and Control-A would select all
    // three images.
    for (Qt::Key k : {Qt::Key_Right, Qt::Key_A})
        key(k, k == Qt::Key_A ? Qt::ControlModifier : Qt::NoModifier);
    EXPECT_EQ(viewedIndex(workspace()), 0);
    EXPECT_EQ(int(workspace().selectedImages.size()), 1);
}

// The main row stretches with a tall window but has a minimum height. Below it the row stops
// shrinking and the rest of the page moves into the scroll range, so 1100 gives a maximum of 0 and
// 400 a positive one.
TEST_F(WorkspaceScreenTest, LowWindowScrollsThePageTallOneDoesNot)
{
    openWorkspace(QStringLiteral("upscale"), QSize(1440, 1100));
    QScrollBar* bar = page()->scrollArea()->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_GT(page()->mainRow()->height(), AddonDetailDesktopScreen::kMinMainRowHeight);
    window->resize(1440, 400);
    spin();
    EXPECT_EQ(page()->mainRow()->height(), AddonDetailDesktopScreen::kMinMainRowHeight);
    EXPECT_GT(bar->maximum(), 0);
}

TEST_F(WorkspaceScreenTest, TheSmallestWindowShowsApplyAndTheStripWithoutScrolling)
{
    // The smallest window the program allows, its header and drawer frame
    // included, in each language: nothing scrolls.
    openWorkspace(QStringLiteral("upscale"), QSize(1024, 650));
    const QList<ImageModelPtr> images = addImages(2);
    workspace().viewingImage.set(images.at(0));
    workspace().selectedImages.assign(images.mid(0, 1));
    spin();
    // The language changes on the open page, so this also checks that the layout is worked out
    // again for texts of a different length.
    for (const AppLocale locale : {AppLocale::en, AppLocale::zhCn, AppLocale::vi}) {
        SCOPED_TRACE(int(locale));
        LocaleSettings::instance().setLocale(locale);
        spin();
        EXPECT_EQ(page()->scrollArea()->verticalScrollBar()->maximum(), 0);
        QWidget* apply = window->findChild<QWidget*>(QStringLiteral("addonApplyButton"));
        ASSERT_NE(apply, nullptr);
        EXPECT_TRUE(apply->isVisible());
        // isVisible() stays true for a widget that is pushed past the window's edge, so the
        // rectangles are mapped to window coordinates and must lie wholly inside it.
        const QRect shown(QPoint(0, 0), window->size());
        EXPECT_TRUE(shown.contains(QRect(apply->mapTo(window, QPoint(0, 0)), apply->size())));
        EXPECT_TRUE(shown.contains(QRect(strip()->mapTo(window, QPoint(0, 0)), strip()->size())));
        // The strip's title speaks the new language at once.
        auto* title = strip()->findChild<QLabel*>(QStringLiteral("stripTitle"));
        ASSERT_NE(title, nullptr);
        // The first of two images is viewed, and the title counts from one: index 0 of 2 reads
        // 1/2.
        EXPECT_EQ(title->text(), LocaleSettings::instance().currentTranslations().general().imageIndex() +
                                     QStringLiteral(" 1/2"));
    }
}

// The wheel event goes to the scroll area's viewport, not to the picture, so what stops the page
// is the pointer flag that the enter event sets, and not the picture taking the event.
TEST_F(WorkspaceScreenTest, PointerOverThePictureStopsThePageScrolling)
{
    openWorkspace(QStringLiteral("upscale"), QSize(1440, 400));
    QScrollBar* bar = page()->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(page()->imageView(), &enter);
    EXPECT_TRUE(page()->pointerOverCanvas().value());
    QWheelEvent wheel(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(page()->scrollArea()->viewport(), &wheel);
    EXPECT_EQ(bar->value(), 0);
    QEvent leave(QEvent::Leave);
    // Leaving has to clear the flag, or the page would stay unscrollable after the pointer had
    // moved on.
    QApplication::sendEvent(page()->imageView(), &leave);
    EXPECT_FALSE(page()->pointerOverCanvas().value());
}

TEST_F(WorkspaceScreenTest, RealDropOnTheStripImportsOverThePanelNothing)
{
    openWorkspace();
    const QString a = writePng(QStringLiteral("drop-a.png"), Qt::red);
    const QString b = writePng(QStringLiteral("drop-b.jpg"), Qt::green);

    // Over the settings panel: no overlay, no import.
    dragEnter(centreOf(page()->settingsPanel()), {a});
    EXPECT_FALSE(workspace().isDraggingFiles.value());
    EXPECT_FALSE(page()->dropArea()->isOverlayVisible());
    drop(centreOf(page()->settingsPanel()), {a});
    EXPECT_TRUE(workspace().workspaceImages.isEmpty());

    // Over the strip: the overlay shows, the drop imports both.
    ASSERT_TRUE(dragEnter(centreOf(strip()), {a, b}));
    EXPECT_TRUE(workspace().isDraggingFiles.value());
    EXPECT_TRUE(page()->dropArea()->isOverlayVisible());
    EXPECT_TRUE(drop(centreOf(strip()), {a, b}));
    // The import finishes later than the drop call, so the test waits for both images. The drag
    // flag and the overlay have to be cleared by then.
    ASSERT_TRUE(waitUntil([&] { return workspace().workspaceImages.size() == 2; }));
    EXPECT_FALSE(workspace().isDraggingFiles.value());
    EXPECT_FALSE(page()->dropArea()->isOverlayVisible());
}

TEST_F(WorkspaceScreenTest, DropUnderADialogIsIgnored)
{
    openWorkspace();
    const QString a = writePng(QStringLiteral("drop-a.png"), Qt::red);
    ZFullScreenLoader::openPopupDialog(nullptr, {}, QStringLiteral("OK"), QString(), QStringLiteral("Title"));
    spin();
    // The return values of the drag helpers aren't checked here; the rule is about the workspace,
    // which must show no drag state and gain no image.
    dragEnter(centreOf(page()->imageView()), {a});
    EXPECT_FALSE(workspace().isDraggingFiles.value());
    drop(centreOf(page()->imageView()), {a});
    EXPECT_TRUE(workspace().workspaceImages.isEmpty());
}

TEST_F(WorkspaceScreenTest, BackButtonAsksWhileJobsRunAndStayingKeepsTheWorkspace)
{
    openWorkspace();
    addImages(3);
    auto* back = window->findChild<BackAddonsButton*>();
    ASSERT_NE(back, nullptr);
    // With the warning on, the fixture counts the question and keeps the action that would leave
    // in pendingLeave. The user's "stay" is simply not calling it.
    warnBeforeLeave = true;
    click(back->button());
    EXPECT_EQ(leaveAsked, 1);
    EXPECT_TRUE(routeNames().contains(ZRoutes::addonDetail));
    EXPECT_EQ(int(workspace().workspaceImages.size()), 3); // stayed

    ASSERT_TRUE(pendingLeave);
    // Calling the kept action plays the user's confirmation: the route goes back to the add-on
    // list.
    pendingLeave();
    spin();
    EXPECT_FALSE(routeNames().contains(ZRoutes::addonDetail));
    EXPECT_TRUE(routeNames().contains(ZRoutes::addons));
    // After the page is gone, the workspace empties.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the navigator's deleteLater
    EXPECT_EQ(screen(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return workspace().workspaceImages.isEmpty(); }));
}

// The counterpart of the test above: warnBeforeLeave isn't switched on, so the click leaves the
// page directly and the question is never counted.
TEST_F(WorkspaceScreenTest, BackButtonLeavesAtOnceWithoutWork)
{
    openWorkspace();
    click(window->findChild<BackAddonsButton*>()->button());
    EXPECT_EQ(leaveAsked, 0);
    EXPECT_FALSE(routeNames().contains(ZRoutes::addonDetail));
}

// The back button undoes one layer at a time: first delete mode, then a selection of several
// images, and only then the page itself. The first two presses must leave the route in place.
TEST_F(WorkspaceScreenTest, MouseBackButtonFollowsTheBackRules)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(3);
    workspace().enterDeleteMode(images.at(0));
    click(page()->imageView(), {}, Qt::BackButton);
    EXPECT_FALSE(workspace().isDeleteMode.value());
    EXPECT_TRUE(routeNames().contains(ZRoutes::addonDetail));

    workspace().onImageTap(images.at(0), true);
    // Three selected images give the second press something to reduce. It ends with one, so the
    // third press finds nothing left to undo and leaves.
    workspace().selectedImages.assign(images);
    click(page()->imageView(), {}, Qt::BackButton);
    EXPECT_EQ(int(workspace().selectedImages.size()), 1);
    EXPECT_TRUE(routeNames().contains(ZRoutes::addonDetail));

    click(page()->imageView(), {}, Qt::BackButton);
    EXPECT_FALSE(routeNames().contains(ZRoutes::addonDetail));
}

TEST_F(WorkspaceScreenTest, ATapOnTheTitleAreaEndsTheSelection)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(3);
    workspace().onImageTap(images.at(1), true);
    // The point near the corner hits the title area's own background. The tap clears the viewed
    // image as well as the selection, unlike Escape in the key table, which keeps the viewed one.
    click(page()->header(), QPoint(4, 4));
    EXPECT_FALSE(workspace().viewingImage.hasValue());
    EXPECT_TRUE(workspace().selectedImages.isEmpty());
}

// A title area made for a container of its own shows that container's
// add-on and ends that container's selection; the program's workspace keeps
// its own.
TEST_F(WorkspaceScreenTest, TheTitleAreaOfALocalContainerFollowsItsWorkspace)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(2);
    workspace().onImageTap(images.at(0), true);
    ServiceContainer local;
    AddonDetailController::Options options;
    options.connectedFlag = &connected;
    auto* own = local.put(new AddonDetailController(local, std::move(options)));
    AddonModel tool;
    tool.key = QStringLiteral("upscale");
    tool.name = QStringLiteral("Local tool");
    // The add-on is set before the title area is built, so the title is checked as it stands
    // straight after construction.
    own->currentAddon.set(tool);
    // The two selections hold different images, u1 here and u0 in the program's workspace, so
    // clearing the wrong one would show in the sizes below.
    own->selectedImages.assign({images.at(1)});
    auto header = std::make_unique<AddonDetailHeader>(local);
    EXPECT_EQ(header->section()->options().title, QStringLiteral("Local tool"));
    // The title area has no parent and no layout to size it, so it gets a size before the click at
    // (4, 4).
    header->resize(300, 60);
    click(header.get(), QPoint(4, 4));
    EXPECT_TRUE(own->selectedImages.isEmpty());
    EXPECT_EQ(int(workspace().selectedImages.size()), 1);
    // The title area follows the controller in the local container, so it goes first and the
    // container is emptied after it.
    header.reset();
    local.clear();
}

TEST_F(WorkspaceScreenTest, PageCreatesTheLazilyRegisteredHolderAndTracker)
{
    // As the route's binding and the bootstrap register them: lazily.
    ServiceContainer& container = ServiceContainer::instance();
    // An existing controller has to go before the lazy registration, or the page would find it and
    // the factory would not be tested. The deferred deletes are then delivered, so no half-removed
    // controller is around when the page opens.
    container.remove<AddonDetailController>();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The factory runs later, when something first asks for the controller. It uses the fixture's
    // connected flag through this, so the fixture has to outlive it.
    container.lazyPut<AddonDetailController>([this, &container] {
        AddonDetailController::Options options;
        options.connectedFlag = &connected;
        return new AddonDetailController(container, std::move(options));
    });
    container.lazyPut<AddonProcessManagementController>(
        [this, &container] { return new AddonProcessManagementController(container, processes.get()); });
    // Both lookups only report what already exists and create nothing. Null here and non-null
    // after openWorkspace() shows that opening the page ran the factories.
    ASSERT_EQ(AddonDetailController::existingIn(ServiceContainer::instance()), nullptr);
    ASSERT_EQ(AddonProcessManagementController::existingIn(ServiceContainer::instance()), nullptr);
    openWorkspace();
    AddonDetailController* holder = AddonDetailController::existingIn(ServiceContainer::instance());
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(AddonProcessManagementController::existingIn(ServiceContainer::instance()), nullptr);
    EXPECT_EQ(holder->currentAddonKey.value().value_or(QString()), QStringLiteral("upscale"));
    holder->workspaceImages.assign({makeImage(QStringLiteral("u0"))});
    spin();
    ASSERT_EQ(list()->builtTiles().size(), 1);
    // The tile's state shows that the strip itself found the tracker, not only that the container
    // holds one.
    EXPECT_TRUE(list()->builtTiles().first()->state().trackerRegistered);
}
