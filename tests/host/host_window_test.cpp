#include "engine/engine.h"
#include "engine/engine_project.h"
#include "engine/plugin_registrar.h"
#include "engine/view_controller.h"
#include "host/engine_window.h"
#include "host/host_window.h"
#include "platform/screen_info.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QLibrary>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

class FixedScreen : public platform::ScreenInfo {
public:
    explicit FixedScreen(int dpi) : m_dpi(dpi) {}
    int dpiNearest(QPoint) const override { return m_dpi; }
    qreal devicePixelRatioNearest(QPoint) const override { return 1.0; }

private:
    int m_dpi;
};

engine::EngineProject testProject()
{
    engine::EngineProject project{QStringLiteral(ZARVI_TEST_HOST_DATA)};
    project.setEntrypointArguments({"first", "", "third"});
    return project;
}

template <class T>
T resolveInTestModule(const char* symbol)
{
    return reinterpret_cast<T>(QLibrary(testProject().modulePath()).resolve(symbol));
}

} // namespace

struct DpiCase {
    int dpi;
    QRect expected;
};

class DpiScaling : public ::testing::TestWithParam<DpiCase> {};

TEST_P(DpiScaling, OriginAndSizeScaleByDpiOver96)
{
    const auto& param = GetParam();
    EXPECT_EQ(host::scaleToDpi({10, 10}, {1280, 720}, param.dpi), param.expected);

    FixedScreen screen(param.dpi);
    host::HostWindow window(&screen, nullptr);
    ASSERT_TRUE(window.create(QStringLiteral("Zarvi"), {10, 10}, {1280, 720}));
    EXPECT_EQ(window.geometry(), param.expected);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zarvi"));
    EXPECT_FALSE(window.isVisible()) << "a host window is created hidden";
}

INSTANTIATE_TEST_SUITE_P(HostWindow, DpiScaling,
                         ::testing::Values(DpiCase{96, QRect(10, 10, 1280, 720)},
                                           DpiCase{144, QRect(15, 15, 1920, 1080)},
                                           DpiCase{120, QRect(12, 12, 1600, 900)},
                                           // 1280 x 106/96 = 1413.33: truncated toward zero
                                           DpiCase{106, QRect(11, 11, 1413, 795)}));

TEST(EngineWindow, StaysHiddenUntilTheFirstFrameThenShows)
{
    FixedScreen screen(96);
    QStringList registered;
    host::EngineWindow window(
        testProject(),
        [&](engine::PluginRegistrar* registrar) {
            registrar->registerPlugin(QStringLiteral("probe"), new QObject);
            registered = registrar->names();
        },
        &screen, nullptr);
    ASSERT_TRUE(window.create(QStringLiteral("Zarvi"), {10, 10}, {1280, 720}));
    EXPECT_EQ(registered, QStringList{"probe"}) << "plugins are registered when the window is created";

    auto entryCalls = resolveInTestModule<int (*)()>("test_module_entry_calls");
    ASSERT_NE(entryCalls, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return entryCalls() > 0; }));
    auto arguments = resolveInTestModule<const QStringList* (*)()>("test_module_arguments");
    EXPECT_EQ(*arguments(), (QStringList{"first", "", "third"}));

    // The module has drawn nothing yet: no frame, no window. The frame asked
    // for on creation, and one asked for now, have had their turn once a
    // zero wait started after them has run.
    window.viewController()->forceRedraw();
    bool turned = false;
    QTimer::singleShot(0, &window, [&turned] { turned = true; });
    ASSERT_TRUE(test::waitUntil([&] { return turned; }));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.viewController()->engine()->hasRenderedFrame());

    resolveInTestModule<void (*)()>("test_module_set_content")();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(window.viewController()->engine()->hasRenderedFrame());
    EXPECT_EQ(window.viewController()->view()->parentWidget(), &window);
}

TEST(HostWindow, ActivationGivesTheContentTheKeyboardButKeepsAFocusInsideIt)
{
    FixedScreen screen(96);
    host::HostWindow window(&screen, nullptr);
    auto* content = new QWidget;
    content->setFocusPolicy(Qt::StrongFocus);
    auto* field = new QLineEdit(content);
    window.setChildContent(content);
    const auto activate = [&] {
        QEvent event(QEvent::WindowActivate);
        QApplication::sendEvent(&window, &event);
    };

    // A widget inside the content had the focus (a page's field): it keeps it.
    field->setFocus();
    activate();
    EXPECT_EQ(window.focusWidget(), field);

    // Nothing inside had it: the content gets it.
    field->clearFocus();
    activate();
    EXPECT_EQ(window.focusWidget(), content);
}

TEST(EngineWindow, FramesKeepComingOnceOpaquePagesCoverTheView)
{
    FixedScreen screen(96);
    host::EngineWindow window(testProject(), nullptr, &screen, nullptr);
    ASSERT_TRUE(window.create(QStringLiteral("Zarvi"), {10, 10}, {1280, 720}));
    auto entryCalls = resolveInTestModule<int (*)()>("test_module_entry_calls");
    ASSERT_TRUE(test::waitUntil([&] { return entryCalls() > 0; }));
    resolveInTestModule<void (*)()>("test_module_set_opaque_content")();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));

    // Every frame asked for while the window shows arrives, also a second
    // page put in place of the first.
    engine::Engine* engine = window.viewController()->engine();
    for (int round = 0; round < 3; ++round) {
        const int before = engine->framesRendered();
        if (round == 2)
            resolveInTestModule<void (*)()>("test_module_set_opaque_content")();
        else
            engine->scheduleFrame();
        ASSERT_TRUE(test::waitUntil([&] { return engine->framesRendered() > before; })) << "round " << round;
    }
}

TEST(EngineWindow, CreationFailsWhenTheDataFolderIsIncomplete)
{
    FixedScreen screen(96);
    bool pluginsRegistered = false;
    host::EngineWindow window(
        engine::EngineProject(QStringLiteral("/nonexistent/data")),
        [&](engine::PluginRegistrar*) { pluginsRegistered = true; }, &screen, nullptr);
    EXPECT_FALSE(window.create(QStringLiteral("Zarvi"), {10, 10}, {1280, 720}));
    EXPECT_FALSE(pluginsRegistered);
    EXPECT_FALSE(window.isVisible());
}
