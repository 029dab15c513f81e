// Uploading 20 files of 8 MB to the local photo service: the add-on upload
// of the file repository against a plain curl upload of the same files to
// the same service, the two in turn in every round. The ratio is what to watch.
#include "bench/bench_pair.h"
#include "data/models/image_model.h"
#include "data/repositories/file_repository.h"
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/service_state.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/storage/key_value_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace {

// Times the same 20 files on their way to a local service, once through a curl child process and
// once through FileRepository in each round. Setup creates the service, the client and the files
// once; both functions send the same token and add-on key, run the event loop until the upload
// ends, and let Setup::forget() remove what arrived so that uploads do not pile up. A failure
// still returns a time but leaves its message in g_failed, which BM_Upload turns into the
// benchmark's error.
constexpr int kFiles = 20;
constexpr qint64 kFileBytes = 8ll * 1024 * 1024;

// The client is given the store's address and the repository a reference to the client. Declared
// in this order, they are destroyed before what they were built on.
struct Setup {
    QTemporaryDir folder;
    zarvi::KeyValueStore store;
    zarvi::local_service::LocalPhotoService service;
    std::unique_ptr<zarvi::HttpClient> client;
    std::unique_ptr<zarvi::FileRepository> files;
    QStringList paths;

    Setup()
    {
        service.start();
        store.open(folder.path());
        store.write(QStringLiteral("token"), QStringLiteral("bench-token"));
        zarvi::NetworkHooks quiet;
        quiet.debugLog = [](const QString&) {};
        zarvi::Network::install(quiet);
        client = std::make_unique<zarvi::HttpClient>();
        client->setBaseUrl(service.baseUrl());
        client->setStore(&store);
        client->setAppVersion(QStringLiteral("bench"));
        files = std::make_unique<zarvi::FileRepository>(*client);
        // Refilled with random bytes before each write, hence left uninitialized. 1 MiB divides
        // the 8 MiB file size evenly, so eight writes end exactly on it; another size could
        // overshoot.
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < kFiles; ++i) {
            QFile file(folder.filePath(QStringLiteral("photo-%1.jpg").arg(i)));
            file.open(QIODevice::WriteOnly);
            for (qint64 written = 0; written < kFileBytes; written += chunk.size()) {
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
                file.write(chunk);
            }
            paths.append(file.fileName());
        }
    }

    // What one upload left behind on the service: its log and its files.
    void forget(const QJsonArray& uploaded)
    {
        // Reads only the "id" of each entry, so both the service's own reply and the array
        // repositoryUpload() builds will do.
        for (const QJsonValue& file : uploaded)
            zarvi::local_service::ServiceState::of(service).removeFile(
                file.toObject().value(QStringLiteral("id")).toString());
        service.clearRequestLog();
    }
};

Setup* g_setup = nullptr;
// Null while all is well. It is never reset, so one failed round marks the whole benchmark.
const char* g_failed = nullptr;

// Polls every millisecond, so an end is noticed about 1 ms late, equally for both uploads. The
// first check skips the loop when the work is already done.
void spinUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    tick.start(1);
    if (!done())
        loop.exec();
}

double curlUpload()
{
    Setup& setup = *g_setup;
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-H"),
                          QStringLiteral("Authorization: Bearer bench-token")};
    // File 3 becomes files=@<path>;filename=3.jpg;type=image/jpeg, one form field per file in a
    // single request.
    for (int i = 0; i < kFiles; ++i)
        arguments << QStringLiteral("-F")
                  << QStringLiteral("files=@%1;filename=%2.jpg;type=image/jpeg").arg(setup.paths[i]).arg(i);
    arguments << QStringLiteral("-F") << QStringLiteral("addon_key=upscale")
              << setup.service.baseUrl().toString() + QStringLiteral("file-streaming/upload-addons");
    QProcess curl;
    QElapsedTimer timer;
    // Started before the process, so the baseline includes launching curl.
    timer.start();
    curl.start(QStringLiteral("curl"), arguments);
    // Also true when curl could not be started. The output is then empty, parses to no files, and
    // the count below reports the failure.
    spinUntil([&] { return curl.state() == QProcess::NotRunning; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const QJsonObject reply = QJsonDocument::fromJson(curl.readAllStandardOutput()).object();
    if (reply.value(QStringLiteral("files")).toArray().size() != kFiles)
        g_failed = "curl upload failed";
    setup.forget(reply.value(QStringLiteral("files")).toArray());
    return seconds;
}

double repositoryUpload()
{
    Setup& setup = *g_setup;
    // New models for each round, made before the timer starts, so nothing an upload changes in
    // them reaches the next one.
    QList<zarvi::ImageModelPtr> images;
    for (int i = 0; i < kFiles; ++i) {
        auto image = zarvi::ImageModel::create(QStringLiteral("bench-%1").arg(i), std::nullopt,
                                               QStringLiteral("photo-%1.jpg").arg(i));
        image->fullPath = setup.paths[i];
        images.append(image);
    }
    bool done = false;
    std::optional<zarvi::UploadResponse> reply;
    QElapsedTimer timer;
    timer.start();
    // Captures nothing, since the closure dies with this statement; the list is copied into the
    // coroutine's frame and the references outlive the wait below.
    auto run = [](zarvi::FileRepository& files, QList<zarvi::ImageModelPtr> list, bool& finished,
                  std::optional<zarvi::UploadResponse>& out) -> QCoro::Task<> {
        // An exception leaves the reply empty but still lets finished be set; otherwise the wait
        // would never end. The check after it turns the empty reply into a failure.
        try {
            out = co_await files.uploadFilesAddons(list, QStringLiteral("upscale"));
        } catch (...) {
        }
        finished = true;
    }(*setup.files, images, done, reply);
    spinUntil([&] { return done; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!reply || !reply->files || reply->files->size() != kFiles) {
        g_failed = "upload failed";
        return seconds;
    }
    QJsonArray uploaded;
    for (const zarvi::UploadedFile& file : *reply->files)
        uploaded.append(QJsonObject{{QStringLiteral("id"), file.id.value_or(QString())}});
    setup.forget(uploaded);
    return seconds;
}

void BM_Upload(benchmark::State& state)
{
    const auto result = zarvi::bench::runPair(state, curlUpload, repositoryUpload);
    if (g_failed)
        state.SkipWithError(g_failed);
    // No goal set yet: the ratio is reported, not judged.
    zarvi::bench::reportRatio(state, "upload_20x8mb", result, 0);
}

} // namespace

BENCHMARK(BM_Upload)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Built after the application and destroyed before it.
    Setup setup;
    g_setup = &setup;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup = nullptr;
    return 0;
}
