// Head swap's and fashion try-on's holders: drops and picks with their
// checks, the saved list, the reference's validity and its upload to the
// local photo service, the rows of each tab, the prompt limit, fashion's
// filter and the workspace reset.
#include "bindings/reference_tool_seams.h"
#include "common/services/file_operation/file_operation_service.h"
#include "data/repositories/addon_repository.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"
#include "features/workspace/settings/reference/fashion_tryon_settings_controller.h"
#include "features/workspace/settings/reference/head_swap_settings_controller.h"
#include "tests/scene_forms/scene_forms_support.h"
#include "tests/support/queued_picks.h"
#include "tests/support/task_outcome.h"
#include "tools/local_service/service_state.h"
#include "tools/local_service/submit_switches.h"
#include "utils/popups/z_loaders.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTextDocument>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Answers the picks the test queues.
// The part both holders share, reached the same way for each.
struct Tool {
    // Printed with the checks made in the loops over both tools, where the position of a failed
    // check alone would not tell which tool it was.
    const char* name;
    // The add-on's key. It selects the saved list and also prefixes the file names, so the
    // pictures of one tool never replace those of the other.
    QString key;
    // This and the two flags below point into a holder that the Tool does not own. A Tool must not
    // be used once its holder is gone.
    NullableObservable<ImageModelPtr>* reference;
    Observable<bool>* uploading;
    Observable<bool>* dragging;
    std::function<QCoro::Task<>(QStringList)> drop;
    std::function<QCoro::Task<>()> pick;
    std::function<void(const ImageModelPtr&)> select;
    std::function<bool()> hasReference;
    std::function<QCoro::Task<bool>()> ensureUploaded;
};

// Opens both add-ons and keeps a pointer to the holder of each. Most tests then walk tools() and
// ask the same of both, so a difference in behaviour between the two holders shows up as a failure
// that names the tool.
class ReferenceHolders : public SceneFormsTest {
protected:
    void SetUp() override
    {
        SceneFormsTest::SetUp();
        // The assignment inside the call keeps a typed pointer to the very object registered under
        // the interface, so tests can queue answers and read back what was asked. Registering it
        // before openAddon means the holders already find the test's picker while they are being
        // opened.
        ServiceContainer::instance().put<IFileOperationService>(picks = new QueuedPicks, true);
        ReferenceToolSeams::install(ServiceContainer::instance());
        openAddon(QStringLiteral("head-swap"));
        head = &holder<HeadSwapSettingsController>();
        openAddon(QStringLiteral("fashion-tryon"));
        fashion = &holder<FashionTryonSettingsController>();
        // Work started by opening the add-ons has to finish before the notices are cleared. In the
        // other order a late notice would be counted in a test that expects exactly one.
        settle();
        ZLoaders::resetForTests();
    }
    // The addresses of the observables are taken when this is called, while the lambdas read head
    // and fashion only when they run. Both holders must therefore exist at the call, and a test
    // that sets head to null cannot call it afterwards. Head swap stands at index 0 and fashion
    // try-on at 1, which the service tests below rely on.
    QList<Tool> tools()
    {
        return {
            {"head swap", QStringLiteral("head-swap"), &head->referenceImage, &head->isUploadingReference,
             &head->isDraggingOver, [this](QStringList p) { return head->onDropReferenceImage(std::move(p)); },
             [this] { return head->pickAndUploadReferenceImage(); },
             [this](const ImageModelPtr& i) { head->selectReferenceImage(i); },
             [this] { return head->hasReferenceImage(); }, [this] { return head->ensureReferenceUploaded(); }},
            {"fashion try-on", QStringLiteral("fashion-tryon"), &fashion->referenceImage,
             &fashion->isUploadingReference, &fashion->isDraggingOver,
             [this](QStringList p) { return fashion->onDropReferenceImage(std::move(p)); },
             [this] { return fashion->pickAndUploadReferenceImage(); },
             [this](const ImageModelPtr& i) { fashion->selectReferenceImage(i); },
             [this] { return fashion->hasReferenceImage(); }, [this] { return fashion->ensureReferenceUploaded(); }},
        };
    }
    // The notices shown, taken: the next call sees only newer ones.
    QList<ZNotificationModel> shown()
    {
        // The base class has a method of the same name. Without the qualifier this would call
        // itself without end.
        QList<ZNotificationModel> notes = PromptToolsTest::shown();
        ZLoaders::resetForTests();
        return notes;
    }
    void await(QCoro::Task<> task)
    {
        // run() is used with tasks that yield a bool, so the plain task is wrapped in one that
        // returns true. The task goes in as a parameter and not as a capture: a coroutine's
        // parameters live in its own frame, whereas captures would go with the temporary lambda.
        run([](QCoro::Task<> running) -> QCoro::Task<bool> {
            co_await std::move(running);
            co_return true;
        }(std::move(task)));
    }
    static qsizetype saved(const QString& key) { return SavedAddonImagesStore::getRxSavedImages(key)->size(); }
    // Counts for the service as a whole and not per tool. A test that wants the share of one step
    // has to compare with a count taken just before it.
    int uploads() { return int(service().requestsTo(QStringLiteral("file-streaming/upload-addons")).size()); }
    // Turns "no value" into a null pointer, so a cleared reference and a reference that holds null
    // read the same to the tests.
    static ImageModelPtr chosen(const Tool& tool) { return tool.reference->value().value_or(nullptr); }

    // Plain pointers for access only; SetUp fills them before the body of a test runs.
    QueuedPicks* picks = nullptr;
    HeadSwapSettingsController* head = nullptr;
    FashionTryonSettingsController* fashion = nullptr;
};

