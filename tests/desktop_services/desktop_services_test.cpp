/*
 * Runs the Linux desktop services against real counterparts: a keyring daemon for stored secrets,
 * a portal process for the dark preference and xdg-open for addresses. They share one private
 * session bus that has to be up before the application object exists, and the desktop's own
 * folders and settings are redirected into temporary ones. Requests are answered asynchronously,
 * so the tests start one, turn the event loop until its result shows up or a limit passes, and
 * then look at the answer and at what reached the disk. Steps that span an application restart run
 * as separate processes on the same keyring and folders.
 */
#include "core/clock.h"
#include "data/storage/remembered_sign_in_store.h"
#include "platform/linux/credential_store_linux.h"
#include "platform/linux/url_launcher_linux.h"
#include "platform/linux/window_theme_linux.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_session.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/local_service/auth_state.h"
#include "utils/storage/key_value_store.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDirIterator>
#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;
using platform::CredentialResult;
using platform::linux_impl::LinuxCredentialStore;

namespace zarvi::test {

// Every test of this binary talks to one private session bus, made before the
// application object so that neither Qt nor GLib ever sees another one.
PrivateSessionBus* privateBus()
{
    // Made on the first call and kept to the end of the process, so the tests and the start-up
    // hook share the same bus.
    static PrivateSessionBus bus;
    return &bus;
}

void beforeApplication()
{
    // The address is exported only when the bus runs. A failed start is not reported here; the
    // tests check running() and fail with a message.
    if (privateBus()->start())
        privateBus()->exportToEnvironment();
}

} // namespace zarvi::test

namespace {

constexpr const char* kKeyringPassword = "zarvi-test-keyring";
// Real I/O with daemons on this machine; the limit only ends a hung test.
constexpr int kIoLimitMs = 60000;

// Runs one request of the credential store to its answer.
template <typename Request>
CredentialResult answerOf(Request request)
{
    // Empty until the callback runs, so an answer that says "failed" can be told from no answer at
    // all.
    std::optional<CredentialResult> answer;
    request([&](CredentialResult result) { answer = std::move(result); });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, kIoLimitMs)) << "the credential store never answered";
    // After a timeout the caller still gets a result, one with ok false and an error text, so the
    // checks that follow fail cleanly instead of reading an empty optional.
    return answer.value_or(CredentialResult{false, std::nullopt, QStringLiteral("no answer")});
}

// Whether any file under `folder` holds `bytes` in the clear.
bool anyFileContains(const QString& folder, const QByteArray& bytes)
{
    // Hidden files and subfolders are included: a check for leaked secrets that skipped them could
    // pass while the secret lies in a dot file.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened counts as not containing the bytes, and the search goes on
        // with the next one.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            return true;
    }
    return false;
}

// The keyring is not started by the fixture, since one test needs a session without any secret
// service. Tests that want it start it themselves; stopping it is left to TearDown.
class DesktopServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(privateBus()->running()) << "dbus-daemon could not be started";
        // A fallback of the keychain library would write below the user's
        // configuration folder: keep it in a folder of the test's.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    }
    void TearDown() override
    {
        // The bus is shared by the whole binary, so a daemon left running would still own the
        // secrets name in the next test.
        keyring.stop();
        qunsetenv("XDG_CONFIG_HOME");
    }

    CredentialResult write(const QString& name, const QString& secret)
    {
        // The callback is passed as auto because its type is a lambda local to answerOf; the store
        // takes it as its completion handler.
        return answerOf([&](auto done) { store.writeSecret(name, secret, done); });
    }
    CredentialResult read(const QString& name)
    {
        return answerOf([&](auto done) { store.readSecret(name, done); });
    }
    CredentialResult remove(const QString& name)
    {
        return answerOf([&](auto done) { store.deleteSecret(name, done); });
    }

    // Declared before keyring, whose initialiser below takes its data folder from it. Members are
    // built in this order and destroyed in reverse, so the folder also outlives the keyring.
    TempDir home;
    PrivateKeyring keyring{home.filePath(QStringLiteral("data"))};
    LinuxCredentialStore store;
};

