// Termination requests from outside the window: the signal handling in
// process, and the whole program ended by a signal as a session logout or
// `kill` ends it.
#include "platform/linux/process_signals_linux.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

using zarvi::platform::linux_impl::LinuxProcessSignals;
using namespace zarvi::test;

namespace {

void (*currentHandler(int number))(int)
{
    struct sigaction current {};
    sigaction(number, nullptr, &current);
    return current.sa_handler;
}

struct SignalCase {
    int number;
    const char* name;
};

const SignalCase kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};

TEST(LinuxProcessSignals, EverySignalBecomesARequestOnTheEventLoop)
{
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.name);
        const auto before = currentHandler(c.number);
        {
            LinuxProcessSignals processSignals;
            ASSERT_TRUE(processSignals.isActive());
            QSignalSpy requests(&processSignals, &zarvi::platform::ProcessSignals::terminationRequested);
            // Without the handler this ends the test process.
            ASSERT_EQ(::raise(c.number), 0);
            EXPECT_EQ(requests.count(), 0) << "delivered on a turn of the event loop, not in the handler";
            ASSERT_TRUE(waitUntil([&] { return requests.count() == 1; }));
            EXPECT_EQ(requests.at(0).at(0).toString(), QString::fromLatin1(c.name));
            // Sent again (a logout and a wrapper script both send it): still
            // a request, never the default action in the middle of the shutdown.
            ASSERT_EQ(::raise(c.number), 0);
            ASSERT_TRUE(waitUntil([&] { return requests.count() == 2; }));
        }
        EXPECT_EQ(currentHandler(c.number), before) << "the earlier disposition is back";
    }
}

TEST(LinuxProcessSignals, OneInstanceHoldsTheSignals)
{
    LinuxProcessSignals first;
    LinuxProcessSignals second;
    EXPECT_TRUE(first.isActive());
    EXPECT_FALSE(second.isActive());
    QSignalSpy toFirst(&first, &zarvi::platform::ProcessSignals::terminationRequested);
    QSignalSpy toSecond(&second, &zarvi::platform::ProcessSignals::terminationRequested);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return toFirst.count() == 1; }));
    EXPECT_EQ(toSecond.count(), 0);
}

// The program in a folder of its own: its documents, settings and runtime
// folder are in `home`, and the service addresses lead nowhere.
QProcessEnvironment programEnvironment(const TempDir& home, const QString& runtime)
{
    QProcessEnvironment environment = childEnvironment(runtime);
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("ZARVI_API_BASE_URL"), QStringLiteral("http://127.0.0.1:1/"));
    environment.insert(QStringLiteral("ZARVI_RABBITMQ_URL"), QStringLiteral("amqp://guest:guest@127.0.0.1:1"));
    return environment;
}

// Index of each line in `text`, in the order given; -1 for one not found.
std::vector<qsizetype> positions(const QString& text, const QStringList& lines)
{
    std::vector<qsizetype> found;
    for (const QString& line : lines)
        found.push_back(text.indexOf(line));
    return found;
}

struct ProgramCase {
    int number;
    const char* name;
    bool signedIn;
};

TEST(ZarviProcess, ATerminationSignalRunsTheShutdownOfAClosedWindowAndExitsWithZero)
{
    const ProgramCase cases[] = {{SIGTERM, "SIGTERM", false}, {SIGINT, "SIGINT", false}, {SIGTERM, "SIGTERM", true}};
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.signedIn ? " signed in" : " signed out"));
        TempDir home;
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QDir documents(home.filePath(QStringLiteral("Documents/zarvi")));
        if (c.signedIn) {
            // A session from an earlier run; the service cannot be reached,
            // so the session stays and the graceful shutdown runs.
            ASSERT_TRUE(QDir().mkpath(documents.path()));
            QFile seed(documents.filePath(QStringLiteral("zarvi_storage.json")));
            ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
            seed.write(R"({"token":"tok","refresh_token":"ref","has_selected_language":true,
                          "currentUser":{"id":"u1","email":"ann@example.com","name":"Ann"}})");
            seed.close();
        }

        ChildProcess program(QDir(binDir()).filePath(QStringLiteral("Zarvi")), {}, programEnvironment(home, runtime));
        ASSERT_TRUE(program.waitForStderr(QStringLiteral("[App] root ready"), 30000))
            << qPrintable(program.stderrText());
        program.sendSignal(c.number);
        ASSERT_EQ(program.waitForExit(30000), 0) << qPrintable(program.stderrText());

        const QString log = program.stderrText();
        const QString name = QString::fromLatin1(c.name);
        const QStringList expected = c.signedIn
                                         ? QStringList{name + QStringLiteral(" received: graceful shutdown"),
                                                       QStringLiteral("[Shutdown] Starting graceful shutdown"),
                                                       QStringLiteral("[Shutdown] Graceful shutdown complete")}
                                         : QStringList{name + QStringLiteral(" received: light shutdown"),
                                                       QStringLiteral("[Shutdown] Starting light shutdown (pre-auth)"),
                                                       QStringLiteral("[Shutdown] Light shutdown complete")};
        const std::vector<qsizetype> at = positions(log, expected);
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_GE(at[i], 0) << "missing: " << qPrintable(expected[i]) << "\n" << qPrintable(log);
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << qPrintable(log);
        EXPECT_FALSE(log.contains(QStringLiteral("timed out"))) << qPrintable(log);

        // The store holds what was written before the signal, and the
        // database was closed (an open WAL database keeps its log file
        // beside it; a killed process leaves it there).
        QFile store(documents.filePath(QStringLiteral("zarvi_storage.json")));
        ASSERT_TRUE(store.open(QIODevice::ReadOnly)) << qPrintable(store.fileName());
        const QJsonObject values = QJsonDocument::fromJson(store.readAll()).object();
        EXPECT_TRUE(values.value(QStringLiteral("LAST_APP_VERSION")).isString()) << qPrintable(store.fileName());
        EXPECT_EQ(values.value(QStringLiteral("token")).toString(), c.signedIn ? QStringLiteral("tok") : QString());
        EXPECT_TRUE(documents.exists(QStringLiteral("default.sqlite")));
        EXPECT_FALSE(documents.exists(QStringLiteral("default.sqlite-wal"))) << "the database was not closed";
    }
}

} // namespace
