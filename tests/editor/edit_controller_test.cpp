// The editor's state holder over a real database file: selection and its
// flags, the persons and steps it follows, taps while a job is being sent
// or on a deleted record, refreshes, and the zoom it forwards.
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/person_repository.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/services/transformation_service.h"
#include "localization/locale_settings.h"
#include "tests/editor/editor_support.h"

#include <QSignalSpy>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Puts an EditController into the program's container over a real store. The base fixture brings
// the database and the step history `controller`; this one adds the two repositories the editor
// reads from. Tests write rows directly, then wait until the editor's live lists show them.
class EditControllerTest : public EditorUndoTest {
protected:
    void SetUp() override
    {
        EditorUndoTest::SetUp();
        people = std::make_unique<PersonRepository>(database());
        images = std::make_unique<ImageRepository>(service);
        editor = ServiceContainer::instance().put(
            new EditController(ServiceContainer::instance(), people.get(), images.get()));
    }
    void TearDown() override
    {
        // The order matters: the editor was given plain pointers to both repositories, so it is
        // removed first, work still running is settled, and the repositories go after that.
        ServiceContainer::instance().clear();
        editor = nullptr;
        settle();
        people.reset();
        images.reset();
        EditorUndoTest::TearDown();
    }
    ImageEntity imageWith(bool uploaded, bool detected)
    {
        return write([=](db::Session& s) {
            ImageEntity stored;
            stored.fullPath = QStringLiteral("/pictures/b.jpg");
            stored.isUploaded = uploaded;
            stored.isFaceDetected = detected;
            s.put(stored);
            return stored;
        });
    }
    qint64 storePerson(const ImageEntity& of, const QString& uuid)
    {
        return write([=](db::Session& s) {
            PersonEntity person;
            person.uuid = uuid;
            person.image.set(of);
            return s.put(person);
        });
    }
    QStringList personUuids() const
    {
        // A person without a uuid is kept as an empty text, so the size of the result is still the
        // number of persons.
        QStringList out;
        for (const PersonEntity& person : editor->persons)
            out.append(person.uuid.value_or(QString()));
        return out;
    }

    std::unique_ptr<PersonRepository> people;
    std::unique_ptr<ImageRepository> images;
    EditController* editor = nullptr;
};

} // namespace

// One selection starts two live queries, persons and steps. The flags are copied at once and can
// be checked directly, while both lists come later and are waited for. The stored step's template
// "3" reaches the makeup tool through the step delivery.
TEST_F(EditControllerTest, ASelectionSetsItsFlagsAndFollowsPersonsAndSteps)
{
    const ImageEntity picture = imageWith(true, false);
    storePerson(picture, QStringLiteral("anna"));
    storeStep(picture, 30, QStringLiteral("3"));
    editor->setSelectedImage(picture);
    EXPECT_TRUE(editor->isUploaded.value());
    EXPECT_FALSE(editor->isFaceDetected.value());
    ASSERT_TRUE(waitUntil([&] { return personUuids() == QStringList{"anna"}; }));
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(controller->watchedImageId(), picture.id);
    EXPECT_EQ(findEditorHolder<MakeupController>(ServiceContainer::instance())->selectedTemplate.value(), "3");

    // A person found later reaches the list.
    storePerson(picture, QStringLiteral("binh"));
    // Nothing is selected again here: the new row alone has to bring the list from one person to
    // two.
    ASSERT_TRUE(waitUntil([&] { return personUuids().size() == 2; }));

    // No record: both flags off, the last image's persons kept.
    editor->setSelectedImage(std::nullopt);
    EXPECT_FALSE(editor->isUploaded.value());
    EXPECT_FALSE(editor->isFaceDetected.value());
    EXPECT_EQ(personUuids().size(), 2);
    EXPECT_EQ(controller->watchedImageId(), picture.id);
}

// Built by a container of its own: the selection is followed by that
// container's step history and the zoom is that container's (the program's
// container holds another history and no zoom here).
TEST_F(EditControllerTest, AControllerOfALocalContainerUsesItsHistoryAndZoom)
{
    const ImageEntity picture = imageWith(true, false);
    storeStep(picture, 30, QStringLiteral("3"));
    ServiceContainer local;
    auto* steps = local.put(new UndoRedoController(local, store.get()));
    auto* zoom = local.put(new TransformationService);
    auto* own = local.put(new EditController(local, people.get(), images.get()));
    own->setSelectedImage(picture);
    EXPECT_EQ(steps->watchedImageId(), picture.id);
    EXPECT_EQ(controller->watchedImageId(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return steps->undoList.size() == 1; }));
    // Compares addresses, not sizes: two services with equal sizes would pass a comparison by
    // value, but only the local container's own object has this address.
    EXPECT_EQ(&own->boundarySize(), &zoom->boundarySize);
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<TransformationService>());
    local.clear();
    settle();
}

