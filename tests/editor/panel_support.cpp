#include "tests/editor/panel_support.h"

#include "common/widgets/slider_tool.h"
#include "core/shell_services.h"
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/person_repository.h"
#include "data/repositories/local/process_repository.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/controllers/tool_bar_controllers.h"
#include "features/services/process_management/process_management_controller.h"
#include "localization/locale_settings.h"
#include "routes/z_app_route.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkReply>
#include <QWheelEvent>

#include <qcoro/qcoronetworkreply.h>

namespace zarvi::test {

QCoro::Task<QImage> LocalPictureSource::load(QString address, QSize pixels)
{
    // Noted before anything can fail, so requests that end without a picture are listed too.
    asked.append({address, pixels});
    // Every address names a result picture of its own on the service; an
    // address of a failing entry is asked for where the service has none.
    bool failed = false;
    // Only the path of a failing entry is looked for, so its host does not matter.
    for (const QString& bad : failing)
        failed = failed || address.contains(QUrl(bad).path());
    QString name = QUrl(address).path();
    // Slashes become dashes to make one flat file name: "/a/b.png" is fetched as
    // "results/-a-b.png".
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QUrl at =
        m_service.baseUrl().resolved(QUrl((failed ? QStringLiteral("missing/") : QStringLiteral("results/")) + name));
    QNetworkReply* reply = m_network.get(QNetworkRequest(at));
    co_await qCoro(reply).waitForFinished();
    // Deletion waits for the event loop, and nothing below suspends, so the reply can still be
    // read here.
    reply->deleteLater();
    // A failed request ends in a null image, not in an exception.
    if (reply->error() != QNetworkReply::NoError)
        co_return QImage();
    QByteArray bytes = reply->readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Must be set before reading; the picture is then delivered in exactly this size, whatever its
    // own proportions are.
    reader.setScaledSize(pixels);
    co_return reader.read();
}

void EditorPanelsTest::SetUp()
{
    EditorUndoTest::SetUp();
    ASSERT_TRUE(photoService.start()) << "the local photo service cannot listen";
    ZAppTheme::apply(*qApp);
    LocaleSettings::instance().setLocale(AppLocale::en);
    // The global source points at a member of this fixture, so TearDown has to withdraw it before
    // the fixture goes.
    TemplateImageSource::setCurrent(&pictures);
    people = std::make_unique<PersonRepository>(database());
    images = std::make_unique<ImageRepository>(service);
    processes = std::make_unique<ProcessRepository>(service);
}

void EditorPanelsTest::TearDown()
{
    // Controllers go while their repositories still exist. The plain pointers are cleared with
    // them, and settle lets work already under way finish before the repositories are released.
    ServiceContainer::instance().clear();
    editor = nullptr;
    tracker = nullptr;
    settle();
    TemplateImageSource::setCurrent(nullptr);
    processes.reset();
    people.reset();
    images.reset();
    EditorUndoTest::TearDown();
}

EditController& EditorPanelsTest::selectEditorImage(const ImageEntity& selected)
{
    // The controller is created on the first call only; later calls just change its image, so
    // references handed out earlier keep pointing to the same one.
    if (!editor)
        editor = ServiceContainer::instance().put(
            new EditController(ServiceContainer::instance(), people.get(), images.get(), nullptr, store.get()));
    editor->setSelectedImage(selected);
    return *editor;
}

qint64 EditorPanelsTest::storeToolStep(const ImageEntity& of, const QString& tool)
{
    const QString reply =
        QStringLiteral(R"({"process_id":"p-%1","status":"success","service_name":[{"name":"%1"}]})").arg(tool);
    // The payload is empty, so the step names its tool but carries no settings.
    UndoRepository writer(database());
    return awaitTask(writer.createUndo(reply, of, std::nullopt, QStringLiteral(R"({"v":1,"payload":{}})"), tool));
}

bool EditorPanelsTest::isActiveStep(qint64 id)
{
    return write([id](db::Session& s) {
        const std::optional<UndoEntity> step = s.get<UndoEntity>(id);
        // A step that does not exist counts as not active.
        return step && step->isActive;
    });
}

ProcessManagementController& EditorPanelsTest::startTracker()
{
    ProcessManagementController::Stores stores;
    stores.processes = processes.get();
    stores.images = images.get();
    stores.undo = store.get();
    auto* created = new ProcessManagementController(ServiceContainer::instance(), stores);
    // Switched off before the tracker is registered, so the container never holds one that listens
    // to the broker.
    created->setListensToBroker(false);
    created->setLogSink([](const QString&) {});
    tracker = ServiceContainer::instance().put<ProcessManagementController>(created, true);
    return *tracker;
}

QString EditorPanelsTest::startEditJob(const ImageEntity& of)
{
    // The counter gives each job of a test its own id: "edit-job-1", then "edit-job-2".
    const QString id = QStringLiteral("edit-job-%1").arg(++m_jobs);
    ProcessRepository::NewProcess values;
    values.image = of;
    values.serviceName = ProcessManagementController::kServiceName;
    values.status = QStringLiteral("processing");
    values.progress = 0.0;
    awaitTask(processes->createProcess(id, values));
    return id;
}

void EditorPanelsTest::endEditJob(const QString& processId)
{
    awaitTask(processes->deactivateProcess(processId));
}

void EditorPanelsTest::sendWheel(QWidget* sliderTool, int dy)
{
    // A slider tool takes the wheel on its track, so the event goes there; any other widget gets
    // it directly.
    QWidget* target = sliderTool;
    if (auto* tool = qobject_cast<SliderTool*>(sliderTool))
        target = tool->track();
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The sign is turned round: a positive dy gives a negative angle, which is a turn towards the
    // user.
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

void EditorRoutesTest::SetUp()
{
    EditorPanelsTest::SetUp();
    // The editor's controller and its image are in place before the navigator exists, so a page
    // opened by a route finds them.
    selectEditorImage(image);
    RightToolController::ensureRegistered(ServiceContainer::instance());
    ASSERT_TRUE(kv.open(routesDir.path()));
    // The user is stored before the session is built over the same storage.
    kv.write(QStringLiteral("currentUser"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")}});
    session = std::make_unique<TestSession>(kv);
    auto* s = session.get();
    // The factories hand out objects that belong to the fixture, so these must outlive their use
    // by the container.
    ServiceContainer::instance().lazyPutShared<SessionState>([s] { return s; });
    ServiceContainer::instance().lazyPutShared<PageHeader>([this] { return &header; });
    ServiceContainer::instance().lazyPutShared<SidebarSelection>([this] { return &sidebar; });
    navigator = std::make_unique<Navigator>(ServiceContainer::instance());
    navigator->setRoutes(ZAppRoute::pages());
    navigator->setUnknownRoute(ZAppRoute::unknownRoute());
    navigator->setHomePage([] { return new QLabel(QStringLiteral("home")); });
}

void EditorRoutesTest::TearDown()
{
    // The navigator works on the container, so it goes before the base class clears that.
    navigator.reset();
    EditorPanelsTest::TearDown();
}

} // namespace zarvi::test
