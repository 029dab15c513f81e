// The edit job and the editor-job tracker against the local photo service
// (real HTTP, the fake clock), the suite's RabbitMQ and a real database
// file: the reply cases of Apply, crops cut and sent with their bytes, one
// undo step per success whichever channel brings it, failures that end the
// job, a tracker that resumes an earlier run's rows, the user-queue filter
// and the cancel at sign-out.
#include "data/local/local_database_service.h"
#include "data/local/merged_image_folder.h"
#include "data/local/merged_image_store.h"
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/merged_image_repository.h"
#include "data/repositories/local/person_repository.h"
#include "data/repositories/local/process_repository.h"
#include "features/editor/controllers/bottom_nav_controller.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/services/tool_configuration_helper.h"
#include "features/services/process_management/process_management_controller.h"
#include "features/services/process_management/process_polling_service.h"
#include "localization/locale_settings.h"
#include "platform/linux/clipboard_linux.h"
#include "tests/amqp/amqp_support.h"
#include "tests/editor/editor_support.h"
#include "tests/service_calls/service_calls_fixture.h"
#include "tests/support/other_service_repositories.h"
#include "tests/support/rabbitmq_fixture.h"
#include "tools/local_service/job_runner.h"
#include "tools/local_service/status_publisher.h"
#include "utils/amqp/rabbit_mq_client.h"
#include "utils/amqp/rabbit_mq_handler_service.h"
#include "utils/image/z_image_utils.h"
#include "utils/popups/z_loaders.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

using namespace zarvi;
using namespace zarvi::test;
using local_service::JobRunner;