TEST_F(EditControllerTest, ATapWhileAJobIsSentChangesNothing)
{
    const ImageEntity first = imageWith(true, true);
    const ImageEntity second = imageWith(true, true);
    storePerson(first, QStringLiteral("anna"));
    editor->setSelectedImage(first);
    ASSERT_TRUE(waitUntil([&] { return personUuids() == QStringList{"anna"}; }));
    ASSERT_TRUE(waitForDeliveries(1));
    // Remembered so that the refused tap can be shown to have started no new step query: the count
    // has to be the same after settling.
    const int deliveries = controller->deliveries();

    LogCapture log;
    editor->setIsProcessing(true);
    awaitTask(editor->onImageTap(second));
    EXPECT_TRUE(log.contains(QStringLiteral("🔔 [ZLoaders.customToast] Message: ") + t().edit().busyProcessing()));
    EXPECT_EQ(editor->selectedImage.value()->id, first.id);
    // Gives any work the tap might have started time to finish, so that the unchanged persons and
    // steps below mean something.
    settle();
    EXPECT_EQ(personUuids(), QStringList{"anna"});
    EXPECT_EQ(controller->watchedImageId(), first.id);
    EXPECT_EQ(controller->deliveries(), deliveries);

    // Once the job was sent the tap goes through.
    editor->setIsProcessing(false);
    awaitTask(editor->onImageTap(second));
    EXPECT_EQ(editor->selectedImage.value()->id, second.id);
    // The second picture has no persons, so an empty list shows that the editor let go of the
    // first one's "anna".
    ASSERT_TRUE(waitUntil([&] { return editor->persons.isEmpty(); }));
    EXPECT_EQ(controller->watchedImageId(), second.id);
}

TEST_F(EditControllerTest, ATapOnADeletedRecordKeepsTheSelection)
{
    const ImageEntity first = imageWith(true, true);
    editor->setSelectedImage(first);
    ImageEntity gone = imageWith(false, false);
    // `gone` keeps its id and values after the row is removed, like a thumbnail still on screen.
    // The tap looks the id up, finds no row, logs that and leaves the selection alone.
    write([id = gone.id](db::Session& s) { s.remove<ImageEntity>(id); });
    LogCapture log;
    awaitTask(editor->onImageTap(gone));
    EXPECT_TRUE(log.contains(QStringLiteral("Không tìm thấy image với id: ") + QString::number(gone.id)));
    EXPECT_EQ(editor->selectedImage.value()->id, first.id);
}

TEST_F(EditControllerTest, ARefreshTakesTheStoredFlagsAndPersons)
{
    const ImageEntity picture = imageWith(true, false);
    editor->setSelectedImage(picture);
    ASSERT_TRUE(waitForDeliveries(1));
    // The face detection wrote the record and its person.
    write([id = picture.id](db::Session& s) {
        auto stored = s.get<ImageEntity>(id);
        stored->isFaceDetected = true;
        s.put(*stored);
    });
    storePerson(picture, QStringLiteral("chi"));
    awaitTask(editor->refreshSelectedImageIfMatch(picture.id + 100)); // another image: nothing
    EXPECT_FALSE(editor->isFaceDetected.value());
    awaitTask(editor->refreshSelectedImageIfMatch(picture.id));
    EXPECT_TRUE(editor->isFaceDetected.value());
    ASSERT_TRUE(waitUntil([&] { return personUuids() == QStringList{"chi"}; }));
}

// The first call sets false when no job was ever started, and still counts as one notification;
// switching to true makes it two. Listeners can therefore rely on a signal for each call, not just
// for a change.
TEST_F(EditControllerTest, SetIsProcessingAlwaysNotifies)
{
    QSignalSpy notified(&editor->isProcessing, &ObservableBase::changed);
    editor->setIsProcessing(false);
    EXPECT_EQ(notified.count(), 1);
    editor->setIsProcessing(true);
    EXPECT_TRUE(editor->getIsProcessing());
    EXPECT_EQ(notified.count(), 2);
}

TEST_F(EditControllerTest, ZoomGoesToTheTransformationService)
{
    TransformationService& zoom = *ServiceContainer::instance().put(new TransformationService);
    editor->boundarySize() = QSizeF(1000, 800);
    editor->containedImageSize() = QSizeF(600, 800);
    editor->applyScale(2);
    // Scaling keeps the middle of the boundary in place, so x moves by (1 - 2) * 1000 / 2 = -500.
    // QMatrix4x4 stores its values column by column, which puts the x translation at index 12.
    EXPECT_FLOAT_EQ(zoom.matrix.value().constData()[12], -500.0f);
    EXPECT_DOUBLE_EQ(editor->currentScale(), 2.0);
    QMatrix4x4 pinch;
    pinch.scale(1.5f);
    editor->onTransformationChange(pinch);
    EXPECT_EQ(editor->transformationController().value(), pinch);
    EXPECT_NEAR(editor->currentScale(), 1.5, 1e-6);
    // Zooming is a matter of view and does not count as a change to the picture; choosing a
    // template does.
    EXPECT_FALSE(editor->isAnyChanges());
    findEditorHolder<LipController>(ServiceContainer::instance())->selectedTemplate = QStringLiteral("2");
    EXPECT_TRUE(editor->isAnyChanges());
}