TEST_F(ReferenceHolders, TwentyFiveDroppedWarnAndTheFirstBecomesTheReference)
{
    for (const Tool& tool : tools()) {
        QStringList paths;
        // The number is padded to two digits, so i = 7 gives "-07" and the names run from 00 to
        // 24. Sorting by name and the order of the drop agree, and paths.first() is the first file
        // either way.
        for (int i = 0; i < 25; ++i)
            paths << picture(tool.key + QStringLiteral("-%1.png").arg(i, 2, 10, QLatin1Char('0')));
        // Set by hand, as if files were hovering over the area, so that the check below proves the
        // drop itself ends the dragging state.
        tool.dragging->set(true);
        await(tool.drop(paths));
        EXPECT_FALSE(tool.dragging->value()) << tool.name;
        ASSERT_TRUE(chosen(tool)) << tool.name;
        EXPECT_EQ(chosen(tool)->fullPath, paths.first()) << tool.name;
        EXPECT_EQ(chosen(tool)->fileName.value_or(QString()), QFileInfo(paths.first()).fileName()) << tool.name;
        EXPECT_FALSE(chosen(tool)->uuid.isEmpty()) << tool.name;
        // Of the 25 files 20 are kept and 5 left out: the limit shortens the drop and does not
        // refuse it. The list belongs to the key, so the second tool also ends at 20 and not at
        // 40.
        EXPECT_EQ(saved(tool.key), 20) << tool.name;
        const QList<ZNotificationModel> notes = shown();
        ASSERT_EQ(notes.size(), 1) << tool.name;
        EXPECT_EQ(notes.at(0).kind, ZNotificationKind::warning) << tool.name;
        EXPECT_EQ(notes.at(0).title, QStringLiteral("Retry")) << tool.name;
        EXPECT_EQ(notes.at(0).message, QStringLiteral("You can upload a maximum of 20 images at a time.")) << tool.name;
        EXPECT_EQ(uploads(), 0) << tool.name << ": nothing goes up before Apply";
    }
}

TEST_F(ReferenceHolders, FilesThatAreNoImagesOrTooLargeAreRefusedWithTheirNames)
{
    for (const Tool& tool : tools()) {
        // Only a PDF.
        const QString pdf = sparse(tool.key + QStringLiteral("-offer.pdf"), 2000);
        // With 2000 bytes the file is far below the size limit, so its type alone gets it refused.
        await(tool.drop({pdf}));
        EXPECT_FALSE(chosen(tool)) << tool.name;
        QList<ZNotificationModel> notes = shown();
        ASSERT_EQ(notes.size(), 1) << tool.name;
        EXPECT_EQ(notes.at(0).message, QStringLiteral("No valid image files found. Supported: JPG, JPEG, PNG, WEBP."))
            << tool.name;

        // A 150 MiB JPEG beside a 2 MiB PNG.
        const QString big = sparse(tool.key + QStringLiteral("-huge.jpg"), 150LL * 1024 * 1024);
        const QString small = sparse(tool.key + QStringLiteral("-small.png"), 2LL * 1024 * 1024);
        // The oversized file comes first on purpose. The reference must be the first file that
        // passes the checks, not the first one dropped.
        await(tool.drop({big, small}));
        ASSERT_TRUE(chosen(tool)) << tool.name;
        EXPECT_EQ(chosen(tool)->fullPath, small) << tool.name;
        notes = shown();
        // One notice for the whole drop: the accepted picture adds none of its own.
        ASSERT_EQ(notes.size(), 1) << tool.name;
        EXPECT_EQ(notes.at(0).message,
                  QStringLiteral("Skipped 1 photos exceeding 100MB limit:\n") + QFileInfo(big).fileName())
            << tool.name;

        // Exactly 100 MiB is taken.
        const QString limit = sparse(tool.key + QStringLiteral("-limit.webp"), 104857600);
        // 104857600 is 100 * 1024 * 1024, so the limit itself still passes. The files of the next
        // step have 104857601 bytes, one more, and are refused.
        await(tool.drop({limit}));
        EXPECT_EQ(chosen(tool)->fullPath, limit) << tool.name;
        EXPECT_TRUE(shown().isEmpty()) << tool.name;

        // Four oversized: three names and "...", nothing chosen anew.
        QStringList four;
        for (int i = 1; i <= 4; ++i)
            four << sparse(tool.key + QStringLiteral("-over%1.jpeg").arg(i), 104857601);
        await(tool.drop(four));
        // A drop without a usable file leaves the earlier reference in place and does not clear
        // it.
        EXPECT_EQ(chosen(tool)->fullPath, limit) << tool.name;
        notes = shown();
        ASSERT_EQ(notes.size(), 1) << tool.name;
        EXPECT_EQ(notes.at(0).message,
                  QStringLiteral("Skipped 4 photos exceeding 100MB limit:\n%1, %2, %3...")
                      .arg(QFileInfo(four[0]).fileName(), QFileInfo(four[1]).fileName(), QFileInfo(four[2]).fileName()))
            << tool.name;
    }
}