namespace {

// Runs `fn` inside a write of the database and turns the event loop until it is through, so tests
// can store rows in one plain call. What `fn` returns is handed back, so it has to return a value:
// the result is kept in an optional of that type.
template <class Fn>
auto writeTo(LocalDatabaseService& database, Fn fn)
{
    using R = decltype(fn(std::declval<db::Session&>()));
    std::optional<R> result;
    bool done = false;
    // The lambda captures nothing and takes all it needs as parameters. A coroutine's parameters
    // live in its frame, while captures would die with the temporary lambda at the first
    // suspension. The two references point to locals of writeTo, which waits for the end.
    auto running = [](std::shared_ptr<db::Database> db, Fn work, std::optional<R>& out,
                      bool& finished) -> QCoro::Task<> {
        auto writing = db->write(std::move(work));
        out.emplace(co_await writing);
        finished = true;
    }(database.database(), std::move(fn), result, done);
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return *result;
}

// Runs the whole path of an edit: the editor cuts and uploads crops and sends the job, the service
// answers, and its result arrives by poll or by broker at the tracker, which updates the process
// row and stores an undo step. The step history then shows that step. Polls move with the fake
// clock; `select`, `apply` and `pollUntilEnded` are the usual order of a test.
class EditJobTest : public ServiceCallsTest {
protected:
    void SetUp() override
    {
        ServiceCallsTest::SetUp();
        // Without a broker the fixture still works: `brokerAt` stays empty, no handler is made,
        // and results come by polling alone. Tests that depend on the broker ask for it with
        // REQUIRE_BROKER.
        const std::optional<BrokerAddress> address = suiteBroker();
        if (address) {
            brokerAt = *address;
            // A user id of its own for each test gives it a queue of its own, so messages of
            // another test cannot arrive here. TearDown removes what was made for it.
            user = QStringLiteral("editor-user-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            service().statusPublisher().setBroker(brokerAt->url);
            service().statusPublisher().setUserId(user);
        }
        // The runner's switches change how jobs end and how results are delivered, so each test
        // starts with none set.
        JobRunner::of(service()).clearSwitches();
        merged_images::setRootPath(folder.filePath(QStringLiteral("merged_images")));
        bool opened = false;
        auto opening = [](LocalDatabaseService& db, QString path, bool& done) -> QCoro::Task<> {
            co_await db.init(path);
            done = true;
        }(database, databaseFolder.path(), opened);
        // Stops before any repository exists if the database does not open. TearDown recognises
        // that state by `processes` still being null.
        ASSERT_TRUE(waitUntil([&] { return opened; }));
        processes = std::make_unique<ProcessRepository>(database);
        images = std::make_unique<ImageRepository>(database);
        undo = std::make_unique<UndoRepository>(database.database());
        people = std::make_unique<PersonRepository>(database.database());
        mergedRepo = std::make_unique<MergedImageRepository>(database);
        merged = std::make_unique<MergedImageStore>(*mergedRepo);
        merged->setComposer(&ZImageUtils::mergeMultipleFromUrlsWithFeather);
        // Joins two layers that do not know each other's types: the person repository asks for an
        // upload, the file repository performs it, and the answer is copied field by field. A
        // response without files leaves reply.files unset, which differs from an empty list.
        people->setCropUploader([this](QList<CropPartEntity> parts) -> QCoro::Task<CropUploadReply> {
            auto uploading = files->uploadCropFromPerson(std::move(parts));
            const UploadResponse response = co_await uploading;
            CropUploadReply reply;
            reply.success = response.success;
            if (response.files) {
                QList<UploadedCropFile> uploaded;
                for (const UploadedFile& file : *response.files)
                    uploaded.append({file.id, file.originalName, file.url, file.mimetype, file.size, file.isUploaded});
                reply.files = std::move(uploaded);
            }
            co_return reply;
        });

        ServiceContainer& container = ServiceContainer::instance();
        container.setCurrentRoute(kEditorRoute);
        registerAllHolders();
        polling =
            container.put<ProcessPollingService>(new ProcessPollingService(container, *processes, ai.get()), true);
        // The handler has to be in place before startTracker(), which decides by it whether the
        // tracker listens to the broker.
        if (brokerAt) {
            broker = std::make_unique<RabbitMQClient>([this] { return endpointOf(*brokerAt); });
            // The source reads `user` through `this`, so it must not outlive the fixture; TearDown
            // replaces it with an empty one.
            RabbitMQHandlerService::setUserIdSource([this] { return std::optional<QString>(user); });
            handler = container.put<RabbitMQHandlerService>(new RabbitMQHandlerService(broker.get()), true);
            (void)run(broker->initialize());
        }
        container.put(new ChangesResetService(container));
        steps_ = container.put(new UndoRedoController(container, undo.get()));
        // The editor gets plain pointers to repositories the fixture owns. They have to stay alive
        // until the container has let go of the editor.
        editor = container.put(new EditController(container, people.get(), images.get(), ai.get(), undo.get()));
        startTracker();
    }

    void TearDown() override
    {
        // Null when SetUp stopped at the database: nothing below was built, so only the base has
        // to be taken down.
        if (!processes) {
            ServiceCallsTest::TearDown();
            return;
        }
        ServiceContainer& container = ServiceContainer::instance();
        // The tracker goes first so that no result is handled any more during the rest. After it
        // the polls are stopped and drained, then the broker connection, then the container, and
        // the stores these objects point to come last.
        container.remove<ProcessManagementController>();
        tracker = nullptr;
        // Stopping ends the timers, but a request already sent may still be on its way; the wait
        // after it lets that one finish before the objects it uses disappear.
        polling->stopAllPolling();
        (void)waitUntil([this] { return polling->pollsUnderway() == 0; });
        if (handler)
            (void)run(handler->disconnectAll());
        // Destroys the handler while the broker client it points to still exists; the client is
        // closed and released just after.
        container.clear();
        container.setCurrentRoute(0);
        if (broker)
            (void)run(broker->close());
        broker.reset();
        RabbitMQHandlerService::setUserIdSource({});
        if (brokerAt)
            broker_ops::remove(*brokerAt, user);
        // The image store holds a reference to `mergedRepo`, so it is released before it.
        merged.reset();
        mergedRepo.reset();
        people.reset();
        undo.reset();
        images.reset();
        processes.reset();
        // The database is closed when the repositories over it are gone. Closing is a coroutine,
        // so the event loop is turned until it reports back.
        bool closed = false;
        auto closing = [](LocalDatabaseService& db, bool& done) -> QCoro::Task<> {
            co_await db.close();
            done = true;
        }(database, closed);
        EXPECT_TRUE(waitUntil([&] { return closed; }));
        merged_images::setRootPath({});
        ZLoaders::resetForTests();
        ServiceCallsTest::TearDown();
    }

    // Also called in the middle of a test to imitate a new run of the program, so it takes nothing
    // but the fixture's stores and whatever rows they hold.
    void startTracker()
    {
        ServiceContainer& container = ServiceContainer::instance();
        auto* created = new ProcessManagementController(
            container, {processes.get(), ai.get(), images.get(), undo.get(), merged.get()});
        // With no handler the tracker must not wait for a broker, and polls are then the one
        // channel for results.
        created->setListensToBroker(bool(handler));
        created->setLogSink([this](const QString& line) { trackerLog.append(line); });
        tracker = container.put<ProcessManagementController>(created, true);
        // The poller and the editor look the tracker up by these interfaces, so both names have to
        // lead to the same object.
        container.alias<EditorJobPollingTarget, ProcessManagementController>();
        container.alias<EditorJobActivity, ProcessManagementController>();
        if (handler) {
            // A job could otherwise end before the queue is listened to, and its message would be
            // missed. Both conditions count: the tracker's callback is registered and the user's
            // queue is being read.
            ASSERT_TRUE(waitUntil([this] {
                return handler->callbackNames().contains(RabbitMQHandlerService::kApplyChanges) &&
                       handler->isUserQueueListening();
            }));
        }
    }

    // An uploaded, face-detected image of a picture on disk with one person
    // whose face and body boxes are stored (no bytes: as read back).
    ImageEntity storeImageWithPerson(QSize size = QSize(120, 90))
    {
        // The counter gives each picture its own file (photo-1.png, photo-2.png), so a test that
        // deletes one does not touch another.
        const QString path = writePicture(QStringLiteral("photo-%1.png").arg(++m_pictures), size);
        return writeTo(database, [path](db::Session& s) {
            ImageEntity image;
            image.fullPath = path;
            image.isUploaded = true;
            image.isFaceDetected = true;
            s.put(image);
            PersonEntity person;
            person.remoteId = QStringLiteral("person-remote");
            CropPartEntity face;
            face.type = QStringLiteral("face");
            // The four numbers are left, top, right, bottom: this face is 70 - 30 = 40 wide and 50
            // - 10 = 40 high, and the body below is 100 by 83.
            face.position = {30, 10, 70, 50};
            face.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            CropPartEntity body;
            body.type = QStringLiteral("body");
            body.position = {10, 5, 110, 88};
            body.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            person.cropParts = {face, body};
            // The link needs the image's id, so the image is stored before the person refers to
            // it.
            person.image.set(image);
            s.put(person);
            return image;
        });
    }

    // Selects the image and waits until its persons arrived.
    void select(const ImageEntity& image)
    {
        // Taken before the selection, so the wait below is for a delivery that this selection
        // caused, even if the same image was watched before.
        const int delivered = steps_->deliveries();
        editor->setSelectedImage(image);
        const qint64 id = image.id;
        // The step list's first delivery puts the tools back: choices are
        // made after it.
        ASSERT_TRUE(waitUntil(
            [this, id, delivered] { return steps_->watchedImageId() == id && steps_->deliveries() > delivered; }));
        // Checks the owner of the persons as well: the list may still hold those of the image
        // selected before, and applying with them would send the wrong crops.
        ASSERT_TRUE(waitUntil([this, id] {
            const QList<PersonEntity>& now = editor->persons.values();
            return !now.isEmpty() && now.first().image.targetId == id;
        }));
    }

    // Presses Apply and waits until the job is sent or refused, not until it is finished. The
    // editor catches its failures and writes them to the log instead of throwing, so the log is
    // searched for them; otherwise a failed request would look like a sent one.
    void apply()
    {
        auto outcome = run(editor->applyChanges());
        ASSERT_TRUE(outcome->done);
        EXPECT_FALSE(outcome->error);
        EXPECT_FALSE(editor->isProcessing.value());
        for (const QString& line : logs.lines())
            if (line.startsWith(QStringLiteral("Error applying changes: ")) && !expectFailures)
                ADD_FAILURE() << line.toStdString();
    }
    // Set by a test whose replies are meant to fail, so that apply() does not count the logged
    // failure as one of the test.
    bool expectFailures = false;

    std::optional<ProcessEntity> row(const QString& processId)
    {
        // There are two levels of "nothing" here: the call gave no value, or it found no such row.
        // Both come out as an empty optional.
        return run(processes->getByProcessId(processId))->value.value_or(std::nullopt);
    }
    // Read from the store and not from the editor's list, so it shows what was really saved. The
    // newest step is at the front, which is why tests take first() after a second job.
    QList<UndoEntity> steps(qint64 imageId)
    {
        return run(undo->getUndoListByImage(imageId))->value.value_or(QList<UndoEntity>());
    }
    QString onlyProcessId() const
    {
        const auto& started = state().processes();
        // The id of the job started last, or an empty text if there was none. A test with several
        // jobs has to call this right after each apply(), before the next one takes its place.
        return started.isEmpty() ? QString() : started.last().id;
    }
    local_service::ServiceState& state() const
    {
        // service() is not const, while the helpers that only look things up are; the cast lets
        // them reach the service's state.
        return local_service::ServiceState::of(const_cast<EditJobTest*>(this)->service());
    }
    // Moves the fake clock a poll on (15 s) and lets the answer be applied.
    void nextPoll()
    {
        clock.advance(ProcessPollingService::kEditorPollIntervalMs);
        (void)waitUntil([this] { return polling->pollsUnderway() == 0; });
    }
    bool ended(const QString& processId)
    {
        const std::optional<ProcessEntity> stored = row(processId);
        // A missing row counts as not ended, so a job that was never stored cannot pass for a
        // finished one.
        return stored && !stored->isActive;
    }
    // Runs polls until the row ended (false: 6 polls were not enough). A
    // poll hands its answer to the tracker and waits for it, so the row has
    // its state when the poll is over.
    bool pollUntilEnded(const QString& processId)
    {
        // Stops at the first poll that ends the row, and after six polls of 15 s, 90 s on the fake
        // clock, at the latest.
        for (int i = 0; i < 6 && !ended(processId); ++i)
            nextPoll();
        return ended(processId);
    }
    std::shared_ptr<CallOutcome<bool>> startVoid(QCoro::Task<> task)
    {
        // An outcome carries a value, and a Task<> has none, so the task is wrapped in one that
        // returns true. The call comes back without waiting for the end, which lets a test have
        // two of them under way at once.
        return start([](QCoro::Task<> inner) -> QCoro::Task<bool> {
            co_await std::move(inner);
            co_return true;
        }(std::move(task)));
    }
    // True when the suite has a broker, which is the condition for a test that needs one to go on.
    bool needsBroker() { return brokerAt.has_value(); }

    std::optional<BrokerAddress> brokerAt;
    QString user;
    LocalDatabaseService database;
    TempDir databaseFolder;
    std::unique_ptr<ProcessRepository> processes;
    std::unique_ptr<ImageRepository> images;
    std::unique_ptr<UndoRepository> undo;
    std::unique_ptr<PersonRepository> people;
    std::unique_ptr<MergedImageRepository> mergedRepo;
    std::unique_ptr<MergedImageStore> merged;
    std::unique_ptr<RabbitMQClient> broker;
    // These five objects belong to the container; the pointers are shortcuts for the tests and are
    // no longer valid once TearDown has cleared it.
    RabbitMQHandlerService* handler = nullptr;
    ProcessPollingService* polling = nullptr;
    ProcessManagementController* tracker = nullptr;
    EditController* editor = nullptr;
    UndoRedoController* steps_ = nullptr;
    QStringList trackerLog;
    LogCapture logs;

private:
    int m_pictures = 0;
};

// A macro and not a function because GTEST_FAIL returns from the function it stands in: used in a
// test body, it ends the test. The do/while makes it one statement, so it can be followed by a
// semicolon anywhere.
#define REQUIRE_BROKER()                                                                                               \
    do {                                                                                                               \
        if (!needsBroker())                                                                                            \
            GTEST_FAIL() << "no suite broker (ZARVI_TEST_AMQP_URL unset): run the suite through scripts/test, which "  \
                            "starts one";                                                                              \
    } while (false)

} // namespace

// "success" has to be a JSON boolean, so the text "true" and a missing member get the same
// message. A reply without a process id fails even when it says true: with no "errors" the message
// is the bare "Exception", a text is appended as it is, and an object or list as compact JSON.
TEST_F(EditJobTest, RepliesTheEditorRefusesLeaveTheChoicesAndShowTheFailure)
{
    struct Case {
        const char* reply;
        QString shown;
    };
    const QList<Case> cases{
        {R"({"success":"true","process_id":"p1"})", QStringLiteral("The reply's \"success\" is not a boolean")},
        {R"({"process_id":"p1"})", QStringLiteral("The reply's \"success\" is not a boolean")},
        {R"({"success":true})", QStringLiteral("Exception")},
        {R"({"success":true,"errors":{"code":7,"why":"busy"}})",
         QStringLiteral(R"(Exception: {"code":7,"why":"busy"})")},
        {R"({"success":false,"process_id":"p1","errors":"quota"})", QStringLiteral("Exception: quota")},
        {R"({"success":false,"errors":["a",1]})", QStringLiteral(R"(Exception: ["a",1])")},
        {R"({"success":true,"process_id":42})", QStringLiteral("The reply's \"process_id\" is not a text")},
    };
    select(storeImageWithPerson());
    expectFailures = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Chosen anew for each reply so that the check after apply() has something to lose: a
        // refused job has to leave the template at "3", while an accepted one resets it.
        editorHolder<MakeupController>().selectedTemplate = QStringLiteral("3");
        state().nextEditorReply = QByteArray(c.reply);
        apply();
        EXPECT_TRUE(logs.contains(QStringLiteral("Error applying changes: ") + c.shown));
        EXPECT_TRUE(logs.contains(QStringLiteral("🔴 [ZLoaders.errorSnackBar] Title: ") + t().error().general().title() +
                                  QStringLiteral(", Message: ") + c.shown));
        EXPECT_EQ(editorHolder<MakeupController>().selectedTemplate.value(), QStringLiteral("3"));
        EXPECT_TRUE(tracker->processStates.isEmpty());
        // Some replies carry the id "p1" and are still refused, so no row may exist under it.
        EXPECT_FALSE(row(QStringLiteral("p1")));
    }
    const QJsonObject sent = state().editorRequests.last();
    EXPECT_EQ(sent.value("services").toArray(), QJsonArray({QJsonObject{{"name", "makeup"}, {"template_id", "3"}}}));
}