TEST_F(DesktopServicesTest, KeyringKeepsReplacesAndDeletesASecretAcrossRestarts)
{
    ASSERT_TRUE(keyring.start(QString::fromLatin1(kKeyringPassword)));
    const QString name = QStringLiteral("REMEMBER_ME_PASSWORD");

    // A missing entry is a successful read without a value. ok turns false only when the keyring
    // could not be asked or refused.
    EXPECT_TRUE(read(name).ok);
    EXPECT_FALSE(read(name).secret.has_value()) << "a fresh keyring holds nothing";
    ASSERT_TRUE(write(name, QStringLiteral("first Secret1!")).ok);
    EXPECT_EQ(read(name).secret, QStringLiteral("first Secret1!"));
    // The same name again: the read after it has to give the second value, so writing replaces the
    // entry.
    ASSERT_TRUE(write(name, QStringLiteral("second Secret2!")).ok);
    EXPECT_EQ(read(name).secret, QStringLiteral("second Secret2!"));

    // The keyring keeps it on disk, encrypted: a new daemon unlocked with the
    // same password gives it back, and no file holds it in the clear.
    keyring.stop();
    ASSERT_TRUE(keyring.start(QString::fromLatin1(kKeyringPassword)));
    // A second store object, so the value cannot come from anything the first one might have kept
    // in memory.
    LinuxCredentialStore another;
    const CredentialResult again = answerOf([&](auto done) { another.readSecret(name, done); });
    EXPECT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(again.secret, QStringLiteral("second Secret2!"));
    EXPECT_FALSE(anyFileContains(home.path(), "second Secret2!"));

    // Deleting is checked through a read: ok with no value is the same state as the fresh keyring
    // at the start.
    EXPECT_TRUE(remove(name).ok);
    const CredentialResult gone = read(name);
    EXPECT_TRUE(gone.ok);
    EXPECT_FALSE(gone.secret.has_value());
    EXPECT_TRUE(remove(name).ok) << "removing what is not there is fine";
}

TEST_F(DesktopServicesTest, LockedKeyringRefusesWithANoticeAndLosesNothing)
{
    ASSERT_TRUE(keyring.start(QString::fromLatin1(kKeyringPassword)));
    const QString name = QStringLiteral("REMEMBER_ME_PASSWORD");
    ASSERT_TRUE(write(name, QStringLiteral("kept Secret1!")).ok);
    // Locks the keyring while the daemon keeps running, which is a different failure from having
    // no secret service at all.
    ASSERT_TRUE(keyring.lockAll());

    // Nobody can answer the unlock prompt here: every request fails with the
    // keyring's own words instead of hanging or falling back to a file.
    const CredentialResult locked = read(name);
    // Failure and absence must stay apart. A locked keyring reported as "ok, no secret" would look
    // to the caller as if nothing had ever been saved.
    EXPECT_FALSE(locked.ok);
    EXPECT_FALSE(locked.error.isEmpty());
    EXPECT_FALSE(locked.secret.has_value());
    const CredentialResult refused = write(name, QStringLiteral("other Secret2!"));
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());
    // Looks for both texts: the refused one must not have gone to a fallback file, and the older
    // one must still be stored encrypted.
    EXPECT_FALSE(anyFileContains(home.path(), "other Secret2!"));
    EXPECT_FALSE(anyFileContains(home.path(), "kept Secret1!"));

    // Unlocked again, the secret from before the lock is still there.
    keyring.stop();
    ASSERT_TRUE(keyring.start(QString::fromLatin1(kKeyringPassword)));
    // Also shows that the refused write changed nothing: the value is the first one, not "other
    // Secret2!".
    EXPECT_EQ(read(name).secret, QStringLiteral("kept Secret1!"));
}

TEST_F(DesktopServicesTest, WithoutASecretServiceEveryRequestFailsAndNothingIsWritten)
{
    // Confirms the precondition, since a keyring left over from another test would answer and hide
    // what is tested here.
    ASSERT_FALSE(sessionBusHasName(QStringLiteral("org.freedesktop.secrets")));
    // Write, read and delete run in this order, because a braced list is evaluated from left to
    // right. Each has to end with an error text and not wait for a service that never comes.
    for (const CredentialResult& result :
         {write(QStringLiteral("REMEMBER_ME_PASSWORD"), QStringLiteral("plain Secret1!")),
          read(QStringLiteral("REMEMBER_ME_PASSWORD")), remove(QStringLiteral("REMEMBER_ME_PASSWORD"))}) {
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
    }
    EXPECT_FALSE(anyFileContains(home.path(), "plain Secret1!"));
}