TEST_F(ReferenceHolders, APickOffersTheFourTypesAndTakesTheFirst)
{
    for (const Tool& tool : tools()) {
        const QString a = picture(tool.key + QStringLiteral("-pick-a.png"));
        const QString b = picture(tool.key + QStringLiteral("-pick-b.png"));
        // The blank path in front must be skipped. Were it taken as a file, it would become the
        // reference and the saved list would hold three entries instead of two.
        picks->answers.append(FilePickResult{QStringList{QStringLiteral("  "), a, b}});
        await(tool.pick());
        // last() needs a list that is not empty, so the test stops here if the picker was never
        // asked.
        ASSERT_FALSE(picks->asked.isEmpty());
        EXPECT_EQ(picks->asked.last().allowedExtensions, (QStringList{"jpg", "jpeg", "png", "webp"})) << tool.name;
        EXPECT_TRUE(picks->asked.last().allowMultiple) << tool.name;
        EXPECT_EQ(picks->asked.last().dialogTitle, QStringLiteral("Choose image")) << tool.name;
        ASSERT_TRUE(chosen(tool)) << tool.name;
        EXPECT_EQ(chosen(tool)->fullPath, a) << tool.name;
        EXPECT_EQ(saved(tool.key), 2) << tool.name;
        // Cancelled: nothing changes.
        await(tool.pick());
        // No second answer was queued, and the picker then behaves as if the dialog had been
        // closed. The reference from the first pick stays.
        EXPECT_EQ(chosen(tool)->fullPath, a) << tool.name;
    }
}

TEST_F(ReferenceHolders, ValidityAndReadinessOfTheReference)
{
    // One state of the reference image with the three results expected for it. The first group of
    // fields builds the image, the last three are compared.
    struct Case {
        const char* name;
        bool withFile;
        // Read only when withFile is set. False removes the file after its path was stored, which
        // leaves a path that leads nowhere.
        bool fileKept;
        // An empty text leaves imageUrl without a value, while a text of blanks is stored as it
        // is. The two are different inputs, and neither counts as an address.
        QString url;
        // Expected from hasReferenceImage().
        bool has;
        // Expected from ensureReferenceUploaded(), which may differ from the field above.
        bool ready;
        // Whether the call sends one request to the service or none.
        bool uploads;
    };
    // The first case shows that the two questions differ. A path whose file is gone makes
    // hasReferenceImage() false even beside an address, yet ensureReferenceUploaded() is content
    // with the address and returns true without a request. Only a file that exists and has no
    // address yet is sent.
    const QList<Case> cases = {
        {"deleted file with a URL", true, false, QStringLiteral("https://cdn.test/r.png"), false, true, false},
        {"URL only", false, false, QStringLiteral(" https://cdn.test/saved.png "), true, true, false},
        {"file only", true, true, {}, true, true, true},
        {"deleted file only", true, false, {}, false, false, false},
        {"blank URL, no file", false, false, QStringLiteral("  "), false, false, false},
    };
    for (const Tool& tool : tools()) {
        // Choosing null is allowed and means no reference: both questions answer false and nothing
        // is dereferenced.
        tool.select(nullptr);
        EXPECT_FALSE(tool.hasReference()) << tool.name;
        EXPECT_FALSE(run(tool.ensureUploaded())) << tool.name;
        for (const Case& c : cases) {
            const ImageModelPtr image = ImageModel::create(QStringLiteral("ref-") + c.name);
            if (c.withFile) {
                // The name is the same for each case with a file. An earlier case may have deleted
                // it, so it has to be written again here.
                image->fullPath = picture(tool.key + QStringLiteral("-matrix.png"));
                if (!c.fileKept) {
                    ASSERT_TRUE(QFile::remove(image->fullPath));
                }
            }
            if (!c.url.isEmpty())
                image->imageUrl = c.url;
            tool.select(image);
            // Earlier cases and the other tool have added to the count, so only the difference
            // tells what this case sent.
            const int before = uploads();
            // Asked before ensureUploaded(), since a successful upload gives the image an address
            // and so changes the state the case describes.
            EXPECT_EQ(tool.hasReference(), c.has) << tool.name << ": " << c.name;
            EXPECT_EQ(run(tool.ensureUploaded()), c.ready) << tool.name << ": " << c.name;
            EXPECT_EQ(uploads(), before + (c.uploads ? 1 : 0)) << tool.name << ": " << c.name;
        }
    }
}

TEST_F(ReferenceHolders, UploadOutcomes)
{
    const QString path = QStringLiteral("file-streaming/upload-addons");
    for (const Tool& tool : tools()) {
        // Success: the address and id come back and the list saves it again.
        const ImageModelPtr image = ImageModel::create(QStringLiteral("ok-") + tool.key);
        image->fullPath = picture(tool.key + QStringLiteral("-ok.png"));
        tool.select(image);
        EXPECT_TRUE(run(tool.ensureUploaded())) << tool.name;
        EXPECT_FALSE(tool.uploading->value()) << tool.name;
        // The same model object is still chosen: the upload fills in its address and id and does
        // not put a new model in its place.
        EXPECT_EQ(chosen(tool), image) << tool.name;
        EXPECT_FALSE(image->fileId.value_or(QString()).isEmpty()) << tool.name;
        const auto list = SavedAddonImagesStore::getRxSavedImages(tool.key);
        // Still one entry after choosing and uploading. Saving the picture again must not list it
        // twice.
        ASSERT_EQ(list->size(), 1) << tool.name;
        EXPECT_EQ(list->values().at(0)->imageUrl, image->imageUrl) << tool.name;

        // A way for the upload to fail and the notice it must lead to.
        struct Failure {
            const char* name;
            // Kept as a function so that the answer is set up right before the upload it is meant
            // for, not when the list is built.
            std::function<void()> script;
            // Empty when the exact wording is not fixed; then the test only requires that the
            // notice has some text.
            QString message;
        };
        // All three answers carry status 200, so the failure has to be read from the body. In the
        // first the reply as a whole reports success, and only the entry of the single file says
        // it failed and has a blank address.
        const QList<Failure> failures = {
            {"refused file",
             [&] {
                 service().script(path, 200,
                                  QJsonObject{{"success", true},
                                              {"files", QJsonArray{QJsonObject{{"id", "f1"},
                                                                               {"url", ""},
                                                                               {"status", "failed"},
                                                                               {"error", "Picture too dark"}}}}},
                                  1);
             },
             {}},
            {"empty",
             [&] {
                 service().script(path, 200, QJsonObject{{"success", true}, {"files", QJsonArray{}}}, 1);
             },
             QStringLiteral("No upload data returned.")},
            {"not successful",
             [&] {
                 service().script(path, 200, QJsonObject{{"success", false}}, 1);
             },
             QStringLiteral("Upload failed.")},
        };
        for (const Failure& f : failures) {
            // A new model for each failure: the one before was cleared from the holder, and a
            // model that already had an address would not be uploaded at all.
            const ImageModelPtr failing = ImageModel::create(QStringLiteral("bad-") + tool.key);
            failing->fullPath = picture(tool.key + QStringLiteral("-bad.png"));
            tool.select(failing);
            f.script();
            EXPECT_FALSE(run(tool.ensureUploaded())) << tool.name << ": " << f.name;
            EXPECT_FALSE(chosen(tool)) << tool.name << ": " << f.name << " clears the reference";
            EXPECT_FALSE(tool.uploading->value()) << tool.name;
            const QList<ZNotificationModel> notes = shown();
            ASSERT_EQ(notes.size(), 1) << tool.name << ": " << f.name;
            EXPECT_EQ(notes.at(0).kind, ZNotificationKind::error) << tool.name;
            EXPECT_EQ(notes.at(0).title, QStringLiteral("Retry")) << tool.name;
            if (!f.message.isEmpty())
                EXPECT_EQ(notes.at(0).message, f.message) << tool.name << ": " << f.name;
            else
                EXPECT_FALSE(notes.at(0).message.isEmpty()) << tool.name << ": " << f.name;
        }
    }
}

