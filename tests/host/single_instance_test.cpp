/*
 * Runs the single-instance guard first inside the test process, with guards built on temporary
 * runtime folders, and then end to end, by starting the built program with such a folder in its
 * environment. Two guards compete only when they are given the same folder, so each test makes its
 * own. The process tests judge by exit codes and by texts on stderr, so rewording those log
 * messages makes them fail.
 */
#include "platform/linux/single_instance_guard_linux.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using zarvi::platform::SingleInstanceGuard;
using zarvi::platform::linux_impl::LinuxSingleInstanceGuard;
using namespace zarvi::test;

namespace {
QString zarviExecutable()
{
    return QDir(binDir()).filePath(QStringLiteral("Zarvi"));
}
} // namespace

TEST(SingleInstanceGuard, SecondGuardOfTheSameUserFolderSeesTheFirstUntilReleased)
{
    TempDir runtime;
    LinuxSingleInstanceGuard first(runtime.path());
    LinuxSingleInstanceGuard second(runtime.path());
    ASSERT_EQ(first.acquire(), SingleInstanceGuard::Result::Owner);
    EXPECT_EQ(second.acquire(), SingleInstanceGuard::Result::AlreadyRunning);
    // The first guard is still alive here, so it is release() and not the destructor that frees
    // the folder for the second.
    first.release();
    EXPECT_EQ(second.acquire(), SingleInstanceGuard::Result::Owner);
}

TEST(SingleInstanceGuard, OtherUsersFoldersDoNotCollide)
{
    // Each user has their own runtime folder, so two users run side by side.
    TempDir userA;
    TempDir userB;
    LinuxSingleInstanceGuard a(userA.path());
    LinuxSingleInstanceGuard b(userB.path());
    EXPECT_EQ(a.acquire(), SingleInstanceGuard::Result::Owner);
    EXPECT_EQ(b.acquire(), SingleInstanceGuard::Result::Owner);
}

TEST(SingleInstanceGuard, FailsWhenTheFolderCannotBeMade)
{
    TempDir runtime;
    // A plain file takes the place of a parent folder, so "file/sub" can't be created beneath it,
    // whatever rights the test runs with.
    QFile blocker(runtime.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LinuxSingleInstanceGuard guard(runtime.filePath(QStringLiteral("file/sub")));
    EXPECT_EQ(guard.acquire(), SingleInstanceGuard::Result::Failed);
    EXPECT_FALSE(guard.errorString().isEmpty());
}

TEST(SingleInstanceGuard, ActivationReachesTheListeningOwner)
{
    TempDir runtime;
    LinuxSingleInstanceGuard owner(runtime.path());
    ASSERT_EQ(owner.acquire(), SingleInstanceGuard::Result::Owner);
    int activations = 0;
    ASSERT_TRUE(owner.listen([&] { ++activations; }));

    // The second instance blocks while it asks, so it runs in another process
    // in real use; here a thread stands in for it.
    std::atomic<bool> delivered = false;
    // This guard never calls acquire(): asking the owner needs only the shared folder.
    std::thread second([&] { delivered = LinuxSingleInstanceGuard(runtime.path()).activateRunning(40, 50); });
    ASSERT_TRUE(waitUntil([&] { return activations == 1; }));
    // The join comes after the wait, so this thread isn't held up in it while the request is still
    // to be handled. It also makes the thread's write to delivered complete before the check reads
    // it.
    second.join();
    EXPECT_TRUE(delivered);
}

TEST(ZarviProcess, SecondStartActivatesTheFirstAndExitsWithZero)
{
    TempDir runtime;
    ChildProcess first(zarviExecutable(), {}, childEnvironment(runtime.path()));
    // The second start must find an instance that already has its window; starting it sooner would
    // race with the first one's startup.
    ASSERT_TRUE(first.waitForStderr(QStringLiteral("[Host] first frame"))) << qPrintable(first.stderrText());

    ChildProcess second(zarviExecutable(), {"--ignored"}, childEnvironment(runtime.path()));
    EXPECT_EQ(second.waitForExit(), 0);
    EXPECT_TRUE(second.stderrText().contains(QStringLiteral("activated it"))) << qPrintable(second.stderrText());
    EXPECT_TRUE(first.waitForStderr(QStringLiteral("[Host] activation requested")));
}

TEST(ZarviProcess, SecondStartExitsWithZeroWhenTheFirstNeverMakesAWindow)
{
    TempDir runtime;
    // The test itself holds the folder and never calls listen(), so the program finds an owner
    // that can't be activated and must still end with 0.
    LinuxSingleInstanceGuard firstWithoutWindow(runtime.path());
    ASSERT_EQ(firstWithoutWindow.acquire(), SingleInstanceGuard::Result::Owner);

    ChildProcess second(zarviExecutable(), {}, childEnvironment(runtime.path()));
    EXPECT_EQ(second.waitForExit(), 0);
    EXPECT_TRUE(second.stderrText().contains(QStringLiteral("another instance is running")));
    EXPECT_FALSE(second.stderrText().contains(QStringLiteral("activated it")));
}

TEST(ZarviProcess, MissingDataFolderExitsWithOneAndReleasesTheGuard)
{
    TempDir install;
    TempDir runtime;
    const QString copy = install.filePath(QStringLiteral("Zarvi"));
    // Only the executable is copied, so the program starts from a folder that has no data beside
    // it.
    ASSERT_TRUE(QFile::copy(zarviExecutable(), copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);

    ChildProcess run(copy, {}, childEnvironment(runtime.path()));
    EXPECT_EQ(run.waitForExit(), 1);
    EXPECT_TRUE(run.stderrText().contains(QStringLiteral("cannot create the engine window")));

    // The same runtime folder is used again: Owner here shows that the failed run left no hold on
    // it.
    LinuxSingleInstanceGuard later(runtime.path());
    EXPECT_EQ(later.acquire(), SingleInstanceGuard::Result::Owner) << "a later start must be possible";
}