// The sign-in page started, signed in with "remember me", quit and started
// again as separate processes on the same keyring; then, 31 days on, the
// remembered sign-in is gone from both stores.
class RememberedSignInOnKeyringTest : public LocalServiceFixture {
protected:
    void SetUp() override
    {
        // The base comes first because service() is used further down to add the account; TearDown
        // undoes the steps in reverse.
        LocalServiceFixture::SetUp();
        ASSERT_TRUE(privateBus()->running());
        ASSERT_TRUE(keyring.start(QString::fromLatin1(kKeyringPassword)));
        // The account has to exist before the first page process starts, as that process signs in
        // with it.
        local_service::AuthState::of(service()).addUser(QString::fromLatin1(kEmail), QString::fromLatin1(kPassword));
    }
    void TearDown() override
    {
        keyring.stop();
        LocalServiceFixture::TearDown();
    }

    // Runs the page's process; its standard output, or nothing when it failed.
    std::optional<QString> runPage(const QStringList& arguments)
    {
        // A fresh process for each call, so what the second start shows can only have come from
        // the store folder and the keyring, not from memory.
        QProcess page;
        QProcessEnvironment environment = childEnvironment(runtime.path());
        page.setProcessEnvironment(environment);
        page.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        page.start(QCoreApplication::applicationDirPath() + QStringLiteral("/remembered_sign_in_probe"),
                   QStringList{storeFolder.path(), service().baseUrl().toString()} + arguments);
        if (!page.waitForStarted(kIoLimitMs))
            return std::nullopt;
        const bool ended = waitUntil([&] { return page.state() == QProcess::NotRunning; }, kIoLimitMs);
        if (!ended) {
            // A hung page is killed and waited for, so the process is gone before the QProcess
            // object is destroyed.
            page.kill();
            page.waitForFinished();
            return std::nullopt;
        }
        // A crash and a non-zero exit code are treated alike: both give nothing, and output
        // printed before the failure is not returned.
        if (page.exitStatus() != QProcess::NormalExit || page.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(page.readAllStandardOutput());
    }

    static constexpr const char* kEmail = "keyring@zarvi.com";
    static constexpr const char* kPassword = "Keyring@1234";
    TempDir home;
    TempDir runtime;
    TempDir storeFolder;
    PrivateKeyring keyring{home.filePath(QStringLiteral("data"))};
};

TEST_F(RememberedSignInOnKeyringTest, NextStartFillsTheFormUntilThirtyWholeDaysPassed)
{
    const auto signedIn =
        runPage({QStringLiteral("sign-in"), QString::fromLatin1(kEmail), QString::fromLatin1(kPassword)});
    ASSERT_TRUE(signedIn.has_value()) << "the first start did not sign in";
    EXPECT_TRUE(signedIn->contains(QStringLiteral("SIGNED-IN")));
    // The store folder holds the e-mail and the time of saving, while the password belongs in the
    // keyring. Finding it here would mean it was written in plain text.
    EXPECT_FALSE(anyFileContains(storeFolder.path(), kPassword)) << "the password reached the key-value file";

    const auto shown = runPage({QStringLiteral("show")});
    ASSERT_TRUE(shown.has_value()) << "the second start failed";
    // The line break is part of the search, so a value with extra characters at its end does not
    // match.
    EXPECT_TRUE(shown->contains(QStringLiteral("EMAIL %1\n").arg(QString::fromLatin1(kEmail)))) << shown->toStdString();
    EXPECT_TRUE(shown->contains(QStringLiteral("PASSWORD %1\n").arg(QString::fromLatin1(kPassword))))
        << shown->toStdString();

    // 31 days later the next start finds nothing remembered.
    FakeClock later(QDateTime::currentDateTimeUtc().addDays(31));
    Clock::setInstance(&later);
    {
        // This part runs inside the test process, because the fake clock would not reach a child.
        // The block ends before the clock is reset, so the stores never see time jump back.
        KeyValueStore store;
        ASSERT_TRUE(store.open(storeFolder.path()));
        LinuxCredentialStore credentials;
        RememberedSignInStore remembered(&store, &credentials);
        // Two layers: the outer one says the load has finished, the inner one whether anything was
        // remembered. A single layer could not tell "nothing remembered" from "still running".
        std::optional<std::optional<RememberedSignInStore::Remembered>> loaded;
        // The coroutine uses the captures held in this lambda object, so the lambda needs a name
        // and has to live until the coroutine ends.
        auto load = [&]() -> QCoro::Task<> { loaded = co_await remembered.load(true); };
        // Kept in a variable while the wait below turns the event loop; the task is started here
        // and finishes later.
        auto running = load();
        EXPECT_TRUE(waitUntil([&] { return loaded.has_value(); }, kIoLimitMs));
        // Gives false both for "nothing remembered" and for a load that never ended; the check
        // above is what rules out the second.
        EXPECT_FALSE(loaded.value_or(std::nullopt).has_value());
        EXPECT_FALSE(store.contains(RememberedSignInStore::kEmailKey));
        EXPECT_FALSE(store.contains(RememberedSignInStore::kSaveTimeKey));
        // Asks the keyring directly. ok together with no value means the entry was deleted, while
        // a keyring that failed to answer would give ok false.
        const CredentialResult secret =
            answerOf([&](auto done) { credentials.readSecret(RememberedSignInStore::kPasswordEntry, done); });
        EXPECT_TRUE(secret.ok);
        EXPECT_FALSE(secret.secret.has_value()) << "the password outlived its thirty days";
    }
    Clock::setInstance(nullptr);
}

TEST(DesktopThemeTest, WithoutAPortalThePreferenceStaysUnset)
{
    ASSERT_TRUE(privateBus()->running());
    // With a portal on the bus the preference could be answered, and the unset result below would
    // prove nothing.
    ASSERT_FALSE(sessionBusHasName(QStringLiteral("org.freedesktop.portal.Desktop")));
    platform::linux_impl::LinuxWindowTheme theme;
    QWidget window;
    theme.apply(&window);
    // The question went out and its error came back.
    QDBusMessage ping =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    // A blocking call to the bus itself, used as a marker: its reply comes after the error for the
    // theme's earlier question. The processEvents that follows hands that error to the theme, so
    // the last check does not simply run too early.
    EXPECT_EQ(QDBusConnection::sessionBus().call(ping, QDBus::Block, kIoLimitMs).type(), QDBusMessage::ReplyMessage);
    QCoreApplication::processEvents();
    EXPECT_FALSE(theme.prefersDark().has_value());
}

TEST(DesktopThemeTest, ThePortalsAnswerAndItsChangesAreFollowed)
{
    ASSERT_TRUE(privateBus()->running());
    QProcess portal;
    portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The argument is the preference the process starts with; 1 is the one the theme reports as
    // dark below.
    portal.start(QCoreApplication::applicationDirPath() + QStringLiteral("/portal_standin"), {QStringLiteral("1")});
    ASSERT_TRUE(portal.waitForStarted(kIoLimitMs));
    // Also ends when the process has died, so a failed start shows up in the READY check at once
    // and not after the full limit.
    ASSERT_TRUE(waitUntil([&] { return portal.canReadLine() || portal.state() != QProcess::Running; }, kIoLimitMs));
    ASSERT_EQ(portal.readLine().trimmed(), QByteArray("READY"));

    platform::linux_impl::LinuxWindowTheme theme;
    int changes = 0;
    // Connected before the first question is asked, so the change from unset to dark is counted as
    // well.
    QObject::connect(&theme, &platform::WindowTheme::preferenceChanged, [&] { ++changes; });
    // The theme asks once it themes its first window.
    QWidget window;
    theme.apply(&window);
    ASSERT_TRUE(waitUntil([&] { return theme.prefersDark().has_value(); }, kIoLimitMs));
    EXPECT_EQ(theme.prefersDark(), true);

    // 2 is "prefers light", 0 "no preference".
    portal.write("2\n");
    // An empty optional does not compare equal to false, so this waits for a definite "light" and
    // is not satisfied by an unset preference.
    EXPECT_TRUE(waitUntil([&] { return theme.prefersDark() == false; }, kIoLimitMs));
    portal.write("0\n");
    EXPECT_TRUE(waitUntil([&] { return !theme.prefersDark().has_value(); }, kIoLimitMs));
    // Unset to dark, dark to light and light to unset: three changes, and no extra signal for an
    // answer that was already known.
    EXPECT_EQ(changes, 3);
    // The end of its input tells the process to quit; waiting for that frees its name on the bus.
    portal.closeWriteChannel();
    EXPECT_TRUE(waitUntil([&] { return portal.state() == QProcess::NotRunning; }, kIoLimitMs));
}

// xdg-open with a browser of the test's own: a desktop file whose command
// writes the address it was given into a file.
TEST(DesktopUrlLauncherTest, OpensAddressesThroughTheDesktopsHandler)
{
    TempDir folder;
    const QString record = folder.filePath(QStringLiteral("opened.txt"));
    const QString script = folder.filePath(QStringLiteral("record-browser"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The address goes to a .part file that is then renamed, so the record appears with its
        // full content and the wait for its existence below cannot catch it half written. arg
        // fills the three %1 places and leaves %s for printf.
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1.part' && mv '%1.part' '%1'\n")
                       .arg(record)
                       .toUtf8());
        file.close();
        // The execute permission is needed because the desktop entry starts the script directly.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString applications = folder.filePath(QStringLiteral("data/applications"));
    QDir().mkpath(applications);
    {
        QFile desktop(applications + QStringLiteral("/zarvi-test-browser.desktop"));
        ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
        // %1 becomes the path of the script, while %u stays in the text: it is the place where the
        // desktop's launcher puts the address.
        desktop.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test browser\nExec=%1 %u\n"
                                     "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                          .arg(script)
                          .toUtf8());
    }
    QDir().mkpath(folder.filePath(QStringLiteral("config")));
    {
        // Names the entry above as the default for both schemes; the file name of the entry has to
        // match the one given here.
        QFile list(folder.filePath(QStringLiteral("config/mimeapps.list")));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\nx-scheme-handler/https=zarvi-test-browser.desktop\n"
                   "x-scheme-handler/http=zarvi-test-browser.desktop\n");
    }
    // A desktop of no known kind with a display: xdg-open asks the
    // x-scheme-handler defaults, which name the test's browser.
    const QList<QPair<QByteArray, QByteArray>> environment = {
        {"XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8()},
        {"XDG_DATA_DIRS", folder.filePath(QStringLiteral("none")).toUtf8()},
        {"XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8()},
        {"XDG_CONFIG_DIRS", folder.filePath(QStringLiteral("none")).toUtf8()},
        {"WAYLAND_DISPLAY", "zarvi-test-display"},
    };
    // The values from before the test. Nothing stands for a variable that was not set, which is
    // different from one set to empty and is restored differently at the end.
    QList<QPair<QByteArray, std::optional<QByteArray>>> saved;
    for (const auto& [key, value] : environment) {
        saved.append(
            {key, qEnvironmentVariableIsSet(key.constData()) ? std::optional(qgetenv(key.constData())) : std::nullopt});
        qputenv(key.constData(), value);
    }
    // These variables would lead xdg-open to the opener of a particular desktop or to another
    // browser, past the defaults written above.
    for (const char* key :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"}) {
        saved.append({key, qEnvironmentVariableIsSet(key) ? std::optional(qgetenv(key)) : std::nullopt});
        qunsetenv(key);
    }

    platform::linux_impl::LinuxUrlLauncher launcher;
    EXPECT_FALSE(launcher.launchUrl(QUrl(QStringLiteral("no scheme"))));
    // The address has a question mark and an ampersand on purpose: handled unquoted by a shell,
    // the ampersand would cut it off after lang=vi.
    const QUrl address(QStringLiteral("https://zarvi.test/download?lang=vi&x=1"));
    EXPECT_TRUE(launcher.launchUrl(address));
    // launchUrl returns before the handler has done its work, so the result is awaited through the
    // file.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(record); }, kIoLimitMs)) << "the handler was never started";
    QFile opened(record);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    // trimmed takes off the line break that printf adds; what is left has to be the address,
    // character for character.
    EXPECT_EQ(QString::fromUtf8(opened.readAll()).trimmed(), address.toString());

    // The environment belongs to the whole process, so later tests would otherwise search in
    // folders that are deleted with this one.
    for (const auto& [key, value] : saved) {
        if (value)
            qputenv(key.constData(), *value);
        else
            qunsetenv(key.constData());
    }
}

} // namespace