TEST_F(ReferenceHolders, AChoiceMadeDuringAStalledUploadSurvivesItsFailure)
{
    const QString path = QStringLiteral("file-streaming/upload-addons");
    for (const Tool& tool : tools()) {
        const ImageModelPtr first = ImageModel::create(QStringLiteral("first-") + tool.key);
        first->fullPath = picture(tool.key + QStringLiteral("-first.png"));
        tool.select(first);
        // Holds the request at the service, which gives the test time to change the reference
        // while the upload is still running.
        service().setStalled(path);
        // ready starts as true so that the false expected at the end can only come from the
        // finished upload.
        bool done = false, ready = true;
        // The lambda captures nothing. Its coroutine keeps its own copy of the function, but out
        // and finished refer to the variables above, so the loop body must not end before the
        // upload has.
        auto waiting = [](std::function<QCoro::Task<bool>()> ensure, bool& out, bool& finished) -> QCoro::Task<> {
            // The result is stored before the flag is raised, so whoever sees done as true also
            // finds ready filled in.
            out = co_await ensure();
            finished = true;
        }(tool.ensureUploaded, ready, done);
        // The new choice must come after the request has reached the service; otherwise the test
        // would not cover an upload under way.
        ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; })) << tool.name;
        EXPECT_TRUE(tool.uploading->value()) << tool.name;
        const ImageModelPtr second = ImageModel::create(QStringLiteral("second-") + tool.key);
        // An address without a file makes the second image a valid reference by itself, with no
        // upload of its own.
        second->imageUrl = QStringLiteral("https://cdn.test/saved-second.png");
        tool.select(second);
        service().setStalled(path, false);
        service().releaseStalledWith(200, QJsonObject{{"success", false}});
        ASSERT_TRUE(waitUntil([&] { return done; })) << tool.name;
        // The caller asked for the first image, so its failure is what comes back, even though a
        // usable reference is chosen by now.
        EXPECT_FALSE(ready) << tool.name;
        // In UploadOutcomes a failure clears the reference. Here it must not, because the chosen
        // image is no longer the one that failed.
        EXPECT_EQ(chosen(tool), second) << tool.name;
        EXPECT_FALSE(tool.uploading->value()) << tool.name;
        // Takes the failure notice away so that it does not carry over to the next tool.
        shown();
    }
}

// A holder that goes while its reference uploads ends the upload with it:
// the caller learns at once, and the late answer marks and shows nothing.
TEST_F(ReferenceHolders, AnUploadUnderWayEndsWithItsHolder)
{
    const QString path = QStringLiteral("file-streaming/upload-addons");
    const ImageModelPtr image = ImageModel::create(QStringLiteral("gone-head-swap"));
    image->fullPath = picture(QStringLiteral("gone.png"));
    head->selectReferenceImage(image);
    service().setStalled(path);
    // The outcome is kept apart from the holder, so it can still be read after the holder has been
    // destroyed.
    auto outcome = launchInto<TaskOutcome<bool>>(head->ensureReferenceUploaded());
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));

    // A QPointer turns null when its object is destroyed. Both are taken before the removal, while
    // head may still be dereferenced.
    QPointer<QObject> gone(head);
    // The choice object belongs to what has to go: if it outlived the holder, it could still
    // receive the answer.
    QPointer<QObject> choice(&head->imageChoice());
    ASSERT_TRUE(ServiceContainer::instance().remove<HeadSwapSettingsController>());
    head = nullptr;
    // Objects released through deleteLater() are destroyed only when their deferred delete event
    // is handled. This handles those events now, so the checks below need not wait for an event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());
    ASSERT_TRUE(choice.isNull());
    ASSERT_TRUE(waitUntil([&] { return outcome->done; })) << "ends before any answer";
    // The caller receives a cancellation as an error, which it can tell apart from the plain false
    // of a failed upload.
    EXPECT_TRUE(outcome->errorAs<CancelledError>().has_value());
    service().setStalled(path, false);
    // The late answer is a success on purpose. It carries an address, so anything still listening
    // would write it into the image and be caught below.
    service().releaseStalledWith(
        200, QJsonObject{{"success", true},
                         {"files", QJsonArray{QJsonObject{{"id", "f-late"}, {"url", "http://127.0.0.1/late.png"}}}}});
    // The next two checks expect that nothing happened, which means little until the answer has
    // had time to arrive.
    settle();
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_FALSE(image->imageUrl.has_value());
}

