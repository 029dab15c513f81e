/*
 * Gives the editor's tests a log recorder, an undo store that can be told to fail, and a fixture
 * that joins them to a real database. The fixture puts the undo controller into the shared
 * container over the failing store, while steps are written through a separate plain repository
 * and reach the controller as deliveries once their image is watched. Tests therefore wait for
 * lists or delivery counts instead of reading right after a call. The recorder works through
 * file-wide state, because a Qt message handler is a plain function with no object behind it.
 */
#include "tests/editor/editor_support.h"

#include <QMutex>
#include <QMutexLocker>
#include <stdexcept>

namespace zarvi::test {

namespace {
// Guards g_lines, since Qt calls the message handler on whichever thread writes the message.
QMutex g_linesMutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        // The lock ends with this block, before the message is passed on: a previous handler that
        // logs something itself would otherwise wait for this mutex forever.
        QMutexLocker lock(&g_linesMutex);
        g_lines.append(message);
    }
    // Messages of every type are recorded, but debug lines stop here and do not reach the previous
    // handler.
    if (g_previous && type != QtDebugMsg)
        g_previous(type, context, message);
}
} // namespace

::testing::AssertionResult waitForLists(UndoRedoController& controller, const QList<qint64>& active,
                                        const QList<qint64>& undone)
{
    auto ids = [](const ObservableList<UndoEntity>& list) {
        QList<qint64> out;
        for (const UndoEntity& step : list)
            out.append(step.id);
        return out;
    };
    // Both lists must match in the same check, order included, so a moment when a step has left
    // one list and not yet reached the other does not pass.
    if (waitUntil([&] { return ids(controller.undoList) == active && ids(controller.redoList) == undone; }))
        return ::testing::AssertionSuccess();
    auto text = [](const QList<qint64>& list) {
        QStringList parts;
        for (qint64 id : list)
            parts.append(QString::number(id));
        return parts.join(QLatin1Char(',')).toStdString();
    };
    return ::testing::AssertionFailure() << "active [" << text(ids(controller.undoList)) << "] undone ["
                                         << text(ids(controller.redoList)) << "]";
}

void registerAllHolders()
{
    editorHolder<SkinRetouchController>();
    editorHolder<MakeupController>();
    editorHolder<LipController>();
    editorHolder<EyeBrowsController>();
    editorHolder<EyeLinerController>();
    editorHolder<EyeLashesController>();
    editorHolder<EyeShadowController>();
    editorHolder<BodyShapeController>();
}

LogCapture::LogCapture()
{
    {
        QMutexLocker lock(&g_linesMutex);
        g_lines.clear();
    }
    // Only one capture may live at a time: a second one would store collect itself as the previous
    // handler, and the next warning would call it without end.
    g_previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_linesMutex);
    return g_lines;
}

QCoro::Task<> FlakyUndoRepository::deactivateUndo(qint64 id)
{
    // Counted before the failure is decided, so failed attempts are included.
    ++deactivateCalls;
    if (failDeactivate) {
        // A real round trip to the database thread first, as a failing
        // write has.
        co_await UndoRepository::deactivateUndo(-1);
        throw std::runtime_error("disk I/O error");
    }
    co_await UndoRepository::deactivateUndo(id);
}

QCoro::Task<> FlakyUndoRepository::deactivateGroupByGroup(QList<UndoEntity> steps)
{
    // Fails before anything is written, so the whole group stays as it was in the store.
    if (failGroups)
        throw std::runtime_error("disk I/O error");
    co_await UndoRepository::deactivateGroupByGroup(std::move(steps));
}

QCoro::Task<> FlakyUndoRepository::activateGroupByGroup(QList<UndoEntity> steps)
{
    if (failGroups)
        throw std::runtime_error("disk I/O error");
    co_await UndoRepository::activateGroupByGroup(std::move(steps));
}

void EditorUndoTest::SetUp()
{
    // The order matters: the clock and the route are in place before holders and controller are
    // built, and the store exists before the controller, which gets only a plain pointer to it.
    LocalDbTest::SetUp();
    Clock::setInstance(&clock);
    ServiceContainer::instance().setCurrentRoute(kEditorRoute);
    registerAllHolders();
    store = std::make_unique<FlakyUndoRepository>(database());
    controller = ServiceContainer::instance().put(new UndoRedoController(ServiceContainer::instance(), store.get()));
    image = storedImage();
}

void EditorUndoTest::TearDown()
{
    // The controller goes first, while the store it points to still exists. Pending work is then
    // settled, and only after that do the store, the clock and the database go.
    ServiceContainer::instance().clear();
    ServiceContainer::instance().setCurrentRoute(0);
    controller = nullptr;
    settle();
    store.reset();
    Clock::setInstance(nullptr);
    LocalDbTest::TearDown();
}

qint64 EditorUndoTest::storeStep(const ImageEntity& of, double slider, const QString& templateId,
                                 const QString& services, bool active)
{
    OrderedJsonObject payload;
    payload.insertDouble(QStringLiteral("sliderMakeup"), slider);
    payload.insert(QStringLiteral("selectedTemplate"), QJsonValue(templateId));
    payload.insert(QStringLiteral("selectedGender"), QJsonValue(QStringLiteral("female")));
    OrderedJsonObject snapshot;
    snapshot.insert(QStringLiteral("v"), QJsonValue(1));
    snapshot.insert(QStringLiteral("payload"), std::move(payload));
    const QString reply =
        QStringLiteral(R"({"process_id":"p-%1","status":"success","service_name":%2})").arg(templateId, services);
    // A plain repository is used, so the failure switches and the call count of the fixture's
    // store are not touched by preparing data.
    UndoRepository writer(database());
    const qint64 id = awaitTask(writer.createUndo(reply, of, std::nullopt, snapshot.toJsonString()));
    // A step is created active, so an undone one takes a second write.
    if (!active)
        awaitTask(writer.deactivateUndo(id));
    return id;
}

QList<qint64> EditorUndoTest::ids(const ObservableList<UndoEntity>& list) const
{
    QList<qint64> out;
    for (const UndoEntity& step : list)
        out.append(step.id);
    return out;
}

bool EditorUndoTest::waitForDeliveries(int count)
{
    return waitUntil([&] { return controller->deliveries() >= count; });
}

void EditorUndoTest::watchFiveSteps()
{
    // The ids must come out as 1 to 5, which holds only when no step was stored before; step 3
    // then has slider 30 and template "3".
    for (int k = 1; k <= 5; ++k)
        ASSERT_EQ(storeStep(image, 10.0 * k, QString::number(k)), k);
    // Taken before the watch starts, so the delivery it causes is counted as new.
    const int before = controller->deliveries();
    controller->watchUndoForImage(image.id);
    ASSERT_TRUE(waitForDeliveries(before + 1));
    ASSERT_EQ(ids(controller->undoList), (QList<qint64>{5, 4, 3, 2, 1}));
}

} // namespace zarvi::test
