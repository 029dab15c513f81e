// Resident size (VmRSS) of the program's real screens, built in this
// process on the display it is given (scripts/bench's virtual X display):
// - the add-on catalogue (26 add-ons, their before and after previews
//   downloaded from the local photo service through the application's cache
//   and decoded as the cards ask);
// - with a workspace open (its state holder, the job tracker and the image
//   strip in the window);
// - after importing 50 photos of 24 megapixels, then 150 more (200), every
//   strip thumbnail made and shown;
// - after closing the workspace again.
// The baseline is a bare Qt window program (bare_window) started on the
// same display, measured once it has painted. Goals: at most 3 times the
// bare window with 200 photos in the workspace, and closing the workspace
// gives back what it took (the size after closing against the size before
// it opened). Each size is read once everything started has settled: the
// background work drained and the event loop idle.
//
// The photo service runs in a process of its own (this program started
// again with --serve-previews), as the program's service is never in the
// program's process: its HTTP server, TLS libraries and its copies of the
// previews would otherwise count as the program's.
#include "bench/bench_pair.h"
#include "bench/service_thread.h"
#include "bindings/general_bindings.h"
#include "common/widgets/upload/addon_before_after_preview.h"
#include "core/image_memory_cache.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/repositories/local/process_repository.h"
#include "engine/application.h"
#include "features/catalogue/addon_controller.h"
#include "features/catalogue/addons_grid.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/screen/bottom_image_addon_view.h"
#include "utils/helpers/background_task.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstring>
#include <memory>
#include <unistd.h>

#include <qcoro/qcorotask.h>