// Goes through two early ends of Apply, no image and an image without persons. Both write a line
// of their own and are not failures, so apply() finds no error line, and the service receives no
// request.
TEST_F(EditJobTest, NothingIsSentWithoutAnImageOrWithoutCrops)
{
    apply();
    EXPECT_TRUE(logs.contains(EditController::kNoImageLine));
    const ImageEntity bare = writeTo(database, [this](db::Session& s) {
        ImageEntity image;
        image.fullPath = writePicture(QStringLiteral("bare.png"), QSize(40, 30));
        s.put(image);
        return image;
    });
    // Set directly, because select() waits for a person and this image has none.
    editor->setSelectedImage(bare);
    apply();
    EXPECT_TRUE(logs.contains(EditController::kNoCropsLine));
    EXPECT_TRUE(state().editorRequests.isEmpty());
}

TEST_F(EditJobTest, ApplySendsCutCropsAndTheSuccessBecomesOneStepWithItsMergedImage)
{
    REQUIRE_BROKER();
    const ImageEntity image = storeImageWithPerson();
    select(image);
    MakeupController& makeup = editorHolder<MakeupController>();
    // Values other than the defaults, so that the reset after sending can be seen: the slider goes
    // from 40 back to 100 and the template to an empty text.
    makeup.selectedTemplate = QStringLiteral("4");
    makeup.sliderMakeup = 40;
    makeup.setGender(GenderOption::female);
    editorHolder<SkinRetouchController>().skinSmoothSelected = true;
    apply();

    // The crops went out with their bytes: the service stored two pictures
    // of the boxes' sizes, and the request names their addresses.
    const QJsonArray sentCrops = state().editorRequests.last().value("data").toArray();
    ASSERT_EQ(sentCrops.size(), 1);
    QList<QSize> cropSizes;
    for (const char* part : {"image_face", "image_body"}) {
        const QJsonObject sent = sentCrops.first().toObject().value(part).toObject();
        EXPECT_EQ(sent.value("id").toString(), QStringLiteral("person-remote"));
        // The file's id is the last but one segment of the address, with the file name after it,
        // so at least two segments have to be there.
        const QStringList segments = QUrl(sent.value("url").toString()).path().split('/', Qt::SkipEmptyParts);
        ASSERT_GE(segments.size(), 2);
        const local_service::ServiceState::StoredFile* stored = state().file(segments.at(segments.size() - 2));
        ASSERT_TRUE(stored) << part;
        EXPECT_GT(stored->size, 0);
        cropSizes.append(stored->pixels);
    }
    // The stored boxes are in the service's upload-size pixels.
    QList<QSize> expected;
    for (const QList<double>& box : {QList<double>{30, 10, 70, 50}, QList<double>{10, 5, 110, 88}}) {
        // The same mapping is applied to the 120 by 90 picture to get the expected sizes. Sides
        // are rounded to the nearest pixel and never fall below 1, as a crop without width could
        // not be a picture.
        const QRectF local = ZImageUtils::mapServerXyxyToTargetRect(QSizeF(120, 90), box);
        expected.append(
            QSize(std::max(1, int(std::lround(local.width()))), std::max(1, int(std::lround(local.height())))));
    }
    EXPECT_EQ(cropSizes, expected);
    // The order is that of the request and not that of the choices: skin smoothing comes first
    // although makeup was chosen before it. A tool without templates sends null as its template
    // id.
    EXPECT_EQ(state().editorRequests.last().value("services").toArray(),
              QJsonArray({QJsonObject{{"name", "smooth_skin"}, {"template_id", QJsonValue::Null}},
                          QJsonObject{{"name", "makeup"}, {"template_id", "4"}}}));
    const QString processId = onlyProcessId();
    ASSERT_FALSE(processId.isEmpty());
    const std::optional<ProcessEntity> created = row(processId);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, QStringLiteral("pending"));
    EXPECT_EQ(created->serviceName, QStringLiteral("applyChanges"));
    EXPECT_EQ(created->image.targetId, image.id);
    ASSERT_TRUE(tracker->getProcessState(image.id));
    EXPECT_TRUE(polling->hasActiveTimer(processId));
    // Accepted: the panels are reset.
    EXPECT_EQ(makeup.selectedTemplate.value(), QString());
    EXPECT_EQ(makeup.sliderMakeup.value(), 100.0);
    EXPECT_FALSE(editorHolder<SkinRetouchController>().skinSmoothSelected.value());

    ASSERT_TRUE(pollUntilEnded(processId));
    ASSERT_TRUE(waitUntil([&] { return steps(image.id).size() == 1; }));
    // Compares the stored step with the one in the editor's list by id, so that a list filled from
    // somewhere else would be noticed.
    const UndoEntity step = steps(image.id).first();
    // The editor's list follows the store.
    ASSERT_TRUE(waitUntil([&] { return steps_->undoList.values().size() == 1; }));
    EXPECT_EQ(steps_->undoList.values().first().id, step.id);
    EXPECT_EQ(step.functionTool, QStringLiteral("makeup"));
    // The snapshot was taken when the result came: the reset values.
    EXPECT_TRUE(step.toolStateJson.value_or(QString()).contains(QStringLiteral(R"("selectedTemplate":"")")));
    EXPECT_TRUE(step.toolStateJson.value_or(QString()).startsWith(QStringLiteral(R"({"v":1,"payload":{)")));
    ASSERT_TRUE(step.mergedImage.value && step.mergedImage.value->filePath);
    const QString mergedPath = *step.mergedImage.value->filePath;
    EXPECT_TRUE(QFileInfo::exists(mergedPath));
    EXPECT_EQ(QFileInfo(mergedPath).absolutePath(), QFileInfo(MergedImageStore::rootDir()).absoluteFilePath());
    // Different pixels at the same size: the result was drawn onto the picture and did not replace
    // or scale it.
    EXPECT_NE(QImage(mergedPath), QImage(image.fullPath)); // the face was drawn in
    EXPECT_EQ(QImage(mergedPath).size(), QImage(image.fullPath).size());
    const QJsonObject reply = QJsonDocument::fromJson(step.editPhotoResponse.value_or(QString()).toUtf8()).object();
    EXPECT_EQ(reply.value("process_id").toString(), processId);
    const std::optional<ProcessEntity> done = row(processId);
    EXPECT_EQ(done->status, QStringLiteral("success"));
    EXPECT_FALSE(done->isActive);
    EXPECT_FALSE(polling->isPolling(processId));
    // The row is ended a little before the tracker's running state is dropped, so the latter is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return !tracker->getProcessState(image.id); }));
    // The broker's copy of the same success stored nothing more.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(steps(image.id).size(), 1);

    // The next job composites onto the step's merged image.
    editorHolder<LipController>().selectedTemplate = QStringLiteral("2");
    apply();
    const QString second = onlyProcessId();
    // If no second job had started, the helper would return the first id again, and the checks
    // below would pass on the old job.
    ASSERT_NE(second, processId);
    ASSERT_TRUE(pollUntilEnded(second));
    ASSERT_TRUE(waitUntil([&] { return steps(image.id).size() == 2; }));
    // The second step has a file of its own, so going back to the first step still finds its
    // picture.
    EXPECT_NE(*steps(image.id).first().mergedImage.value->filePath, mergedPath);
}

