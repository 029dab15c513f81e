#include "core/cancel_token.h"
#include "core/completer.h"
#include "core/controller.h"
#include "core/request_scope.h"
#include "tests/support/wait.h"
#include "utils/helpers/background_task.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace zarvi {
namespace {

// What a flow of the probe saw; kept outside the controller, which may be
// gone before the flow ends.
struct Trace {
    QStringList steps;
    bool ended = false;
    int localsAlive = 0;
};

// A local of the flow: counts itself in the trace, so the test sees the
// frame go (and never touches the owner).
struct Local {
    explicit Local(std::shared_ptr<Trace> t) : trace(std::move(t)) { ++trace->localsAlive; }
    ~Local() { --trace->localsAlive; }
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;
    std::shared_ptr<Trace> trace;
};

QCoro::Task<QString> answerOf(Completer<QString> gate)
{
    const QString text = co_await gate.future();
    if (text == QLatin1String("fail"))
        throw std::runtime_error("the request failed");
    co_return text;
}

QCoro::Task<> nothingOf(Completer<QString> gate)
{
    (void)co_await gate.future();
}

// The ends the scope left for the next turn of the event loop.
void runPosted()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// A controller with one flow of two awaits through its request scope, the
// second through another coroutine of its own.
class Probe : public Controller {
public:
    QString last;
    int touched = 0;

    QCoro::Task<> second(Completer<QString> gate, std::shared_ptr<Trace> trace)
    {
        const Local local(trace);
        co_await whileOpen(nothingOf(std::move(gate)));
        ++touched;
        trace->steps.append(QStringLiteral("second"));
    }

