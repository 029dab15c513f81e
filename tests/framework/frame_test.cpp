// afterNextFrame in a test binary: the engine of the shared main, shown
// offscreen, renders the frames as the program's shown window does.
#include "core/frame.h"
#include "engine/engine.h"
#include "engine/view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace zarvi;

namespace {

// Counts the update requests a window receives.
class UpdateRequests : public QObject {
public:
    int received = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++received;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TEST(Frames, ACallbackRunsAfterTheShownWindowsUpdateRequest)
{
    engine::Engine* engine = engine::Engine::current();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->view(), nullptr);
    ASSERT_TRUE(engine->view()->isVisible());
    ASSERT_NE(engine->view()->content(), nullptr);
    ASSERT_TRUE(test::waitForNextFrame()); // no frame of an earlier test is still on its way
    UpdateRequests requests;
    engine->view()->window()->installEventFilter(&requests);

    const int before = engine->framesRendered();
    int requestsSeen = -1;
    int framesSeen = -1;
    QObject context;
    afterNextFrame(&context, [&] {
        requestsSeen = requests.received;
        framesSeen = engine->framesRendered();
    });
    EXPECT_EQ(framesSeen, -1) << "not at once";
    ASSERT_TRUE(test::waitUntil([&] { return framesSeen >= 0; }));
    EXPECT_GE(requestsSeen, 1) << "the frame is the window's update request, not an off-screen grab";
    EXPECT_EQ(framesSeen, before + 1);
}

TEST(Frames, NothingRunsWhenTheContextGoesBeforeTheFrame)
{
    bool ran = false;
    auto context = std::make_unique<QObject>();
    afterNextFrame(context.get(), [&] { ran = true; });
    context.reset();
    ASSERT_TRUE(test::waitForNextFrame());
    EXPECT_FALSE(ran);
}

TEST(Frames, AnEngineMadeInATestRendersUntilItIsDestroyed)
{
    engine::Engine* shared = engine::Engine::current();
    ASSERT_NE(shared, nullptr);
    test::TempDir data;
    {
        engine::Engine own{engine::EngineProject(data.path())};
        engine::View view; // hidden: its frames are drawn off-screen
        own.setView(&view);
        view.setContent(new QWidget);
        EXPECT_EQ(engine::Engine::current(), &own);
        bool ran = false;
        QObject context;
        afterNextFrame(&context, [&] { ran = true; });
        ASSERT_TRUE(test::waitUntil([&] { return ran; }));
        EXPECT_GE(own.framesRendered(), 1);
    }
    EXPECT_EQ(engine::Engine::current(), shared);
    bool ran = false;
    QObject context;
    afterNextFrame(&context, [&] { ran = true; });
    ASSERT_TRUE(test::waitForNextFrame());
    EXPECT_TRUE(ran) << "the shared engine renders again";
}
