/*
 * Keeps the editor's picture of one selected image current and sends that image's edit job. A tap
 * reads the record afresh from the store and passes it to setSelectedImage; the change signal
 * wired in onInit then runs followSelection, which moves the persons subscription and the undo
 * watch to the new image. applyChanges works on copies of that state: it cuts missing face crops,
 * sends them with the panels' services, records the accepted process and then resets the panels. A
 * generation counter ties each persons delivery to the selection that asked for it.
 */
#include "features/editor/controllers/edit_controller.h"

#include "core/service_container.h"
#include "data/repositories/ai_repository.h"
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/person_repository.h"
#include "data/repositories/local/undo_repository.h"
#include "features/editor/services/tool_configuration_helper.h"
#include "features/editor/services/transformation_service.h"
#include "features/editor/services/undo_redo_controller.h"
#include "features/services/process_management/process_management_controller.h"
#include "localization/locale_settings.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/image/z_image_utils.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_loaders.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <stdexcept>

namespace zarvi {

Q_LOGGING_CATEGORY(lcEditor, "zarvi.editor")

EditController::EditController(ServiceContainer& container, PersonRepository* persons, ImageRepository* images,
                               AiRepository* ai, UndoRepository* undo)
    : m_container(container),
      m_givenPersons(persons),
      m_images(images),
      m_ai(ai),
      m_undo(undo)
{
}

EditController::~EditController()
{
    // The delivery callback captures this controller, so the subscription also ends here for a
    // controller destroyed without onClose.
    m_persons.cancel();
}

UndoRepository& EditController::undoRepository() const
{
    return m_undo ? *m_undo : m_container.find<UndoRepository>();
}

ImageRepository& EditController::images() const
{
    return m_images ? *m_images : m_container.find<ImageRepository>();
}

void EditController::onInit()
{
    _personRepo = m_givenPersons ? m_givenPersons : &m_container.find<PersonRepository>();
    // An image selected before init raised its change while nothing was connected, so it is
    // followed by hand once.
    if (selectedImage.hasValue())
        followSelection(*selectedImage.value());
    connect(&selectedImage, &ObservableBase::changed, this, [this] {
        if (selectedImage.hasValue())
            followSelection(*selectedImage.value());
    });
}

void EditController::onClose()
{
    m_persons.cancel();
    // Raising the generation makes a delivery already under way fail the comparison in
    // followSelection, so persons stays untouched after closing.
    ++m_personsGeneration;
}

void EditController::setSelectedImage(std::optional<ImageEntity> image)
{
    // Both flags are read first because the record is moved away two lines below. Setting them
    // after the selection matters for an absent image: followSelection does not run then, and this
    // is what turns them false.
    const bool uploaded = image && image->isUploaded;
    const bool detected = image && image->isFaceDetected;
    selectedImage.set(std::move(image));
    isUploaded = uploaded;
    isFaceDetected = detected;
}

void EditController::followSelection(const ImageEntity& image)
{
    // Only the persons watch needs the store and an open controller; the undo watch and the two
    // flags below are updated either way.
    if (_personRepo && !isClosed()) {
        m_persons.cancel();
        // The callback keeps the number of its own subscription. The first selection gets 1 and
        // the next 2, so a late list for the first compares 2 with 1 and is dropped instead of
        // replacing the new image's persons.
        const quint64 generation = ++m_personsGeneration;
        // m_persons goes with this controller and drops what it has not
        // delivered yet.
        m_persons = _personRepo->watchPersonListByImage(image.id).subscribe(
            [this, generation](const QList<PersonEntity>& delivered) {
                if (m_personsGeneration == generation)
                    persons.assign(delivered);
            });
    }
    // The undo controller is optional here: without a registered one the selection still works.
    if (auto* steps = m_container.findOrNull<UndoRedoController>())
        steps->watchUndoForImage(image.id);
    isUploaded = image.isUploaded;
    isFaceDetected = image.isFaceDetected;
}

QCoro::Task<> EditController::onImageTap(ImageEntity image)
{
    if (isProcessing.value()) {
        ZLoaders::customToast(t().edit().busyProcessing());
        co_return;
    }
    // Only the id of the tapped record is used, as the strip's copy may be older than the stored
    // row. A row that is gone leaves the current selection in place.
    const qint64 id = image.id;
    const auto fresh = co_await whileOpen(images().getById(id));
    if (!fresh) {
        qCDebug(lcEditor).noquote() << QStringLiteral("Không tìm thấy image với id: ") + QString::number(id);
        co_return;
    }
    setSelectedImage(*fresh);
    // A second read is started without being awaited; its id check makes it do nothing if another
    // image has been selected by the time it starts.
    launch(refreshSelectedImageIfMatch(id));
}

QCoro::Task<> EditController::refreshSelectedImage()
{
    if (!selectedImage.hasValue())
        co_return;
    const qint64 id = selectedImage.value()->id;
    const auto fresh = co_await whileOpen(images().getById(id));
    // A deleted row keeps the last known record selected rather than clearing it.
    if (!fresh)
        co_return;
    setSelectedImage(*fresh);
}

QCoro::Task<> EditController::refreshSelectedImageIfMatch(qint64 imageId)
{
    if (!selectedImage.hasValue() || selectedImage.value()->id != imageId)
        co_return;
    co_await refreshSelectedImage();
}

namespace {

// The text form of a reply value as it came ("Exception: " and it).
QString valueText(const QJsonValue& value)
{
    // Text is returned without JSON quotes, while objects and arrays become one compact line: the
    // string busy stays busy, and a list of 1 and 2 becomes [1,2]. Undefined and null both end as
    // the word null.
    if (value.isString())
        return value.toString();
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return QString::number(value.toDouble());
    return QStringLiteral("null");
}

} // namespace

QCoro::Task<QString> EditController::facesPicturePath(ImageEntity image)
{
    // One step is enough, since only the newest counts. Its merged image is used only if the file
    // is still on disk; a row whose file has gone falls back to the image's own path.
    auto reading = undoRepository().getUndoListByImage(image.id, 1);
    const QList<UndoEntity> steps = co_await reading;
    if (!steps.isEmpty() && steps.first().mergedImage.value && steps.first().mergedImage.value->filePath &&
        QFileInfo::exists(*steps.first().mergedImage.value->filePath))
        co_return *steps.first().mergedImage.value->filePath;
    co_return image.fullPath;
}

QCoro::Task<QList<PersonEntity>> EditController::cutCropParts(QList<PersonEntity> persons, QString picturePath)
{
    // Crops read from the store carry no bytes: each is cut again from the
    // picture, one decode for all of them.
    QList<CropPartEntity> toCut;
    // This pass and the one that fills the bytes must use the same condition and order, as results
    // are matched by position alone. If the first person has one cut and one uncut part and the
    // second has one uncut part, bytes 0 goes to the first person's second part and bytes 1 to the
    // second person's. Parts without exactly four position values are left as they are.
    for (const PersonEntity& person : persons)
        for (const CropPartEntity& part : person.cropParts)
            if (!part.cropBytes && part.position.size() == 4)
                toCut.append(part);
    if (toCut.isEmpty())
        co_return persons;
    auto cutting = ZImageUtils::cropPartGetBytes(toCut, picturePath);
    const QList<QByteArray> bytes = co_await cutting;
    // With a different count, crops would land on the wrong faces or the index would run past the
    // end, so the whole job stops here.
    if (bytes.size() != toCut.size())
        throw std::runtime_error("The face crops could not be cut from the picture");
    int next = 0;
    for (PersonEntity& person : persons)
        for (CropPartEntity& part : person.cropParts)
            if (!part.cropBytes && part.position.size() == 4)
                part.cropBytes = bytes.at(next++);
    co_return persons;
}

QCoro::Task<> EditController::applyChanges()
{
    setIsProcessing(true);
    try {
        if (!selectedImage.hasValue()) {
            qCDebug(lcEditor).noquote() << kNoImageLine;
        } else {
            // The image and its persons are copied before the first wait, so the crops and the
            // process record belong to the same image even if the selection changes meanwhile.
            const ImageEntity image = *selectedImage.value();
            const QList<PersonEntity> personsNow = persons.values();
            // Stays empty for an image without persons; then no request is sent and only a debug
            // line is written.
            std::optional<QList<QJsonObject>> crops;
            if (!personsNow.isEmpty()) {
                auto locating = whileOpen(facesPicturePath(image));
                const QString picture = co_await locating;
                auto cutting = whileOpen(cutCropParts(personsNow, picture));
                const QList<PersonEntity> withBytes = co_await cutting;
                PersonRepository& personStore = _personRepo ? *_personRepo : m_container.find<PersonRepository>();
                auto preparing = whileOpen(personStore.prepareCropDataPerson(withBytes));
                crops = co_await preparing;
            }
            if (!crops) {
                qCDebug(lcEditor).noquote() << kNoCropsLine;
            } else {
                const QList<QJsonObject> services = ToolConfigurationHelper(m_container).getServices();
                AiRepository& ai = m_ai ? *m_ai : m_container.find<AiRepository>();
                auto sending = whileOpen(ai.applyChanges(*crops, services));
                const QJsonValue answer = co_await sending;
                // A reply that is not an object becomes an empty one here, so it fails the boolean
                // check on success below.
                const QJsonObject reply = answer.toObject();
                const QJsonValue success = reply.value(QStringLiteral("success"));
                if (!success.isBool())
                    throw std::runtime_error("The reply's \"success\" is not a boolean");
                const QJsonValue processId = reply.value(QStringLiteral("process_id"));
                const bool hasId = !processId.isUndefined() && !processId.isNull();
                // Acceptance needs both a true success and an id. A reply with success true and no
                // id takes the failure branch and, without errors, throws just "Exception"; errors
                // holding the text busy give "Exception: busy".
                if (success.toBool() && hasId) {
                    if (!processId.isString())
                        throw std::runtime_error("The reply's \"process_id\" is not a text");
                    // The process is recorded before the panels are reset: if recording throws,
                    // the user's settings are still there to send again.
                    auto recording = whileOpen(ProcessManagementController::registeredIn(m_container)
                                                   .createProcess(image, processId.toString()));
                    co_await recording;
                    if (auto* reset = m_container.findOrNull<ChangesResetService>())
                        reset->resetAllChanges();
                } else {
                    const QJsonValue errors = reply.value(QStringLiteral("errors"));
                    throw std::runtime_error((errors.isUndefined() ? QStringLiteral("Exception")
                                                                   : QStringLiteral("Exception: ") + valueText(errors))
                                                 .toStdString());
                }
            }
        }
    } catch (const std::exception&) {
        // A refused or unanswered request, a reply of the wrong shape, or the
        // face crops not cut: shown, and the editor takes input again.
        const QString text = ServiceErrors::failureText(std::current_exception());
        qCDebug(lcEditor).noquote() << QStringLiteral("Error applying changes: ") + text;
        ZLoaders::errorSnackBar(t().error().general().title(), QVariant(text));
    }
    // Reached after an accepted job, after the branches that send nothing and after a caught
    // failure, so image taps are accepted again.
    setIsProcessing(false);
}

void EditController::setIsProcessing(bool processing)
{
    if (isProcessing.value() == processing)
        isProcessing.refresh();
    else
        isProcessing = processing;
}

bool EditController::isAnyChanges() const
{
    // Asks the same helper that supplies the services in applyChanges, so both read the panels
    // through one place.
    return ToolConfigurationHelper(m_container).isAnyChanges();
}

TransformationService& EditController::transformation()
{
    return m_container.find<TransformationService>();
}

Observable<QMatrix4x4>& EditController::transformationController()
{
    // Hands out the service's own observable, not a copy: writing to it changes the shared zoom,
    // and the reference is valid only as long as the service lives.
    return transformation().transformationController;
}

Observable<QSizeF>& EditController::boundarySize()
{
    return transformation().boundarySize;
}

Observable<QSizeF>& EditController::containedImageSize()
{
    return transformation().containedImageSize;
}

double EditController::currentScale()
{
    // No scale is stored in this controller; reads and changes go to the service found at each
    // call.
    return transformation().currentScale();
}

void EditController::applyScale(double scale)
{
    transformation().applyScale(scale);
}

void EditController::onTransformationChange(const QMatrix4x4& matrix)
{
    transformation().onTransformationChange(matrix);
}

} // namespace zarvi