TEST_F(ReferenceHolders, HeadSwapRows)
{
    const ImageModelPtr reference = ImageModel::create(QStringLiteral("head"));
    reference->imageUrl = QStringLiteral("  https://cdn.test/head.png ");
    // Without a reference the key is still there with an empty text. finalizeBatchRow() is the
    // step that takes blank values out.
    EXPECT_EQ(head->buildItemOptions(), (QJsonObject{{"reference_image_url", ""}}));
    head->selectReferenceImage(reference);
    EXPECT_EQ(head->buildItemOptions(), (QJsonObject{{"reference_image_url", "https://cdn.test/head.png"}}));
    const ImageModelPtr target = ImageModel::create(QStringLiteral("t1"), QStringLiteral("file-t1"));
    target->imageUrl = QStringLiteral("https://cdn.test/t1.png");
    // Each target gives a row with its own address and id, joined with the options shared by all
    // of them. The blanks around the reference's address are gone.
    EXPECT_EQ(head->buildBatchData({target}),
              (QList<QJsonObject>{{{"image_url", "https://cdn.test/t1.png"},
                                   {"file_id", "file-t1"},
                                   {"reference_image_url", "https://cdn.test/head.png"}}}));
    struct Case {
        QJsonObject row;
        QJsonObject finished;
        bool mode;
    };
    // Finishing drops the internal "_enqueue_uuid", trims the address and removes the key
    // altogether when the value is blank or null. Other values such as the width of 30 pass
    // unchanged.
    const QList<Case> cases = {
        {{{"_enqueue_uuid", "u"}, {"reference_image_url", " https://r "}, {"reference_image_width", 30}},
         {{"reference_image_url", "https://r"}, {"reference_image_width", 30}},
         true},
        {{{"reference_image_url", "  "}, {"file_id", "f"}}, {{"file_id", "f"}}, false},
        {{{"reference_image_url", QJsonValue::Null}}, {}, false},
        {{{"file_id", "f"}}, {{"file_id", "f"}}, false},
    };
    for (const Case& c : cases) {
        const QJsonObject finished = head->finalizeBatchRow(c.row);
        EXPECT_EQ(finished, c.finished);
        // The mode is asked of the finished row. With a blank or null address the key has already
        // been removed, so the row counts as having no mode.
        EXPECT_EQ(HeadSwapSettingsController::hasHeadSwapMode(finished), c.mode);
    }
}

