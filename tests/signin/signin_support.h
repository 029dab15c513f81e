#pragma once
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <exception>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi::test {

// Runs a task to its end on the event loop (the fake clock stands still) and
// hands back its value; a task that throws rethrows here.
template <typename T>
T finish(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = [](QCoro::Task<T> running, std::optional<T>& out, std::exception_ptr& failed,
                     bool& finished) -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(running));
        } catch (...) {
            failed = std::current_exception();
        }
        finished = true;
    };
    auto running = runner(std::move(task), value, error, done);
    EXPECT_TRUE(waitUntil([&] { return done; })) << "the task did not finish";
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

void finishVoid(QCoro::Task<> task);

} // namespace zarvi::test

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '[' << texts.join(QStringLiteral(" ; ")).toStdString() << ']';
}