    QCoro::Task<> flow(Completer<QString> first, Completer<QString> gate, std::shared_ptr<Trace> trace)
    {
        const Local local(trace);
        try {
            const QString a = co_await whileOpen(answerOf(first));
            last = a;
            ++touched;
            trace->steps.append(a);
            co_await whileOpen(second(std::move(gate), trace));
            ++touched;
            trace->steps.append(QStringLiteral("after the second"));
        } catch (const std::exception& e) {
            ++touched;
            trace->steps.append(QStringLiteral("failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            ++touched;
            trace->steps.append(QStringLiteral("failed"));
        }
        trace->ended = true;
    }

    void begin(Completer<QString> first, Completer<QString> gate, std::shared_ptr<Trace> trace)
    {
        launch(flow(std::move(first), std::move(gate), std::move(trace)));
    }
};

enum class Owner { stays, closes, goes };

// Every way an owner may end while its flow waits, at either await: no
// statement after the await runs (no handler either), the frames go, and
// nothing of the owner is touched.
TEST(RequestScope, AnOwnerThatEndedIsNeverResumed)
{
    struct Case {
        const char* name;
        Owner owner;
        int endsDuring; // the await (1 or 2) the owner ends in; 0: none
        QString firstAnswer;
        QStringList steps;
        int touched;
    };
    const Case cases[] = {
        {"open throughout",
         Owner::stays,
         0,
         QStringLiteral("a"),
         {QStringLiteral("a"), QStringLiteral("second"), QStringLiteral("after the second")},
         3},
        {"closed during the first", Owner::closes, 1, QStringLiteral("a"), {}, 0},
        {"destroyed during the first", Owner::goes, 1, QStringLiteral("a"), {}, 0},
        {"closed during the second", Owner::closes, 2, QStringLiteral("a"), {QStringLiteral("a")}, 1},
        {"destroyed during the second", Owner::goes, 2, QStringLiteral("a"), {QStringLiteral("a")}, 1},
        // A failure comes out as it was thrown while the owner is open: the
        // caller's handler decides.
        {"failed while open",
         Owner::stays,
         0,
         QStringLiteral("fail"),
         {QStringLiteral("failed: the request failed")},
         1},
        {"failed after the close", Owner::closes, 1, QStringLiteral("fail"), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = std::make_unique<Probe>();
        auto trace = std::make_shared<Trace>();
        Completer<QString> first;
        Completer<QString> gate;
        probe->begin(first, gate, trace);
        EXPECT_EQ(probe->runningRequests(), 1);
        EXPECT_EQ(trace->localsAlive, 1);
        const auto endOwner = [&] {
            if (c.owner == Owner::closes)
                probe->close();
            else if (c.owner == Owner::goes)
                probe.reset();
        };
        if (c.endsDuring == 1)
            endOwner();
        first.complete(c.firstAnswer);
        if (c.endsDuring == 2) {
            EXPECT_EQ(trace->localsAlive, 2);
            endOwner();
        }
        gate.complete(QString());
        runPosted();
        EXPECT_EQ(trace->steps, c.steps);
        EXPECT_EQ(trace->ended, c.endsDuring == 0);
        EXPECT_EQ(trace->localsAlive, 0) << "the frames went";
        if (probe) {
            EXPECT_EQ(probe->touched, c.touched);
            EXPECT_EQ(probe->runningRequests(), 0);
        }
    }
}

// An owner whose scope closed before its coroutine reached the await goes
// no further than the await, even when the awaited task is already done.
TEST(RequestScope, AnAwaitAfterTheCloseEndsTheCoroutineThere)
{
    for (const bool taskDone : {false, true}) {
        SCOPED_TRACE(taskDone ? "task already done" : "task running");
        RequestScope scope;
        scope.cancel();
        Completer<QString> gate;
        if (taskDone)
            gate.complete(QStringLiteral("x"));
        auto trace = std::make_shared<Trace>();
        bool after = false;
        auto flow = [](const RequestScope* s, Completer<QString> g, std::shared_ptr<Trace> t,
                       bool* past) -> QCoro::Task<> {
            const Local local(t);
            (void)co_await s->whileOpen(answerOf(g));
            *past = true;
        };
        scope.launch(flow(&scope, gate, trace, &after));
        EXPECT_EQ(scope.running(), 1);
        if (!taskDone)
            gate.complete(QStringLiteral("x"));
        runPosted();
        EXPECT_FALSE(after);
        EXPECT_EQ(trace->localsAlive, 0);
        EXPECT_EQ(scope.running(), 0);
    }
}

// Whoever awaits an owner's task directly learns that the owner closed: the
// task fails with CancelledError.
TEST(RequestScope, ADirectAwaiterOfAnEndedOwnerTaskGetsCancelledError)
{
    auto probe = std::make_unique<Probe>();
    auto trace = std::make_shared<Trace>();
    Completer<QString> gate;
    QString outcome;
    auto outside = [](QCoro::Task<> task, QString* seen) -> QCoro::Task<> {
        try {
            co_await std::move(task);
            *seen = QStringLiteral("returned");
        } catch (const CancelledError&) {
            *seen = QStringLiteral("closed");
        }
    };
    auto running = outside(probe->second(gate, trace), &outcome);
    probe.reset();
    EXPECT_TRUE(outcome.isEmpty()) << "not inside the destructor";
    runPosted();
    EXPECT_EQ(outcome, QStringLiteral("closed"));
    EXPECT_TRUE(trace->steps.isEmpty());
    EXPECT_EQ(trace->localsAlive, 0);
    gate.complete(QString());
}

// An awaiter that is no task (work on the thread pool) goes through the
// scope the same way: its value while open, nothing resumed after a close.
TEST(RequestScope, AnAwaiterThatIsNoTaskIsAwaitedThroughTheScope)
{
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "closed meanwhile" : "open");
        RequestScope scope;
        auto gate = std::make_shared<QSemaphore>();
        auto ran = std::make_shared<std::atomic<bool>>(false);
        std::optional<int> seen;
        auto flow = [](const RequestScope* s, std::shared_ptr<QSemaphore> g, std::shared_ptr<std::atomic<bool>> r,
                       std::optional<int>* out) -> QCoro::Task<> {
            auto working = s->whileOpen(inBackground([g, r] {
                g->acquire();
                *r = true;
                return 7;
            }));
            *out = co_await working;
        };
        scope.launch(flow(&scope, gate, ran, &seen));
        if (closes)
            scope.cancel();
        gate->release();
        ASSERT_TRUE(test::waitUntil([&] { return *ran && scope.running() == 0; }));
        runPosted();
        EXPECT_EQ(seen, closes ? std::nullopt : std::optional<int>(7));
    }
}

// A launched task that fails is unexpected: the scope logs it and forgets
// it; one that ends at once is never counted as running.
TEST(RequestScope, LaunchedTasksAreCountedUntilTheyEnd)
{
    RequestScope scope;
    Completer<QString> gate;
    scope.launch(answerOf(gate).then([](const QString&) {}));
    scope.launch(nothingOf(gate));
    EXPECT_EQ(scope.running(), 2);
    gate.complete(QStringLiteral("fail"));
    EXPECT_EQ(scope.running(), 0);

    Completer<QString> done;
    done.complete(QStringLiteral("at once"));
    scope.launch(nothingOf(done));
    EXPECT_EQ(scope.running(), 0);
    EXPECT_TRUE(scope.isOpen());
    scope.cancel();
    EXPECT_FALSE(scope.isOpen());
    EXPECT_TRUE(scope.token()->isCancelled());
}

// A call given to the scope runs with the scope's token current, so what
// it starts is the owner's; the token before it is current again after.
TEST(RequestScope, ACallRunsWithTheScopesTokenCurrent)
{
    RequestScope scope;
    const auto outer = CancelToken::create();
    const CancelToken::Use use(outer);
    std::shared_ptr<CancelToken> seenByAwait;
    std::shared_ptr<CancelToken> seenByLaunch;
    Completer<QString> gate;
    auto flow = [](const RequestScope* s, Completer<QString> g, std::shared_ptr<CancelToken>* seen) -> QCoro::Task<> {
        (void)co_await s->whileOpen([&] {
            *seen = CancelToken::current();
            return answerOf(g);
        });
    };
    auto running = flow(&scope, gate, &seenByAwait);
    scope.launch([&] {
        seenByLaunch = CancelToken::current();
        return nothingOf(gate);
    });
    EXPECT_EQ(seenByAwait, scope.token());
    EXPECT_EQ(seenByLaunch, scope.token());
    EXPECT_EQ(CancelToken::current(), outer);
    gate.complete(QStringLiteral("x"));
    EXPECT_TRUE(running.isReady());
}

} // namespace
} // namespace zarvi