TEST_F(EditJobTest, EachChannelAloneGivesOneStep)
{
    REQUIRE_BROKER();
    for (const JobRunner::Delivery delivery : {JobRunner::Delivery::pollOnly, JobRunner::Delivery::brokerOnly}) {
        SCOPED_TRACE(int(delivery));
        JobRunner::Switches switches;
        switches.editorDelivery = delivery;
        JobRunner::of(service()).setSwitches(switches);
        // A new image for each channel, so one step is the right count in both rounds.
        const ImageEntity image = storeImageWithPerson();
        select(image);
        editorHolder<EyeBrowsController>().selectedTemplate = QStringLiteral("7");
        apply();
        const QString processId = onlyProcessId();
        if (delivery == JobRunner::Delivery::brokerOnly) {
            // Lookups answer "processing" for ever: the row stays in flight.
            nextPoll();
            nextPoll();
            EXPECT_EQ(row(processId)->status, QStringLiteral("processing"));
            EXPECT_TRUE(row(processId)->isActive);
            // Ends the job at the service by hand. Polls go on answering "processing" in this
            // mode, so only the broker's message can end the row.
            JobRunner::of(service()).finish(processId);
            ASSERT_TRUE(waitUntil([&] { return ended(processId); }));
        } else {
            ASSERT_TRUE(pollUntilEnded(processId));
        }
        ASSERT_TRUE(waitUntil([&] { return steps(image.id).size() == 1; }));
        EXPECT_EQ(row(processId)->status, QStringLiteral("success"));
    }
}