namespace {

using namespace zarvi;

constexpr int kAddons = 26;
constexpr int kFirstImport = 50;
constexpr int kSecondImport = 150;
// A start that has not painted in this time has hung.
constexpr int kHangGuardMs = 30000;

// Kilobytes resident: the "VmRSS:" line of a /proc status file.
double residentMb(const QString& statusFile)
{
    QFile file(statusFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double ownResidentMb()
{
    return residentMb(QStringLiteral("/proc/self/status"));
}

// bare_window's resident size once it has painted its first frame (Qt's
// repaint manager logs the flush of a painted frame with the rule below).
double bareWindowMb()
{
    QProcess bare;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting.info=true"));
    bare.setProcessEnvironment(environment);
    bare.setReadChannel(QProcess::StandardError);
    bare.start(QDir(QStringLiteral(ZARVI_BIN_DIR)).filePath(QStringLiteral("bare_window")));
    if (!bare.waitForStarted(kHangGuardMs))
        return 0;
    QByteArray seen;
    while (!seen.contains("Flushing") && bare.state() == QProcess::Running && bare.waitForReadyRead(kHangGuardMs))
        seen += bare.readAllStandardError();
    const double mb =
        seen.contains("Flushing") ? residentMb(QStringLiteral("/proc/%1/status").arg(bare.processId())) : 0;
    bare.kill();
    bare.waitForFinished(kHangGuardMs);
    return mb;
}

// Lets everything started end: background jobs, the replies and frames
// they queue, and the decodes those start in turn.
void settle()
{
    for (int round = 0; round < 4; ++round) {
        backgroundPool()->waitForDone();
        drawAheadPool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

// A 6000 x 4000 JPEG with detail in every block, as a camera's photo, in
// `path`.
bool writeCameraPhoto(const QString& path)
{
    QImage photo(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            row[x] = qRgb((x / 24 + y) & 0xFF, (x * 3 ^ y / 2) & 0xFF, (x * y / 977) & 0xFF);
    }
    return photo.save(path, "JPG", 88);
}

// A 768 x 1024 preview picture, a PNG as the service's previews are.
QByteArray previewPicture(int tone)
{
    QImage preview(768, 1024, QImage::Format_RGB32);
    QPainter painter(&preview);
    QLinearGradient gradient(0, 0, 768, 1024);
    gradient.setColorAt(0, QColor(40 + tone, 140, 90));
    gradient.setColorAt(1, QColor(150, 40, 120 + tone));
    painter.fillRect(preview.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    preview.save(&buffer, "PNG");
    return bytes;
}

constexpr const char* kServeOption = "--serve-previews";

// The child's side: the photo service with every add-on's before and after
// preview published, their addresses written to standard output one per
// line (before, after, before, …), until the parent ends the process.
int servePreviews(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::ServiceThread service;
    if (!service.started())
        return 1;
    for (int i = 0; i < kAddons; ++i) {
        const QUrl before = service.publish(QStringLiteral("before-%1.png").arg(i), previewPicture(i), "image/png");
        const QUrl after = service.publish(QStringLiteral("after-%1.png").arg(i), previewPicture(i + 50), "image/png");
        std::printf("%s\n%s\n", before.toString().toUtf8().constData(), after.toString().toUtf8().constData());
    }
    std::fflush(stdout);
    return app.exec();
}

// The parent's side: the photo service started in a process of its own; its
// preview addresses, or none when it did not start.
QStringList startPreviewService(QProcess& service)
{
    service.setReadChannel(QProcess::StandardOutput);
    service.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kServeOption)});
    if (!service.waitForStarted(kHangGuardMs))
        return {};
    QStringList addresses;
    QByteArray pending;
    while (addresses.size() < 2 * kAddons && service.state() == QProcess::Running &&
           service.waitForReadyRead(kHangGuardMs)) {
        pending += service.readAllStandardOutput();
        int end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            addresses.append(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    }
    return addresses.size() == 2 * kAddons ? addresses : QStringList{};
}

// The add-ons, each with a before and an after preview of its own on the
// photo service.
QList<AddonModelPtr> addons(const QStringList& previewAddresses)
{
    QList<AddonModelPtr> list;
    for (int i = 0; i < kAddons; ++i) {
        auto addon = std::make_shared<AddonModel>();
        addon->id = addon->key = QStringLiteral("addon-%1").arg(i);
        addon->name = QStringLiteral("Add-on %1").arg(i);
        addon->description = QStringLiteral("What add-on %1 does to a photo, in two lines.").arg(i);
        addon->beforePreviewUrl = previewAddresses.at(2 * i);
        addon->afterPreviewUrl = previewAddresses.at(2 * i + 1);
        list.append(addon);
    }
    return list;
}

struct Sizes {
    double bare = 0;
    double catalogue = 0;
    double workspace = 0;
    double imported50 = 0;
    double imported200 = 0;
    double closed = 0;
    const char* failed = nullptr;
};

bool importAll(AddonDetailController& workspace, const QStringList& paths)
{
    const QList<ImageModelPtr> added = workspace._processFilePaths(paths);
    const auto pending = [&] {
        for (const ImageModelPtr& image : added)
            if (image->stripThumbStatus == AddonStripThumbStatus::pending)
                return true;
        return false;
    };
    while (pending())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    settle();
    for (const ImageModelPtr& image : added)
        if (image->stripThumbStatus != AddonStripThumbStatus::ready)
            return false;
    return added.size() == paths.size();
}

Sizes measureSizes()
{
    Sizes sizes;
    QProcess service;
    const QStringList previewAddresses = startPreviewService(service);
    const auto stopService = qScopeGuard([&] {
        service.kill();
        service.waitForFinished(kHangGuardMs);
    });
    if (previewAddresses.isEmpty()) {
        sizes.failed = "the photo service did not start";
        return sizes;
    }
    sizes.bare = bareWindowMb();
    if (sizes.bare <= 0) {
        sizes.failed = "bare_window did not paint";
        return sizes;
    }
    QTemporaryDir folder;
    QStringList photos;
    {
        const QString first = folder.filePath(QStringLiteral("photo_000.jpg"));
        if (!writeCameraPhoto(first)) {
            sizes.failed = "the photo could not be written";
            return sizes;
        }
        photos.append(first);
        for (int i = 1; i < kFirstImport + kSecondImport; ++i) {
            const QString path = folder.filePath(QStringLiteral("photo_%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            if (::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0)
                QFile::copy(first, path);
            photos.append(path);
        }
    }

    // The catalogue.
    QWidget window;
    window.resize(1280, 720);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    static Observable<bool> offline{false};
    AddonController::Options catalogueOptions;
    catalogueOptions.connectedFlag = &offline;
    ServiceContainer& container = ServiceContainer::instance();
    // The run's stores, where the program's bindings register them (the
    // catalogue holder reads its notices from the key-value store).
    GeneralBindings::registerLocalStores(container);
    auto* catalogue = container.put(new AddonController(container, catalogueOptions), true);
    catalogue->allAddons = addons(previewAddresses);
    catalogue->addons.assign(catalogue->allAddons);
    auto* grid = new AddonsGrid(catalogue, false);
    layout->addWidget(grid);
    window.show();
    const auto previewsPending = [&] {
        for (AddonBeforeAfterPreview* preview : grid->findChildren<AddonBeforeAfterPreview*>())
            if (!preview->isSettled())
                return true;
        return false;
    };
    while (previewsPending())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    settle();
    sizes.catalogue = ownResidentMb();

    // The workspace over it, as a route opens it: the tracker, the state
    // holder and the strip.
    LocalDatabaseService database;
    {
        auto opening = database.init(folder.filePath(QStringLiteral("db")));
        bool opened = false;
        auto waiting = [](QCoro::Task<>& task, bool& done) -> QCoro::Task<> {
            co_await task;
            done = true;
        }(opening, opened);
        while (!opened)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    ProcessRepository processes(database);
    container.put<AddonProcessManagementController>(new AddonProcessManagementController(container, &processes), true);
    AddonDetailController::Options options;
    options.devicePixelRatio = [] { return 1.0; };
    auto* workspace = container.put(new AddonDetailController(container, std::move(options)), true);
    workspace->currentAddonKey.set(QStringLiteral("upscale"));
    grid->hide();
    auto* strip = new BottomImageAddonView(container);
    layout->addWidget(strip);
    settle();
    sizes.workspace = ownResidentMb();

    if (!importAll(*workspace, photos.mid(0, kFirstImport)))
        sizes.failed = "an import of 50 did not finish";
    sizes.imported50 = ownResidentMb();
    if (!sizes.failed && !importAll(*workspace, photos.mid(kFirstImport)))
        sizes.failed = "an import of 150 did not finish";
    sizes.imported200 = ownResidentMb();

    // Closing: the strip goes, the workspace's holders are disposed and the
    // catalogue shows again.
    delete strip;
    container.remove<AddonDetailController>();
    container.remove<AddonProcessManagementController>();
    grid->show();
    settle();
    sizes.closed = ownResidentMb();
    container.clear();
    settle();
    return sizes;
}

void BM_ResidentSize(benchmark::State& state)
{
    Sizes sizes;
    for (auto _ : state)
        sizes = measureSizes();
    if (sizes.failed) {
        state.SkipWithError(sizes.failed);
        return;
    }
    bench::reportSize(state, "memory_catalogue", sizes.catalogue, sizes.bare, 0);
    bench::reportSize(state, "memory_workspace", sizes.workspace, sizes.bare, 0);
    bench::reportSize(state, "memory_import_50x24mp", sizes.imported50, sizes.bare, 0);
    bench::reportSize(state, "memory_import_200x24mp", sizes.imported200, sizes.bare, 3.0);
    // What closing leaves of what the workspace took: the size after
    // closing against the size before it opened.
    bench::reportSize(state, "memory_workspace_closed", sizes.closed, sizes.catalogue, 1.05);
}

BENCHMARK(BM_ResidentSize)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kServeOption) == 0)
        return servePreviews(argc, argv);
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"})
        qputenv(name, QFile::encodeName(home.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own application object, with its allocator set-up.
    engine::Application app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    ZAppTheme::apply(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
