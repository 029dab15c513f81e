// The external editor's button and dialogs, and their pictures in the three
// languages (written to <folder>/photoshop/ with --pictures=<folder>).
#include "../dialogs/dialog_test_support.h"
#include "common/widgets/photoshop/photoshop_dialogs.h"
#include "common/widgets/photoshop/photoshop_icon_button.h"
#include "common/widgets/z_spin_animation.h"
#include "tests/support/pictures.h"
#include "tests/support/wait.h"

#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Drives the button and the two dialogs through synthetic mouse, key and hover events in the
// fixture's window, with the tooltip delay run on the fixture's clock instead of real waiting.
// Cases open a dialog or place a button, act on it, then read the navigator's top route, the
// labels or the button's state. The not-found dialog's hooks are static state shared by all cases,
// so they are emptied after each one that sets them. The picture cases at the end build on the
// same helpers and run once per language.
class PhotoshopWidgets : public PopupFixture {
protected:
    void TearDown() override
    {
        // The installed callback captures locals of the test body by reference, so it must not
        // outlive the case.
        PhotoshopNotFoundDialog::hooks() = {};
        PopupFixture::TearDown();
    }
    // A button on the page, in the window.
    PhotoshopIconButton* placeButton(bool disabled, bool loading, std::function<void()> onPressed)
    {
        auto* button = new PhotoshopIconButton(disabled, loading, std::move(onPressed), topWidget());
        button->move(40, 40);
        button->show();
        QApplication::processEvents();
        return button;
    }
    // The pointer is put where the event says it is, so the window's own
    // enter and leave tracking agrees with the case.
    static void hover(QWidget* widget)
    {
        // The real pointer moves first and its events are drained, so whatever the window system
        // reports arrives before the hand-made enter event and not after it.
        QCursor::setPos(widget->mapToGlobal(QPoint(10, 10)));
        QApplication::processEvents();
        // The three points are one spot seen from the widget, its window and the screen; they have
        // to agree.
        QEnterEvent enter(QPointF(10, 10), widget->mapTo(widget->window(), QPointF(10, 10)),
                          widget->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(widget, &enter);
    }
    static void leave(QWidget* widget)
    {
        // Two pixels in from the bottom right corner: in an 800x600 window the pointer goes to
        // (798, 598), still inside the window but far from a button placed at (40, 40).
        QCursor::setPos(
            widget->window()->mapToGlobal(QPoint(widget->window()->width() - 2, widget->window()->height() - 2)));
        QApplication::processEvents();
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
    static void click(QWidget* widget)
    {
        // (22, 22) is the middle of the 44x44 button.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(22, 22));
        QApplication::processEvents();
    }
    // Gives an empty string when no route is open, so a check that the name differs from a
    // dialog's also passes with nothing on the navigator.
    QString topName() const { return navigator->top() ? navigator->top()->name : QString(); }
};

TEST_F(PhotoshopWidgets, WhileLoadingTheButtonSpinsAndIgnoresPresses)
{
    int presses = 0;
    PhotoshopIconButton* button = placeButton(false, true, [&] { ++presses; });
    EXPECT_TRUE(button->spinner()->isRunning());
    EXPECT_FALSE(button->isActive());
    EXPECT_DOUBLE_EQ(button->iconOpacity(), PhotoshopIconButton::kDimmedOpacity);
    click(button);
    // The keyboard is tried as well as the mouse, because a press by key need not pass through the
    // mouse handlers.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(presses, 0);

    button->setState(false, false);
    EXPECT_FALSE(button->spinner()->isRunning());
    EXPECT_TRUE(button->isActive());
    EXPECT_DOUBLE_EQ(button->iconOpacity(), 1.0) << "the icon comes back at full opacity";
    click(button);
    EXPECT_EQ(presses, 1);
    // A press that starts outside and is released inside does nothing.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(22, 22));
    // The count stays at 1 because the completed click before it left no press pending, so this
    // release has nothing to finish.
    EXPECT_EQ(presses, 1);
}

TEST_F(PhotoshopWidgets, ADisabledButtonIsDimmedAndKeepsItsTooltip)
{
    int presses = 0;
    PhotoshopIconButton* button = placeButton(true, false, [&] { ++presses; });
    EXPECT_DOUBLE_EQ(button->iconOpacity(), PhotoshopIconButton::kDimmedOpacity);
    click(button);
    EXPECT_EQ(presses, 0);

    hover(button);
    // With a delay of 300 the clock stops at 299, where no tooltip may exist yet; the one further
    // millisecond below must bring it.
    clock.advance(PhotoshopIconButton::kTooltipDelayMs - 1);
    EXPECT_EQ(button->tooltip(), nullptr) << "not before 300 ms";
    clock.advance(1);
    QLabel* tip = button->tooltip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text(), "Open in Photoshop");
    // The button's area is mapped into window coordinates to be compared with the tooltip's
    // geometry. QRect::bottom() is top + height - 1, so a tooltip touching the button's lower edge
    // passes. The two checks on x ask only that the tooltip spans the button's centre, not that it
    // is centred exactly.
    const QRect buttonArea(button->mapTo(&window, QPoint(0, 0)), button->size());
    EXPECT_GE(tip->geometry().top(), buttonArea.bottom()) << "below the button";
    EXPECT_LT(tip->geometry().left(), buttonArea.center().x());
    EXPECT_GT(tip->geometry().right(), buttonArea.center().x());
    leave(button);
    EXPECT_EQ(button->tooltip(), nullptr);
    // Leaving before the delay shows nothing later.
    hover(button);
    clock.advance(100);
    leave(button);
    // 100 ms and then 1000 ms go well past the delay, so a timer left running by the leave would
    // show itself here.
    clock.advance(1000);
    EXPECT_EQ(button->tooltip(), nullptr);
}

TEST_F(PhotoshopWidgets, AButtonWithoutAnActionDoesNothing)
{
    // An empty std::function throws when called, so the button has to test for it; such a button
    // counts as inactive though it is neither disabled nor loading.
    PhotoshopIconButton* button = placeButton(false, false, {});
    EXPECT_FALSE(button->isActive());
    click(button); // no crash, nothing to run
    EXPECT_EQ(button->size(), QSize(44, 44));
}

TEST_F(PhotoshopWidgets, NotFoundLaterClosesAndSetUpNowRunsTheChoiceAfterClosing)
{
    int picks = 0;
    QString topWhenPicked;
    // The top route is recorded inside the callback because the order can only be seen from there:
    // once the press returns, the dialog is gone whichever came first.
    PhotoshopNotFoundDialog::hooks().pickInstallDir = [&] {
        ++picks;
        topWhenPicked = topName();
    };
    PhotoshopNotFoundDialog::show();
    ASSERT_EQ(topName(), PhotoshopNotFoundDialog::kRouteName);
    QStringList texts;
    for (QLabel* label : topWidget()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Adobe Photoshop not found")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Unable to determine the installation location of Adobe Photoshop on this device.\n"
                               "Please set the path to Photoshop.exe to use the open with Photoshop feature."));
    // Asserted, not just expected, since the next line dereferences the button.
    ASSERT_NE(button("primaryButton"), nullptr);
    EXPECT_EQ(button("primaryButton")->width(), PhotoshopNotFoundDialog::kSetUpWidth);
    EXPECT_EQ(button("secondaryButton")->width(), PhotoshopNotFoundDialog::kLaterWidth);
    EXPECT_NE(topWidget()->findChild<QWidget*>("photoshopDialogIcon"), nullptr);

