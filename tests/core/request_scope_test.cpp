#include "core/completer.h"
#include "core/controller.h"
#include "core/request_scope.h"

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

// A controller with one flow of two awaits through its request scope.
class Probe : public Controller {
public:
    QString last;

    QCoro::Task<> flow(Completer<QString> first, Completer<QString> second, std::shared_ptr<Trace> trace)
    {
        try {
            const std::optional<QString> a = co_await whileOpen(answerOf(first));
            if (!a) {
                trace->steps.append(QStringLiteral("closed after the first"));
                trace->ended = true;
                co_return;
            }
            last = *a; // only touched while open
            trace->steps.append(*a);
            const bool open = co_await whileOpen(nothingOf(second));
            trace->steps.append(open ? QStringLiteral("open after the second")
                                     : QStringLiteral("closed after the second"));
        } catch (const std::exception& e) {
            trace->steps.append(QStringLiteral("failed: ") + QString::fromUtf8(e.what()));
        }
        trace->ended = true;
    }

    void begin(Completer<QString> first, Completer<QString> second, std::shared_ptr<Trace> trace)
    {
        launch(flow(std::move(first), std::move(second), std::move(trace)));
    }
};

enum class Owner { stays, closes, goes };

// Every way an owner may end while its flow waits, at either await; the
// flow stops at the await that ends after the end, and touches nothing.
TEST(RequestScope, AnAwaitThatEndsAfterTheOwnerClosedGivesNothing)
{
    struct Case {
        const char* name;
        Owner owner;
        int endsBefore; // the await (1 or 2) that ends after the owner's end; 0: none
        QString firstAnswer;
        QStringList steps;
    };
    const Case cases[] = {
        {"open throughout",
         Owner::stays,
         0,
         QStringLiteral("a"),
         {QStringLiteral("a"), QStringLiteral("open after the second")}},
        {"closed during the first", Owner::closes, 1, QStringLiteral("a"), {QStringLiteral("closed after the first")}},
        {"destroyed during the first", Owner::goes, 1, QStringLiteral("a"), {QStringLiteral("closed after the first")}},
        {"closed during the second",
         Owner::closes,
         2,
         QStringLiteral("a"),
         {QStringLiteral("a"), QStringLiteral("closed after the second")}},
        {"destroyed during the second",
         Owner::goes,
         2,
         QStringLiteral("a"),
         {QStringLiteral("a"), QStringLiteral("closed after the second")}},
        // A failure comes out as it was thrown, open or not: the caller's
        // handler decides.
        {"failed while open", Owner::stays, 0, QStringLiteral("fail"), {QStringLiteral("failed: the request failed")}},
        {"failed after the close",
         Owner::closes,
         1,
         QStringLiteral("fail"),
         {QStringLiteral("failed: the request failed")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = std::make_unique<Probe>();
        auto trace = std::make_shared<Trace>();
        Completer<QString> first;
        Completer<QString> second;
        probe->begin(first, second, trace);
        EXPECT_EQ(probe->runningRequests(), 1);
        const auto endOwner = [&] {
            if (c.owner == Owner::closes)
                probe->close();
            else if (c.owner == Owner::goes)
                probe.reset();
        };
        if (c.endsBefore == 1)
            endOwner();
        first.complete(c.firstAnswer);
        if (c.endsBefore == 2)
            endOwner();
        second.complete(QString());
        EXPECT_TRUE(trace->ended);
        EXPECT_EQ(trace->steps, c.steps);
        if (probe) {
            EXPECT_EQ(probe->runningRequests(), 0);
            EXPECT_EQ(probe->last, c.steps.first() == QLatin1String("a") ? QStringLiteral("a") : QString());
        }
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
}

} // namespace
} // namespace zarvi