// Both channels can bring the same success at nearly the same moment. Two handlers are started
// before either is waited for, so they overlap, and just one may store a step. Fifty rounds give
// different interleavings a chance to show up.
TEST_F(EditJobTest, ASuccessDeliveredTwiceAtOnceIsStoredOnce)
{
    const ImageEntity image = storeImageWithPerson(QSize(60, 40));
    select(image);
    for (int runIndex = 0; runIndex < 50; ++runIndex) {
        SCOPED_TRACE(runIndex);
        // An accepted job resets the tools, so each round has to choose again or there would be
        // nothing to send.
        editorHolder<MakeupController>().selectedTemplate = QStringLiteral("1");
        apply();
        const QString processId = onlyProcessId();
        JobRunner::of(service()).finish(processId);
        const QJsonObject result = state().processJson(*state().process(processId));
        const ApplyChangeResponse response = ApplyChangeResponse::fromJson(result);
        auto first = startVoid(tracker->handleProcessResult(processId, response));
        auto second = startVoid(tracker->handleProcessResult(processId, response));
        ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
        // All rounds use one image, so its steps add up: 1 after round 0, 50 after round 49. One
        // extra step in any round breaks the count from there on.
        EXPECT_EQ(steps(image.id).size(), runIndex + 1);
        EXPECT_EQ(row(processId)->status, QStringLiteral("success"));
        // The result was handed over by the test and not by a poll, so timers still set are
        // cleared before the next round.
        polling->stopAllPolling();
    }
}

// Shows how a job ends when there is nothing to store. A result without a face part is still a
// success, with no step and no message; the others become "failed" and tell the user why, with the
// service's code in brackets, or "unknown" when it gave none.
TEST_F(EditJobTest, ResultsThatCannotBeStoredEndTheJob)
{
    struct Case {
        const char* name;
        JobRunner::Switches switches;
        QString status;
        int steps;
        QString shown; // in the snack bar's message
        bool baseRemoved = false; // the picture is gone when the result comes
        QString logged; // the tracker's line on the failure, when it is one of storing
    };
    JobRunner::Switches missing;
    missing.editorFaceMissing = true;
    JobRunner::Switches faceless;
    faceless.editorWithoutFaces = true;
    JobRunner::Switches failing;
    failing.ending = JobRunner::Ending::failure;
    JobRunner::Switches empty;
    empty.ending = JobRunner::Ending::successWithoutPhotos;
    const QList<Case> cases{
        {"face picture 404", missing, QStringLiteral("failed"), 0, QStringLiteral("(unknown) : ")},
        {"no face part", faceless, QStringLiteral("success"), 0, QString()},
        {"service failure", failing, QStringLiteral("failed"), 0, QStringLiteral("(500) : Internal server error")},
        {"success without photos", empty, QStringLiteral("failed"), 0, QStringLiteral("(unknown) : Unknown error")},
        {"base picture gone", {}, QStringLiteral("failed"), 0, QStringLiteral("(unknown) : Image path not found"), true,
         QStringLiteral("Image path not found")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobRunner::of(service()).setSwitches(c.switches);
        const ImageEntity image = storeImageWithPerson();
        select(image);
        editorHolder<LipController>().selectedTemplate = QStringLiteral("5");
        apply();
        // Removed after apply() and before the first poll: the crops are cut from this file when
        // the job is sent, and it is needed again as the base when the result is put together.
        if (c.baseRemoved)
            ASSERT_TRUE(QFile::remove(image.fullPath));
        const QString processId = onlyProcessId();
        ASSERT_TRUE(pollUntilEnded(processId));
        EXPECT_EQ(row(processId)->status, c.status);
        EXPECT_EQ(steps(image.id).size(), c.steps);
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(trackerLog.contains(QStringLiteral("Image path not found for image: ") +
                                            QString::number(image.id)));
            EXPECT_TRUE(trackerLog.contains(
                QStringLiteral("Error storing the result of process %1: %2").arg(processId, c.logged)));
            // The reason is kept in the row as well as in the log, so it can still be read when
            // the message has gone.
            EXPECT_EQ(row(processId)->errorMessage, std::optional<QString>(c.logged));
        }
        const QString snack = QStringLiteral("🔴 [ZLoaders.errorSnackBar] Title: ") + t().edit().applyChangesFailed() +
                              QStringLiteral(", Message: ");
        bool shown = false;
        for (const QString& line : logs.lines())
            shown = shown || (line.startsWith(snack) && !c.shown.isEmpty() && line.contains(c.shown));
        EXPECT_EQ(shown, !c.shown.isEmpty());
    }
}

// Plays a restart: the tracker and its timers are dropped while the row stays in the database, and
// a second tracker has to find it, poll it and store its result.
TEST_F(EditJobTest, ANewTrackerOnTheSameFileResumesRowsInFlight)
{
    const ImageEntity image = storeImageWithPerson();
    select(image);
    editorHolder<MakeupController>().selectedTemplate = QStringLiteral("2");
    apply();
    const QString processId = onlyProcessId();
    nextPoll(); // "processing": stored, the job goes on
    EXPECT_EQ(row(processId)->status, QStringLiteral("processing"));
    EXPECT_TRUE(row(processId)->isActive);

    ServiceContainer::instance().remove<ProcessManagementController>();
    polling->stopAllPolling();
    // Makes sure that no timer is left from the first tracker; the one waited for below can then
    // only come from the second.
    ASSERT_FALSE(polling->isPolling(processId));
    startTracker();
    ASSERT_TRUE(waitUntil([&] { return polling->hasActiveTimer(processId); }));
    ASSERT_TRUE(waitUntil([&] { return bool(tracker->getProcessState(image.id)); }));
    EXPECT_EQ(tracker->countEditJobsInFlight(), 1);
    ASSERT_TRUE(pollUntilEnded(processId));
    ASSERT_TRUE(waitUntil([&] { return steps(image.id).size() == 1; }));
}