TEST_F(ReferenceHolders, FashionOptionsFinalizeAndValidityPerTab)
{
    fashion->templates.assign({templateOf(4, QStringLiteral("linen suit"))});
    const ImageModelPtr outfit = ImageModel::create(QStringLiteral("outfit"));
    outfit->fullPath = picture(QStringLiteral("outfit.png"));
    // The blank at the end is there to show that the options carry the trimmed address.
    outfit->imageUrl = QStringLiteral("https://cdn.test/outfit.png ");
    outfit->imageWidth = 48;
    outfit->imageHeight = 32;

    // Tab 0 works with a template, tab 1 with a reference image and tab 2 with a prompt. Validity
    // and options follow the current tab alone.
    fashion->changeTab(0);
    EXPECT_FALSE(fashion->isValid());
    EXPECT_EQ(fashion->buildItemOptions(), (QJsonObject{{"template_id", QJsonValue::Null}}));
    // The null written for a missing choice does not survive finishing, so the row ends up empty.
    EXPECT_EQ(fashion->finalizeBatchRow(fashion->buildItemOptions()), QJsonObject{});
    fashion->tapTemplate(fashion->templates.values().at(0));
    EXPECT_TRUE(fashion->isValid());
    EXPECT_EQ(fashion->buildItemOptions(), (QJsonObject{{"template_id", 4}}));
    // A tap also copies the template's text into the prompt. The prompt tab would therefore start
    // out valid, which is why the test sets a blank text there before it expects an invalid state.
    EXPECT_EQ(fashion->prompt.value(), QStringLiteral("linen suit"));

    fashion->changeTab(1);
    // The template chosen on tab 0 is still set but does not help here.
    EXPECT_FALSE(fashion->isValid());
    EXPECT_EQ(fashion->buildItemOptions(), (QJsonObject{{"reference_image_url", ""}}));
    fashion->selectReferenceImage(outfit);
    EXPECT_TRUE(fashion->isValid());
    EXPECT_EQ(fashion->buildItemOptions(), (QJsonObject{{"reference_image_url", "https://cdn.test/outfit.png"}}));

    fashion->changeTab(2);
    fashion->setPromptText(QStringLiteral("   "));
    EXPECT_FALSE(fashion->isValid());
    fashion->setPromptText(QStringLiteral("  red dress  "));
    EXPECT_TRUE(fashion->isValid());
    EXPECT_EQ(fashion->buildItemOptions(), (QJsonObject{{"prompt", "red dress"}}));

    // The stored rows of each tab: metadata beside the reference only.
    const ImageModelPtr target = ImageModel::create(QStringLiteral("t1"), QStringLiteral("file-t1"));
    target->imageUrl = QStringLiteral("https://cdn.test/t1.png");
    // Builds the payload for the single target from the current tab and returns its first row. It
    // uses EXPECT because ASSERT leaves with a plain return, which a function with a result cannot
    // do; without a payload it returns an empty object.
    auto storedRow = [&] {
        const std::optional<QJsonObject> payload =
            AddonApplyPayloadFactory::buildForEnqueue(QStringLiteral("fashion-tryon"), {target});
        EXPECT_TRUE(payload);
        return payload ? payload->value("data").toArray().at(0).toObject() : QJsonObject{};
    };
    // Changing tabs keeps the choices made on the others. Template 4 and the prompt are still set,
    // so the missing template_id below shows that the row is limited to its tab.
    fashion->changeTab(1);
    QJsonObject row = storedRow();
    EXPECT_EQ(row.value("reference_image_url").toString(), QStringLiteral("https://cdn.test/outfit.png"));
    EXPECT_EQ(row.value("reference_image_path").toString(), outfit->fullPath);
    EXPECT_EQ(row.value("reference_image_width").toInt(), 48);
    EXPECT_FALSE(row.contains("template_id"));
    fashion->changeTab(2);
    row = storedRow();
    // The comparison is exact: neither the outfit's metadata nor the target's address is left in
    // the finished row. The address is added after finishing, as appliedRows() further down does.
    EXPECT_EQ(fashion->finalizeBatchRow(row), (QJsonObject{{"prompt", "red dress"}}));
    fashion->changeTab(0);
    row = storedRow();
    EXPECT_EQ(fashion->finalizeBatchRow(row), (QJsonObject{{"template_id", 4}}));

    struct Case {
        QJsonObject row;
        QJsonObject finished;
    };
    // Finishing tidies but does not judge. A template id given as the text "7" stays a text, and a
    // row with both a template and a prompt keeps both; refusing such a row is left to the
    // service.
    const QList<Case> cases = {
        {{{"_enqueue_uuid", "u"}, {"template_id", QJsonValue::Null}, {"prompt", "  "}}, {}},
        {{{"template_id", "7"}, {"prompt", " hat "}}, {{"template_id", "7"}, {"prompt", "hat"}}},
        {{{"reference_image_url", " https://r "}, {"reference_file_size", "1.0 MB"}},
         {{"reference_image_url", "https://r"}, {"reference_file_size", "1.0 MB"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FashionTryonSettingsController::finalizeRow(c.row), c.finished);
}

TEST_F(ReferenceHolders, FashionPromptLimitComesFromTheConfiguration)
{
    struct Case {
        const char* name;
        // Without a value the key is left out of the configuration, which is a different case from
        // a zero or a text.
        std::optional<QJsonValue> value;
        int limit;
    };
    // Only a positive number counts. 0, the text "800" and a missing key all lead to 4000, and
    // 1200.7 loses its fraction and becomes 1200.
    const QList<Case> cases = {{"500", QJsonValue(500), 500},
                               {"0", QJsonValue(0), 4000},
                               {"a text", QJsonValue(QStringLiteral("800")), 4000},
                               {"none", std::nullopt, 4000},
                               {"1200.7", QJsonValue(1200.7), 1200}};
    for (const Case& c : cases) {
        QJsonObject config;
        if (c.value)
            config.insert(QStringLiteral("prompt_max_length"), *c.value);
        // Opens the add-on again with the new configuration, while the test goes on with the same
        // holder. The limit has to follow the add-on opened last.
        openAddon(QStringLiteral("fashion-tryon"), config);
        EXPECT_EQ(fashion->maxPromptLength(), c.limit) << c.name;
        // The prompt decides validity only on this tab.
        fashion->changeTab(2);
        fashion->setPromptText(QString(c.limit, QLatin1Char('p')));
        EXPECT_TRUE(fashion->isValid()) << c.name;
        // With a limit of 500, a prompt of 500 characters passes and one of 501 does not. The
        // longer text is kept and makes the tab invalid; it is not cut to fit.
        fashion->setPromptText(QString(c.limit + 1, QLatin1Char('p')));
        EXPECT_FALSE(fashion->isValid()) << c.name;
    }
}

TEST_F(ReferenceHolders, FashionFiltersMatchListsOnly)
{
    // Four shapes of filter data: a list with two values, a plain text, a list under another key
    // and none at all.
    fashion->templates.assign({templateOf(1, {}, QJsonObject{{"category", QJsonArray{"dress", "summer"}}}),
                               templateOf(2, {}, QJsonObject{{"category", "dress"}}),
                               templateOf(3, {}, QJsonObject{{"tags", QJsonArray{"suit"}}}),
                               templateOf(4, {}, std::nullopt)});
    auto orders = [&] {
        QList<qint64> out;
        for (const AddonTemplateModel& model : fashion->filteredTemplates())
            out.append(model.order);
        return out;
    };
    // Before a filter is chosen every template is shown, including the one without filter data.
    EXPECT_EQ(orders(), (QList<qint64>{1, 2, 3, 4}));
    fashion->toggleFilter(QStringLiteral("dress"));
    EXPECT_EQ(orders(), QList<qint64>{1}) << "a plain text value never matches";
    fashion->toggleFilter(QStringLiteral("suit"));
    EXPECT_EQ(fashion->selectedFilters.values(), (QList<QString>{"dress", "suit"}));
    // Several filters widen the result: template 1 matches "dress" and template 3 matches "suit",
    // each under a different key. A template needs to match just one of them.
    EXPECT_EQ(orders(), (QList<qint64>{1, 3}));
    fashion->toggleFilter(QStringLiteral("dress"));
    fashion->toggleFilter(QStringLiteral("suit"));
    // Taking the last filter away brings back the entry "all", so the selection is not left empty.
    EXPECT_EQ(fashion->selectedFilters.values(), QList<QString>{QStringLiteral("all")});
}

TEST_F(ReferenceHolders, TheWorkspaceResetClearsTheChoicesAndKeepsTheTemplates)
{
    const ImageModelPtr image = ImageModel::create(QStringLiteral("r"));
    image->imageUrl = QStringLiteral("https://cdn.test/r.png");
    for (const Tool& tool : tools()) {
        tool.select(image);
        // The flags are set directly, with no upload or drag behind them, so only the reset can
        // clear them.
        tool.uploading->set(true);
        tool.dragging->set(true);
    }
    fashion->templates.assign({templateOf(1)});
    fashion->changeTab(2);
    fashion->selectedTemplateId = QStringLiteral("1");
    fashion->category = QStringLiteral("dress");
    fashion->toggleFilter(QStringLiteral("dress"));
    fashion->setPromptText(QStringLiteral("blue"));
    head->resetWorkspaceFields();
    fashion->resetWorkspaceFields();
    for (const Tool& tool : tools()) {
        EXPECT_FALSE(chosen(tool)) << tool.name;
        EXPECT_FALSE(tool.uploading->value()) << tool.name;
        EXPECT_FALSE(tool.dragging->value()) << tool.name;
    }
    EXPECT_EQ(fashion->currentTab.value(), 0);
    EXPECT_TRUE(fashion->selectedTemplateId.value().isEmpty());
    EXPECT_TRUE(fashion->category.value().isEmpty());
    EXPECT_EQ(fashion->selectedFilters.values(), QList<QString>{QStringLiteral("all")});
    EXPECT_TRUE(fashion->prompt.value().isEmpty());
    // The prompt is held both in the observable and in the controller of the text field. Clearing
    // just one would leave the field and the stored value different.
    EXPECT_TRUE(fashion->promptController->isEmpty());
    EXPECT_EQ(fashion->templates.size(), 1);
}

} // namespace

namespace {

// Sends the rows built by the holders to the local service, which checks them itself. This catches
// a holder and a service that disagree about keys, something the tests above cannot see. The base
// class's tests do not run again for this fixture.
class ReferenceRowsOnTheService : public ReferenceHolders {
protected:
    void SetUp() override
    {
        ReferenceHolders::SetUp();
        // The tests below depend on the service checking the rows. With the switch off they would
        // show nothing about the row format, so they stop here.
        ASSERT_TRUE(local_service::SubmitSwitches::of(service()).checkRows);
        target = ImageModel::create(QStringLiteral("t1"));
        target->imageUrl = QStringLiteral("https://cdn.test/t1.png");
    }
    // The rows Apply stores for the add-on, finished as the submission
    // finishes them.
    QJsonArray appliedRows(const QString& key, AddonApplySettings& holder)
    {
        // The payload is built from the key while the rows are finished by the holder, so the
        // caller has to pass two that belong together.
        const std::optional<QJsonObject> payload = AddonApplyPayloadFactory::buildForEnqueue(key, {target});
        EXPECT_TRUE(payload) << key.toStdString();
        QJsonArray rows;
        if (!payload)
            return rows;
        for (const QJsonValue& row : payload->value("data").toArray()) {
            QJsonObject finished = holder.finalizeBatchRow(row.toObject());
            // Has to come after finishing, whose result holds only the tool's own options, as the
            // fashion rows above show.
            finished.insert(QStringLiteral("image_url"), target->imageUrl.value_or(QString()));
            rows.append(finished);
        }
        return rows;
    }
    // Posts the rows as the queue does; the service's answer (a refusal too).
    AddonBatchSubmitResponse submit(const QString& key, const QJsonArray& rows)
    {
        // run() waits for the reply, so the local repository and data are still there for as long
        // as the request needs them.
        AddonRepository addons(*client);
        AddonRepository::OptionMaps data;
        for (const QJsonValue& row : rows)
            data.append(row.toObject());
        if (key == QLatin1String("head-swap"))
            return run(addons.headSwap(data));
        return run(addons.fashionTryon(data));
    }
    static bool accepted(const AddonBatchSubmitResponse& reply)
    {
        // The id list is optional and is looked at only after its presence is known. Exactly one
        // id is expected because the tests submit one row at a time.
        return reply.success && reply.processIds && reply.processIds->size() == 1;
    }
    static QString refusal(const AddonBatchSubmitResponse& reply)
    {
        // Empty for an accepted reply, so a check for a non-empty text also proves that the row
        // was refused.
        return reply.success ? QString() : reply.message.value_or(QString());
    }
    // Chooses a picture with a known name and size and has it uploaded. The upload matters: the
    // service refuses a reference address from elsewhere, as the head swap test below shows, so an
    // invented one would not do.
    ImageModelPtr uploadedReference(const Tool& tool, const QString& name)
    {
        const ImageModelPtr image = ImageModel::create(name);
        image->fullPath = picture(name + QStringLiteral(".png"));
        image->fileName = name + QStringLiteral(".png");
        image->imageWidth = 48;
        image->imageHeight = 32;
        tool.select(image);
        EXPECT_TRUE(run(tool.ensureUploaded()));
        return image;
    }
    ImageModelPtr target;
};

TEST_F(ReferenceRowsOnTheService, HeadSwapRowsWithTheirMetadataAreTakenAndAWrongKeyIsNamed)
{
    uploadedReference(tools().at(0), QStringLiteral("head-ref"));
    QJsonArray rows = appliedRows(QStringLiteral("head-swap"), *head);
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows.at(0).toObject();
    // The helper sets the path, name, width and height, and the upload the address. The file size
    // is set nowhere in the test, so the code under test has to supply it.
    for (const char* key : {"reference_image_url", "reference_image_path", "reference_image_name",
                            "reference_image_width", "reference_image_height", "reference_file_size"})
        EXPECT_TRUE(row.contains(QLatin1String(key))) << key;
    AddonBatchSubmitResponse reply = submit(QStringLiteral("head-swap"), rows);
    EXPECT_TRUE(accepted(reply)) << refusal(reply).toStdString();

    // Each refused row is a copy of the accepted one with a single change, so the refusal can only
    // be due to that change.
    QJsonObject wrong = row;
    wrong.insert(QStringLiteral("template_id"), 1);
    reply = submit(QStringLiteral("head-swap"), QJsonArray{wrong});
    EXPECT_EQ(refusal(reply), QStringLiteral("Unknown key: template_id"));

    QJsonObject foreign = row;
    // The address is well formed but was not given out by this service.
    foreign.insert(QStringLiteral("reference_image_url"), QStringLiteral("https://elsewhere.test/head.png"));
    EXPECT_TRUE(refusal(submit(QStringLiteral("head-swap"), QJsonArray{foreign})).contains("reference_image_url"));
    QJsonObject bare = row;
    bare.remove(QStringLiteral("reference_image_url"));
    EXPECT_FALSE(refusal(submit(QStringLiteral("head-swap"), QJsonArray{bare})).isEmpty());
}

TEST_F(ReferenceRowsOnTheService, FashionRowsCarryExactlyTheModeOfTheirTab)
{
    // The catalogue's fashion templates come with their limit.
    openAddon(QStringLiteral("fashion-tryon"), QJsonObject{{"prompt_max_length", 800}});
    const local_service::ServiceState::Addon* addon =
        local_service::ServiceState::of(service()).addon(QStringLiteral("fashion-tryon"));
    ASSERT_TRUE(addon);
    ASSERT_FALSE(addon->templates.isEmpty());
    // Read from the service's own catalogue, since a row with an unknown template is refused, as
    // the case with 999 below shows.
    const int order = addon->templates.first().order;
    // Confirms that the limit given on opening has reached the service, on which the case with 801
    // characters depends.
    EXPECT_EQ(addon->config.value("prompt_max_length").toInt(), 800);

    fashion->changeTab(1);
    uploadedReference(tools().at(1), QStringLiteral("outfit"));
    QJsonArray rows = appliedRows(QStringLiteral("fashion-tryon"), *fashion);
    EXPECT_TRUE(rows.at(0).toObject().contains("reference_file_size"));
    AddonBatchSubmitResponse reply = submit(QStringLiteral("fashion-tryon"), rows);
    EXPECT_TRUE(accepted(reply)) << refusal(reply).toStdString();

    fashion->changeTab(0);
    fashion->selectedTemplateId = QString::number(order);
    rows = appliedRows(QStringLiteral("fashion-tryon"), *fashion);
    // QJsonObject returns its keys sorted, so the order of this list is fixed. The outfit chosen
    // on tab 1 is still set, and the exact list shows that none of its data slips into a template
    // row.
    EXPECT_EQ(rows.at(0).toObject().keys(), (QStringList{"image_url", "template_id"}));
    EXPECT_TRUE(accepted(submit(QStringLiteral("fashion-tryon"), rows)));

    fashion->changeTab(2);
    fashion->setPromptText(QStringLiteral("a linen summer suit"));
    rows = appliedRows(QStringLiteral("fashion-tryon"), *fashion);
    EXPECT_TRUE(accepted(submit(QStringLiteral("fashion-tryon"), rows)));

    // A row the service must refuse, and a piece of text its message has to contain.
    struct Refusal {
        const char* name;
        QJsonObject row;
        QString named;
    };
    // The address of the outfit uploaded earlier. Using a valid one makes sure that the last case
    // fails over "amount" and not over its reference.
    const QString url = fashion->referenceImage.value().value_or(nullptr)->imageUrl.value_or(QString());
    // The rows are written by hand because the holder gives each tab only its own mode and would
    // not produce them. A row needs exactly one mode, so none is refused just like two, and 801
    // characters are one over the limit of 800.
    const QList<Refusal> refusals = {
        {"two modes",
         {{"image_url", "https://cdn.test/t1.png"}, {"template_id", order}, {"prompt", "hat"}},
         "Exactly one"},
        {"no mode", {{"image_url", "https://cdn.test/t1.png"}}, "Exactly one"},
        {"unknown template", {{"image_url", "https://cdn.test/t1.png"}, {"template_id", 999}}, "template_id"},
        {"prompt over the limit", {{"image_url", "https://cdn.test/t1.png"}, {"prompt", QString(801, 'p')}}, "800"},
        {"metadata beside a prompt",
         {{"image_url", "https://cdn.test/t1.png"}, {"prompt", "hat"}, {"reference_image_name", "a.png"}},
         "reference_image_name"},
        {"a wrong key",
         {{"image_url", "https://cdn.test/t1.png"}, {"reference_image_url", url}, {"amount", "high"}},
         "amount"},
    };
    for (const Refusal& r : refusals) {
        reply = submit(QStringLiteral("fashion-tryon"), QJsonArray{r.row});
        EXPECT_FALSE(accepted(reply)) << r.name;
        // The message must name the offending key or rule; a refusal for some other reason would
        // not pass.
        EXPECT_TRUE(refusal(reply).contains(r.named)) << r.name << ": " << refusal(reply).toStdString();
    }
}

} // namespace