    press("secondaryButton");
    EXPECT_NE(topName(), PhotoshopNotFoundDialog::kRouteName);
    EXPECT_EQ(picks, 0);

    PhotoshopNotFoundDialog::show();
    press("primaryButton");
    EXPECT_EQ(picks, 1);
    EXPECT_NE(topWhenPicked, PhotoshopNotFoundDialog::kRouteName) << "the dialog is closed before the choice";
    EXPECT_NE(topName(), PhotoshopNotFoundDialog::kRouteName);

    // Without a choice installed the dialog still closes.
    PhotoshopNotFoundDialog::hooks() = {};
    PhotoshopNotFoundDialog::show();
    press("primaryButton");
    EXPECT_NE(topName(), PhotoshopNotFoundDialog::kRouteName);
}

TEST_F(PhotoshopWidgets, TheAutomationDialogEndsWhenClosedByEitherButtonOrOutside)
{
    for (const char* way : {"cancelButton", "openAutomationSettingsButton", "outside"}) {
        SCOPED_TRACE(way);
        bool ended = false;
        // The flag is passed as a parameter and not captured: captures live in the closure, a
        // temporary gone at the end of this statement, while parameters are kept in the
        // coroutine's frame. The task starts at once and runs to its first suspension, so the
        // dialog is already open on the next line.
        auto run = [](bool& flag) -> QCoro::Task<> {
            co_await PhotoshopAutomationDialog::showDenied();
            flag = true;
        }(ended);
        ASSERT_EQ(topName(), PhotoshopAutomationDialog::kRouteName);
        QStringList texts;
        for (QLabel* label : topWidget()->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains("Automation permission required"));
        EXPECT_TRUE(texts.contains("Zarvi does not have Automation permission to control Photoshop. Enable it in "
                                   "System Settings and try again."));
        EXPECT_EQ(button("cancelButton")->text(), "Cancel");
        EXPECT_EQ(button("openAutomationSettingsButton")->text(), "Open Automation Settings");
        // Still false while the dialog is open, which shows that the await really waits for the
        // closing.
        EXPECT_FALSE(ended);
        if (QString::fromLatin1(way) == "outside")
            QTest::mouseClick(topWidget(), Qt::LeftButton, {}, QPoint(5, 5));
        else
            press(QString::fromLatin1(way));
        // Lets a resumption queued on the event loop run before the flag is read.
        QApplication::processEvents();
        EXPECT_TRUE(ended);
        EXPECT_NE(topName(), PhotoshopAutomationDialog::kRouteName);
    }
}