// The cases share one row and depend on their order. "NEW" is stored in lower case as "new"; the
// unknown "queued_for_gpu" that follows changes nothing, so the row still says "new". In each case
// the job stays active.
TEST_F(EditJobTest, RunningStatusesKeepTheJobAndUnknownOnesAreIgnored)
{
    const ImageEntity image = storeImageWithPerson();
    (void)run(tracker->createProcess(image, QStringLiteral("job-1")));
    struct Case {
        QString status;
        QString stored;
    };
    for (const Case& c :
         QList<Case>{{"processing", "processing"}, {"NEW", "new"}, {"queued_for_gpu", "new"}, {"pending", "pending"}}) {
        SCOPED_TRACE(qPrintable(c.status));
        ApplyChangeResponse report;
        report.processId = QStringLiteral("job-1");
        report.status = c.status;
        (void)run(tracker->handleProcessResult(report.processId, report));
        EXPECT_EQ(row("job-1")->status, c.stored);
        EXPECT_TRUE(row("job-1")->isActive);
    }
    EXPECT_TRUE(trackerLog.contains(
        QStringLiteral("Ignoring unknown applyChanges status \"queued_for_gpu\" of process job-1")));
    EXPECT_EQ(row("job-1")->textProcess, t().edit().applyChangesRunning());
}

// A photo entry with a plain image address, in either spelling, marks the result of another
// service, even if the message names applyChanges. Another service name is refused too. With
// neither sign the message is taken, so a missing or empty name and an empty photo list are no
// obstacle.
TEST_F(EditJobTest, TheUserQueueFilterTakesOnlyEditorResults)
{
    struct Case {
        const char* message;
        bool taken;
    };
    const QList<Case> cases{
        {R"({"process_id":"a","status":"success","service_name":"applyChanges","photo":[{"image_url":"u"}]})", false},
        {R"({"process_id":"a","status":"success","photo":[{"imageUrl":"u"}]})", false},
        {R"({"process_id":"a","status":"success","serviceName":"upscale"})", false},
        {R"({"process_id":"a","status":"success"})", true},
        {R"({"process_id":"a","status":"success","service_name":"APPLY_CHANGES","photo":[]})", true},
        {R"({"process_id":"a","status":"success","service_name":"","photo":["x"]})", true},
        {R"({"process_id":"a","status":"success","photo":[{"image_face":{"url":"u","xyxy":[0,0,1,1]}}]})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ProcessManagementController::isEditApplyChangesMqPayload(QJsonDocument::fromJson(c.message).object()),
                  c.taken);
    }
    ProcessEntity addon;
    addon.serviceName = QStringLiteral("upscale");
    EXPECT_FALSE(ProcessManagementController::isEditApplyChangesProcess(addon));
    // Letter case and the underscore make no difference: "Apply_Changes" and "applyChanges" name
    // the same service.
    addon.serviceName = QStringLiteral("Apply_Changes");
    EXPECT_TRUE(ProcessManagementController::isEditApplyChangesProcess(addon));
}

// Cancelling has to reach three places for each editor job: the row, the service and the poll
// timer. The row of another service stays active, which shows that the tracker picks by service
// name and not simply by what is running.
TEST_F(EditJobTest, SignOutCancelsEveryEditorJobNotEnded)
{
    const ImageEntity image = storeImageWithPerson();
    select(image);
    QStringList ids;
    for (int i = 0; i < 2; ++i) {
        editorHolder<MakeupController>().selectedTemplate = QStringLiteral("1");
        apply();
        ids.append(onlyProcessId());
    }
    nextPoll(); // both "processing" now
    ASSERT_EQ(row(ids.at(0))->status, QStringLiteral("processing"));
    (void)run(processes->createProcess(QStringLiteral("addon-1"),
                                       ProcessRepository::NewProcess{.serviceName = QStringLiteral("upscale")}));
    (void)run(tracker->cancelAllActiveProcesses());
    for (const QString& id : ids) {
        EXPECT_EQ(row(id)->status, QStringLiteral("cancelled"));
        EXPECT_FALSE(row(id)->isActive);
        EXPECT_EQ(state().process(id)->status, QStringLiteral("cancelled"));
        EXPECT_FALSE(polling->isPolling(id));
    }
    EXPECT_TRUE(row("addon-1")->isActive);
    // The tracker's states follow the rows with a delay. Once they are empty, a second cancel
    // finds nothing to do and just logs that.
    ASSERT_TRUE(waitUntil([&] { return tracker->processStates.isEmpty(); }));
    (void)run(tracker->cancelAllActiveProcesses());
    EXPECT_TRUE(trackerLog.contains(QStringLiteral("ProcessManagement: Không có tiến trình nào để hủy.")));
}

// ---------------------------------------------------------------- a container of its own

namespace {

// An editor, its job tracker and its poller built in a container of their
// own that holds the AI calls; the program's container holds the calls of a
// service that is not there.
class LocalEditorTest : public EditJobTest {
protected:
    void SetUp() override
    {
        EditJobTest::SetUp();
        // The program's tracker would follow the rows the local one writes.
        ServiceContainer::instance().remove<ProcessManagementController>();
        tracker = nullptr;
        elsewhere.registerIn(ServiceContainer::instance());
        // These entries hand out objects that the fixture goes on owning; they are released in
        // EditJobTest::TearDown, after `local` has been cleared.
        local.lazyPutShared<AiRepository>([this] { return ai.get(); });
        // The tracker is handed no store: it finds these.
        local.lazyPutShared<ProcessRepository>([this] { return processes.get(); });
        local.lazyPutShared<ImageRepository>([this] { return images.get(); });
        local.lazyPutShared<UndoRepository>([this] { return undo.get(); });
        local.lazyPutShared<MergedImageStore>([this] { return merged.get(); });
        localPolling = local.put<ProcessPollingService>(new ProcessPollingService(local, *processes), true);
        auto* created = new ProcessManagementController(local);
        // Keeps the broker out of these tests: a result can then only come through the local
        // poller.
        created->setListensToBroker(false);
        localTracker = local.put<ProcessManagementController>(created, true);
        // The AI calls are passed as null so that the editor takes them from its container.
        localEditor = local.put(new EditController(local, people.get(), images.get(), nullptr, undo.get()));
    }
    void TearDown() override
    {
        if (localPolling) {
            // The same order as in the base: stop the timers, let a running request finish, and
            // then clear the container that holds the poller.
            localPolling->stopAllPolling();
            (void)waitUntil([this] { return localPolling->pollsUnderway() == 0; });
        }
        local.clear();
        EditJobTest::TearDown();
    }
    // Waits just for the persons. No step history is put into `local`, so there is no delivery
    // that could reset the tools afterwards.
    void selectLocally(const ImageEntity& image)
    {
        localEditor->setSelectedImage(image);
        ASSERT_TRUE(waitUntil([&] {
            const QList<PersonEntity>& now = localEditor->persons.values();
            return !now.isEmpty() && now.first().image.targetId == image.id;
        }));
    }
    int requestsTo(const QString& path) { return int(service().requestsTo(path).size()); }

