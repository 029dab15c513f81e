#pragma once
// The external editor's tests: an engine whose registrar holds the platform
// services a case chooses, a key-value store of the test's own, a session
// repository on it, and a stand-in platform that finds the installs and
// accepts the paths a case gives it.
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "engine/engine.h"
#include "features/services/external_editor/photoshop_launcher.h"
#include "platform/external_editor.h"
#include "platform/plugins.h"
#include "platform/process_launcher.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "utils/network/network_hooks.h"
#include "utils/storage/key_value_store.h"

#include <QDir>
#include <QJsonObject>
#include <QMap>
#include <gtest/gtest.h>
#include <memory>

namespace zarvi::test {

// Finds `candidates`, takes the paths in `accepted` (path → executable).
class StandInEditor final : public platform::ExternalEditor {
public:
    bool launchable = true;
    QStringList candidates;
    QMap<QString, QString> accepted;
    int scans = 0;
    QStringList asked;

    bool canLaunch() const override { return launchable; }
    QCoro::Task<QStringList> installCandidates() override
    {
        ++scans;
        QStringList found = candidates; // QCoro moves from what co_return names
        co_return found;
    }
    QCoro::Task<QString> executableAt(QString path) override
    {
        asked.append(path);
        co_return accepted.value(path);
    }
};

template <class T>
bool runTask(QCoro::Task<T> task, T& out)
{
    bool done = false;
    auto runner = [](QCoro::Task<T> t, T& value, bool& finished) -> QCoro::Task<> {
        value = co_await std::move(t);
        finished = true;
    }(std::move(task), out, done);
    return waitUntil([&] { return done; });
}

// Runs a start of the editor: `key` is its failure's text-tree key, or ""
// when it started.
inline bool runStarting(QCoro::Task<Result<PhotoshopInstall>> task, QString& key)
{
    Result<PhotoshopInstall> outcome = ShownFailure::plain(QStringLiteral("not run"));
    if (!runTask(std::move(task), outcome))
        return false;
    key = outcome.isFailure() ? outcome.failureKey() : QString();
    return true;
}

class PhotoshopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(data.filePath(QStringLiteral("assets")));
        engine = std::make_unique<engine::Engine>(engine::EngineProject(data.path()));
        ASSERT_TRUE(store.open(storeFolder.path()));
        ServiceContainer::instance().clear();
        // The editor's folder is remembered in the test's store.
        ServiceContainer::instance().lazyPutShared<KeyValueStore>([this] { return &store; });
        ServiceContainer::instance().put<AuthenticationRepository>(
            new AuthenticationRepository(ServiceContainer::instance(), nullptr, &store));
        previousHooks = Network::hooks();
        Network::hooks().debugLog = [this](const QString& line) { debugLines.append(line); };
    }
    void TearDown() override
    {
        Network::hooks() = previousHooks;
        ServiceContainer::instance().clear();
        engine.reset();
    }
    // The stand-in platform (owned by the registrar).
    StandInEditor* useStandIn()
    {
        auto* editor = new StandInEditor;
        platform::registerPlugin<platform::ExternalEditor>(engine->registrar(), editor);
        return editor;
    }
    void signIn(const QString& email)
    {
        QJsonObject user{{QStringLiteral("id"), QStringLiteral("user-1")}};
        if (!email.isNull())
            user.insert(QStringLiteral("email"), email);
        store.write(QStringLiteral("currentUser"), user);
    }
    void signOut() { store.remove(QStringLiteral("currentUser")); }
    bool logged(const QString& line) const { return debugLines.contains(line); }

    TempDir data;
    TempDir storeFolder;
    KeyValueStore store;
    std::unique_ptr<engine::Engine> engine;
    NetworkHooks previousHooks;
    QStringList debugLines;
};

} // namespace zarvi::test