TEST(PhotoshopDialogsWithoutAScreen, OpenNothing)
{
    // This case uses no fixture and depends on there being no navigator; one left over from
    // another case would make the calls below open real dialogs.
    ASSERT_EQ(Navigator::current(), nullptr);
    int picks = 0;
    PhotoshopNotFoundDialog::hooks().pickInstallDir = [&] { ++picks; };
    PhotoshopNotFoundDialog::show();
    bool ended = false;
    auto run = [](bool& flag) -> QCoro::Task<> {
        co_await PhotoshopAutomationDialog::showDenied();
        flag = true;
    }(ended);
    // No events are processed in between, so the task must have finished within the call that
    // started it.
    EXPECT_TRUE(ended) << "ends at once";
    EXPECT_EQ(picks, 0);
    // There is no fixture teardown here to drop the callback, which refers to the local counter.
    PhotoshopNotFoundDialog::hooks() = {};
}

class PhotoshopPictures : public PhotoshopWidgets, public ::testing::WithParamInterface<AppLocale> {
protected:
    void SetUp() override
    {
        PhotoshopWidgets::SetUp();
        // Set before the case opens anything, so the texts are built in the language under test.
        LocaleSettings::instance().setLocale(GetParam());
    }
    void TearDown() override
    {
        // The locale setting is a singleton that outlasts the case, and other cases compare
        // English texts.
        LocaleSettings::instance().setLocale(AppLocale::en);
        PhotoshopWidgets::TearDown();
    }
    void check(const QString& name)
    {
        // Pending layout and show events are handled and the window is painted at once, so the
        // checks and the picture see the finished state.
        QApplication::processEvents();
        window.repaint();
        // The language code keeps the pictures of the three locales from overwriting each other.
        // Only its data pointer is passed on, so the code must be null-terminated.
        const QString tagged = name + QLatin1Char('_') + QLatin1String(appLocaleLanguageCode(GetParam()).data());
        SCOPED_TRACE(("routes: " + routeNames().join(QStringLiteral(", ")) +
                      QStringLiteral(" window %1x%2 visible %3")
                          .arg(window.width())
                          .arg(window.height())
                          .arg(window.isVisible()))
                         .toStdString());
        expectShowsWhole(&window, tagged, 2);
        writePicture(grabPicture(&window), QStringLiteral("photoshop"), tagged);
    }
};

TEST_P(PhotoshopPictures, NotFoundDialog)
{
    PhotoshopNotFoundDialog::show();
    check(QStringLiteral("not_found_dialog"));
}

TEST_P(PhotoshopPictures, AutomationDialog)
{
    bool ended = false;
    auto run = [](bool& flag) -> QCoro::Task<> {
        co_await PhotoshopAutomationDialog::showDenied();
        flag = true;
    }(ended);
    EXPECT_EQ(topName(), PhotoshopAutomationDialog::kRouteName);
    check(QStringLiteral("automation_dialog"));
    // The dialog's task ends before its frame goes.
    navigator->back();
    // The coroutine writes to a local of this test, so the test waits for it to finish before
    // returning.
    ASSERT_TRUE(waitUntil([&] { return ended; }));
}

TEST_P(PhotoshopPictures, ButtonStates)
{
    auto* row = new QWidget(topWidget());
    row->setObjectName(QStringLiteral("buttonRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    auto* normal = new PhotoshopIconButton(false, false, [] {});
    auto* hovered = new PhotoshopIconButton(false, false, [] {});
    auto* disabled = new PhotoshopIconButton(true, false, [] {});
    auto* loading = new PhotoshopIconButton(false, true, [] {});
    // The buttons are made without a parent; adding them to the layout makes them children of the
    // row, which the top widget owns.
    for (QWidget* button : {normal, hovered, disabled, loading})
        layout->addWidget(button);
    row->move(40, 40);
    row->show();
    QApplication::processEvents();
    // Puts the spinner at a set point instead of wherever it had got to.
    loading->spinner()->setProgress(0.3);
    hover(hovered);
    clock.advance(PhotoshopIconButton::kTooltipDelayMs);
    ASSERT_NE(hovered->tooltip(), nullptr);
    check(QStringLiteral("button_states"));
    // The first tooltip is dismissed before the next button is hovered, so the second picture
    // shows the disabled button's tooltip alone.
    leave(hovered);
    hover(disabled);
    clock.advance(PhotoshopIconButton::kTooltipDelayMs);
    ASSERT_NE(disabled->tooltip(), nullptr);
    check(QStringLiteral("button_disabled_tooltip"));
}

INSTANTIATE_TEST_SUITE_P(Locales, PhotoshopPictures, ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn),
                         [](const ::testing::TestParamInfo<AppLocale>& info) {
                             // GoogleTest needs these suffixes to be unique and made of letters,
                             // digits or underscores, so any locale added to the list needs a
                             // language code of its own that fits.
                             return std::string(appLocaleLanguageCode(info.param).data());
                         });

} // namespace