    OtherServiceRepositories elsewhere;
    ServiceContainer local;
    ProcessPollingService* localPolling = nullptr;
    ProcessManagementController* localTracker = nullptr;
    EditController* localEditor = nullptr;
};

} // namespace

// The job is sent, polled and cancelled with the AI calls of the container
// the editor, its tracker and its poller are built in.
TEST_F(LocalEditorTest, ApplyPollAndCancelGoThroughTheAiCallsOfTheirContainer)
{
    const ImageEntity image = storeImageWithPerson();
    selectLocally(image);
    ensureEditorHolder<MakeupController>(local).selectedTemplate = QStringLiteral("3"); // the tools it reads are its own
    // Requests are compared with the count before the call, so the checks do not depend on what
    // the service received earlier.
    const qsizetype sent = state().editorRequests.size();
    auto applying = run(localEditor->applyChanges());
    ASSERT_TRUE(applying->done);
    ASSERT_EQ(state().editorRequests.size(), sent + 1) << "the editor asks the local service";
    const QString processId = onlyProcessId();
    ASSERT_FALSE(processId.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return localPolling->isPolling(processId); }));

    const QString statusPath = QStringLiteral("ai/get-image-process/") + processId;
    const int polled = requestsTo(statusPath);
    clock.advance(ProcessPollingService::kEditorPollIntervalMs);
    // Waits for two things: the request has arrived at the service, and its answer has been dealt
    // with. Cancelling earlier could meet a poll that is still being handled.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(statusPath) > polled && localPolling->pollsUnderway() == 0; }))
        << "the poller asks the local service";

    (void)run(localTracker->cancelAllActiveProcesses());
    ASSERT_TRUE(state().process(processId));
    EXPECT_EQ(state().process(processId)->status, QStringLiteral("cancelled")) << "the tracker cancels there";
}

// A success of the tracker built there is stored with the stores of its
// container: the row ends "success" and the image has its step.
TEST_F(LocalEditorTest, ASuccessIsStoredInTheStoresOfItsContainer)
{
    const ImageEntity image = storeImageWithPerson();
    selectLocally(image);
    ensureEditorHolder<MakeupController>(local).selectedTemplate = QStringLiteral("3");
    auto applying = run(localEditor->applyChanges());
    ASSERT_TRUE(applying->done);
    const QString processId = onlyProcessId();
    ASSERT_FALSE(processId.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return localPolling->isPolling(processId); }));
    // Written out here because pollUntilEnded() waits for the program's poller, while this job is
    // polled by the local one.
    for (int i = 0; i < 6 && !ended(processId); ++i) {
        clock.advance(ProcessPollingService::kEditorPollIntervalMs);
        ASSERT_TRUE(waitUntil([this] { return localPolling->pollsUnderway() == 0; }));
    }
    ASSERT_TRUE(ended(processId));
    EXPECT_EQ(row(processId)->status, QStringLiteral("success"));
    EXPECT_EQ(steps(image.id).size(), 1);
}

// A paste of the bar built in that container sends through its AI calls.
TEST_F(LocalEditorTest, APasteGoesThroughTheAiCallsOfItsContainer)
{
    const ImageEntity image = storeImageWithPerson();
    selectLocally(image);
    platform::linux_impl::LinuxClipboard board;
    auto* nav = local.put(new BottomNavController(local, BottomNavController::Options{&board, nullptr, people.get()}));
    const QString response =
        QStringLiteral(R"({"process_id":"p-1","status":"success","service_name":[{"name":"lip","template_id":"2"}]})");
    // The clipboard holds JSON within JSON: the step's reply is a text inside the outer object.
    // The service to send comes from the inner "service_name", so "lip" is sent although
    // "functionTool" says makeup.
    board.setText(QString::fromUtf8(
        QJsonDocument(QJsonObject{{"editPhotoResponse", response}, {"functionTool", "makeup"}, {"id", 7}})
            .toJson(QJsonDocument::Compact)));
    const qsizetype sent = state().editorRequests.size();
    ASSERT_TRUE(run(nav->handlePaste())->done);
    ASSERT_EQ(state().editorRequests.size(), sent + 1) << "the bar asks the local service";
    EXPECT_EQ(state().editorRequests.last().value("services").toArray(),
              (QJsonArray{QJsonObject{{"name", "lip"}, {"template_id", "2"}}}));
    EXPECT_TRUE(waitUntil([&] { return localPolling->isPolling(onlyProcessId()); })) << "tracked in its container";
}

// ---------------------------------------------------------------- paste

namespace {

// Adds the bar's controller, with AI calls and persons handed to it directly, and a clipboard.
// Tests put a text there, paste, and look at the service's requests for what was sent or at the
// log for what was refused.
class PasteTest : public EditJobTest {
protected:
    void SetUp() override
    {
        EditJobTest::SetUp();
        board.setText(QString());
        nav = ServiceContainer::instance().put(new BottomNavController(
            ServiceContainer::instance(), BottomNavController::Options{&board, ai.get(), people.get()}));
    }
    // The message of the newest error notification written to the log.
    QString lastError()
    {
        // In the language of the moment: an earlier test of the binary may have changed it.
        const QString marker =
            QStringLiteral("[ZLoaders.errorSnackBar] Title: %1, Message: ").arg(t().error().general().title());
        const QStringList lines = log.lines();
        // Goes from the newest line backwards, since the log also holds the messages of earlier
        // cases. The text after the marker is returned, or an empty one if no error was shown.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (const qsizetype at = it->indexOf(marker); at >= 0)
                return it->mid(at + marker.size());
        return {};
    }
    // Builds what Copy would put on the clipboard. `services` is inserted as raw JSON, so a test
    // can pass a list with wrong entries, or an empty one.
    static QString copied(const QString& services)
    {
        const QString response =
            QStringLiteral(R"({"process_id":"p-1","status":"success","service_name":%1})").arg(services);
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"editPhotoResponse", response},
                                                           {"functionTool", "makeup"},
                                                           {"id", 7},
                                                           {"isActive", true},
                                                           {"opacity", 1.0},
                                                           {"toolStateJson", "{}"}})
                                     .toJson(QJsonDocument::Compact));
    }
    void paste()
    {
        auto outcome = run(nav->handlePaste());
        ASSERT_TRUE(outcome->done);
    }

    platform::linux_impl::LinuxClipboard board;
    BottomNavController* nav = nullptr;
    LogCapture log;
};

} // namespace

