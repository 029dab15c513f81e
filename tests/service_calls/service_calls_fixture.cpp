/*
 * Builds a fresh client, store, clock and set of hooks around the local service for each test and
 * takes them down again afterwards. The hooks are installed globally but read and write the test's
 * own members, so a test steers the code by changing a member and checks it by reading one. Setup
 * runs from the service up to the repositories, which refer to the client; teardown runs the other
 * way. The helpers wait for calls to finish, search the recorded debug lines and produce files to
 * upload.
 */
#include "tests/service_calls/service_calls_fixture.h"

#include "utils/network/service_error_rules.h"

#include <QFile>
#include <QImage>

namespace zarvi::test {

void ServiceCallsTest::SetUp()
{
    LocalServiceFixture::SetUp();
    Clock::setInstance(&clock);
    ASSERT_TRUE(store.open(folder.path()));
    store.write(QStringLiteral("token"), kToken);

    // The lambdas capture the fixture and read its members at each call, so a test can switch
    // maintenance or the connection halfway. They are only valid while the fixture lives, hence
    // the resets in TearDown.
    NetworkHooks network;
    network.isMaintenanceActive = [this] { return maintenanceActive; };
    network.handleAccountNotFound = [this]() -> QCoro::Task<> {
        ++signOuts;
        co_return;
    };
    network.translate = [this](const QString& key, const QJsonObject&) -> std::optional<QString> {
        if (translations.contains(key))
            return translations.value(key);
        return std::nullopt;
    };
    network.textAt = [this](const QString& key) -> std::optional<QString> {
        if (texts.contains(key))
            return texts.value(key);
        return std::nullopt;
    };
    network.debugLog = [this](const QString& line) { debugLines.append(line); };
    Network::install(network);

    RepositoryHooks repositories;
    repositories.currentUserId = [this] { return userId; };
    repositories.refreshQuota = [this] { ++quotaRefreshes; };
    repositories.isNetworkConnected = [this] { return connected; };
    Repositories::install(repositories);

    // The repositories below take this client by reference, so it has to exist before them and
    // outlive them.
    client = std::make_unique<HttpClient>();
    client->setBaseUrl(service().baseUrl());
    client->setStore(&store);
    client->setDevelopment(true);
    client->setAppVersion(kVersion);
    addons = std::make_unique<AddonRepository>(*client);
    files = std::make_unique<FileRepository>(*client);
    ai = std::make_unique<AiRepository>(*client);
}

void ServiceCallsTest::TearDown()
{
    ai.reset();
    files.reset();
    addons.reset();
    client.reset();
    Repositories::reset();
    Network::reset();
    Clock::setInstance(nullptr);
    LocalServiceFixture::TearDown();
}

// An outcome needs a value type, so the void task is wrapped in one that yields true. The task is
// passed as a parameter and not captured: parameters live in the coroutine's own frame, while the
// lambda object is gone after this statement.
std::shared_ptr<CallOutcome<bool>> ServiceCallsTest::run(QCoro::Task<> task, int timeoutMs)
{
    return run(
        [](QCoro::Task<> inner) -> QCoro::Task<bool> {
            co_await std::move(inner);
            co_return true;
        }(std::move(task)),
        timeoutMs);
}

bool ServiceCallsTest::logged(const QString& fragment) const
{
    return loggedIndex(fragment) >= 0;
}

int ServiceCallsTest::loggedIndex(const QString& fragment) const
{
    for (int i = 0; i < debugLines.size(); ++i)
        if (debugLines.at(i).contains(fragment))
            return i;
    return -1;
}

QString ServiceCallsTest::writePicture(const QString& name, QSize size) const
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = folder.filePath(name);
    // Only the suffix jpg, in any case, gives a JPEG. Any other name, even one ending in .jpeg,
    // gets PNG content.
    const QByteArray format = QFileInfo(name).suffix().toUpper() == QLatin1String("JPG") ? "JPG" : "PNG";
    EXPECT_TRUE(image.save(path, format.constData()));
    return path;
}

QString ServiceCallsTest::writeBytes(const QString& name, const QByteArray& bytes) const
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

QString ServiceCallsTest::uploadedFileId(const QString& addonKey)
{
    auto image = ImageModel::create(QStringLiteral("0b9d6c1e-3f0a-4c56-9a57-0d4f2d0c7a11"), std::nullopt,
                                    QStringLiteral("photo.png"));
    image->fullPath = writePicture(QStringLiteral("upload-source.png"), QSize(64, 48));
    auto outcome = run(files->uploadFilesAddons({image}, addonKey));
    EXPECT_TRUE(outcome->value.has_value()) << "the upload failed";
    // The expectation above only records a failure, so each level is checked again before the
    // first file is read.
    if (!outcome->value || !outcome->value->files || outcome->value->files->isEmpty())
        return {};
    return outcome->value->files->first().id.value_or(QString());
}

} // namespace zarvi::test
