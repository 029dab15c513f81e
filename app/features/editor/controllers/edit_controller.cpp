#include "features/editor/controllers/edit_controller.h"

#include "core/service_container.h"
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/person_repository.h"
#include "features/editor/services/tool_configuration_helper.h"
#include "features/editor/services/transformation_service.h"
#include "features/editor/services/undo_redo_controller.h"
#include "utils/popups/z_loaders.h"

#include <QLoggingCategory>
#include <QPointer>

namespace zarvi {

Q_LOGGING_CATEGORY(lcEditor, "zarvi.editor")

const QString EditController::kBusyToast = QStringLiteral("Đang xử lý ảnh, vui lòng chờ đến khi hoàn thành");

EditController::EditController(PersonRepository* persons, ImageRepository* images)
    : m_givenPersons(persons), m_images(images ? images : &ImageRepository::instance())
{
}

EditController::~EditController()
{
    m_persons.cancel();
}

EditController& EditController::instance()
{
    return ServiceContainer::instance().find<EditController>();
}

void EditController::onInit()
{
    _personRepo = m_givenPersons ? m_givenPersons : &PersonRepository::instance();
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
    ++m_personsGeneration;
}

void EditController::setSelectedImage(std::optional<ImageEntity> image)
{
    const bool uploaded = image && image->isUploaded;
    const bool detected = image && image->isFaceDetected;
    selectedImage.set(std::move(image));
    isUploaded = uploaded;
    isFaceDetected = detected;
}

void EditController::followSelection(const ImageEntity& image)
{
    if (_personRepo && !isClosed()) {
        m_persons.cancel();
        const quint64 generation = ++m_personsGeneration;
        QPointer<EditController> self(this);
        m_persons = _personRepo->watchPersonListByImage(image.id).subscribe(
            [self, generation](const QList<PersonEntity>& delivered) {
                if (self && self->m_personsGeneration == generation)
                    self->persons.assign(delivered);
            });
    }
    if (auto* steps = ServiceContainer::instance().findOrNull<UndoRedoController>())
        steps->watchUndoForImage(image.id);
    isUploaded = image.isUploaded;
    isFaceDetected = image.isFaceDetected;
}

QCoro::Task<> EditController::onImageTap(ImageEntity image)
{
    if (isProcessing.value()) {
        ZLoaders::customToast(kBusyToast);
        co_return;
    }
    const qint64 id = image.id;
    const auto fresh = co_await whileOpen(m_images->getById(id));
    if (!fresh)
        co_return; // closed meanwhile
    if (!*fresh) {
        qCDebug(lcEditor).noquote() << QStringLiteral("Không tìm thấy image với id: ") + QString::number(id);
        co_return;
    }
    setSelectedImage(**fresh);
    launch(refreshSelectedImageIfMatch(id));
}

QCoro::Task<> EditController::refreshSelectedImage()
{
    if (!selectedImage.hasValue())
        co_return;
    const qint64 id = selectedImage.value()->id;
    const auto fresh = co_await whileOpen(m_images->getById(id));
    if (!fresh || !*fresh)
        co_return;
    setSelectedImage(**fresh);
}

QCoro::Task<> EditController::refreshSelectedImageIfMatch(qint64 imageId)
{
    if (!selectedImage.hasValue() || selectedImage.value()->id != imageId)
        co_return;
    co_await refreshSelectedImage();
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
    return ToolConfigurationHelper::instance().isAnyChanges();
}

TransformationService& EditController::transformation()
{
    return ServiceContainer::instance().find<TransformationService>();
}

Observable<QMatrix4x4>& EditController::transformationController()
{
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
