#include "core/completer.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace zarvi {
namespace {

QCoro::Task<> waitFor(Completer<QString> completer, QStringList* seen)
{
    auto waiting = completer.future();
    const QString value = co_await std::move(waiting);
    seen->append(value);
}

// Every waiter gets the whole value, however many wait; a second completion
// changes nothing, and a late waiter gets the value at once.
TEST(Completer, EveryWaiterGetsTheValue)
{
    Completer<QString> completer;
    QStringList seen;
    waitFor(completer, &seen);
    waitFor(completer, &seen);
    waitFor(completer, &seen);
    EXPECT_TRUE(seen.isEmpty());
    completer.complete(QStringLiteral("/tmp/picture.png"));
    completer.complete(QStringLiteral("second"));
    waitFor(completer, &seen);
    EXPECT_EQ(seen, QStringList(4, QStringLiteral("/tmp/picture.png")));
    EXPECT_EQ(completer.value().value_or(QString()), QStringLiteral("/tmp/picture.png"));
}

} // namespace
} // namespace zarvi