// Each stage of reading the clipboard has its own message: not a copy at all, empty, no reply in
// it, no service list, no usable entry. In a mixed list the plain text is dropped and the object
// is sent; an object without a name is sent with an empty one.
TEST_F(PasteTest, TheClipboardTextDecidesWhatIsSent)
{
    const ImageEntity image = storeImageWithPerson();
    select(image);
    const struct {
        const char* name;
        QString text;
        QString error; // empty: sent
        QJsonArray sent;
    } cases[] = {
        {"a file path", QStringLiteral("/home/user/photo.jpg"), t().edit().clipboardInvalid(), {}},
        {"nothing", QString(), t().edit().clipboardEmpty(), {}},
        {"no response", QStringLiteral(R"({"id":3})"), t().edit().clipboardNoResponse(), {}},
        {"an empty list", copied(QStringLiteral("[]")), t().edit().clipboardNoServiceName(), {}},
        {"only texts", copied(QStringLiteral(R"(["lip"])")), t().edit().clipboardNoValidService(), {}},
        {"over 1 MiB",
         QString(BottomNavController::kMaxClipboardBytes + 1, QLatin1Char(' ')),
         t().edit().clipboardInvalid(),
         {}},
        {"an object and a text", copied(QStringLiteral(R"([{"name":"makeup","template_id":"3"},"lip"])")), QString(),
         QJsonArray{QJsonObject{{"name", "makeup"}, {"template_id", "3"}}}},
        {"no name", copied(QStringLiteral(R"([{"template_id":"5"}])")), QString(),
         QJsonArray{QJsonObject{{"name", ""}, {"template_id", "5"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board.setText(QString());
        // Counted for each case, since the cases that send add to the same list of requests.
        const qsizetype before = state().editorRequests.size();
        board.setText(c.text);
        paste();
        if (!c.error.isEmpty()) {
            EXPECT_EQ(lastError(), c.error);
            EXPECT_EQ(state().editorRequests.size(), before) << "nothing sent";
        } else {
            ASSERT_EQ(state().editorRequests.size(), before + 1) << lastError().toStdString();
            EXPECT_EQ(state().editorRequests.last().value("services").toArray(), c.sent);
            EXPECT_EQ(board.text(), QString()) << "one copy serves one paste";
            EXPECT_FALSE(nav->canPaste.value());
        }
    }
    // A member of the wrong type is a failure of its own.
    board.setText(QStringLiteral(R"({"editPhotoResponse":{"service_name":[]}})"));
    paste();
    EXPECT_TRUE(lastError().startsWith(t().edit().pasteFailed({.error = QString()}))) << lastError().toStdString();
    // After a paste the clipboard is empty: a second one has nothing.
    board.setText(copied(QStringLiteral(R"([{"name":"lip","template_id":"4"}])")));
    paste();
    EXPECT_EQ(board.text(), QString());
    paste();
    EXPECT_EQ(lastError(), t().edit().clipboardEmpty());
}

// Both calls are made before the event loop gets to finish the first, like two presses in a row.
// The first one sets isPasting and the second sees it and leaves; the flag is off again at the
// end, so a later paste is possible.
TEST_F(PasteTest, TwoQuickPressesSendOneJob)
{
    const ImageEntity image = storeImageWithPerson();
    select(image);
    board.setText(copied(QStringLiteral(R"([{"name":"lip","template_id":"2"}])")));
    const qsizetype before = state().editorRequests.size();
    auto first = nav->handlePaste();
    auto second = nav->handlePaste();
    EXPECT_TRUE(nav->isPasting.value());
    auto waiting = run(std::move(first));
    auto alsoWaiting = run(std::move(second));
    EXPECT_EQ(state().editorRequests.size(), before + 1) << "the second press sent nothing";
    EXPECT_FALSE(nav->isPasting.value());
}

// Two steps are stored and the copy has to be the newer one, which stands at index 0 of the
// history. The same text must then be recognised by a second controller that did not make the
// copy, as after a restart.
TEST_F(PasteTest, CopyPutsTheNewestStepOnTheClipboard)
{
    const ImageEntity image = storeImageWithPerson();
    for (const char* services : {R"([{"name":"lip","template_id":"1"}])", R"([{"name":"makeup","template_id":"9"}])"})
        (void)run(undo->createUndo(QStringLiteral(R"({"process_id":"p","status":"success","service_name":%1})")
                                       .arg(QString::fromLatin1(services)),
                                   image, std::nullopt, QStringLiteral(R"({"v":1,"payload":{"sliderMakeup":3}})")));
    select(image);
    // Copy takes its step from this list, so both have to be there; with just the first delivered,
    // the older one could be copied.
    ASSERT_TRUE(waitUntil([&] { return steps_->undoList.size() == 2; }));
    (void)run(nav->handleCopy());
    const QJsonObject copy = QJsonDocument::fromJson(board.text().toUtf8()).object();
    // QJsonObject gives its keys in alphabetical order, so the expected list is sorted and says
    // nothing about the order in the text. The beginning of the text is checked separately below.
    EXPECT_EQ(copy.keys(),
              (QStringList{"editPhotoResponse", "functionTool", "id", "isActive", "opacity", "toolStateJson"}));
    EXPECT_TRUE(board.text().startsWith(QStringLiteral("{\"editPhotoResponse\":")));
    EXPECT_EQ(copy.value("id").toInteger(), steps_->undoList.at(0).id);
    EXPECT_TRUE(copy.value("isActive").toBool());
    EXPECT_EQ(copy.value("toolStateJson").toString(), QStringLiteral(R"({"v":1,"payload":{"sliderMakeup":3}})"));
    EXPECT_TRUE(nav->canPaste.value());
    // A controller of a later run finds the copy.
    BottomNavController later(ServiceContainer::instance(),
                              BottomNavController::Options{&board, ai.get(), people.get()});
    (void)run(later.checkClipboard());
    EXPECT_TRUE(later.canPaste.value());
    // An ordinary text replaces the copy, and the next check of the clipboard has to withdraw
    // Paste again.
    board.setText(QStringLiteral("/some/file.png"));
    (void)run(later.checkClipboard());
    EXPECT_FALSE(later.canPaste.value());
}
