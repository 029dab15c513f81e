#pragma once
// The single-image editor's one state holder: the selected image of the
// open collection, copies of its upload and face-detection flags, the live
// list of its persons, and two flags of the screen (an edit job is being
// sent, the unedited image is being compared). Every new selection makes
// the editor follow that image: its persons, and its undo steps through
// UndoRedoController, which also puts the tool panels back. A change of
// image is refused while an edit job is being sent. Zoom and pan requests
// go to the registered TransformationService.
#include "core/observable.h"
#include "data/local/database.h"
#include "data/local/stored_records.h"
#include "features/services/tool_state/tool_settings_holders.h"

#include <QMatrix4x4>
#include <QSizeF>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AiRepository;
class ImageRepository;
class UndoRepository;
class PersonRepository;
class ServiceContainer;
class TransformationService;

class EditController : public BaseEditController {
    Q_OBJECT
public:
    // `container` is the one it is registered in: the step history, the
    // zoom, the panels' reset and the local stores are found there. Null
    // stores: the container's (the person store is taken at init, the
    // others at each use); a null `ai` is the container's AiRepository at
    // each apply.
    explicit EditController(ServiceContainer& container, PersonRepository* persons = nullptr,
                            ImageRepository* images = nullptr, AiRepository* ai = nullptr,
                            UndoRepository* undo = nullptr);
    ~EditController() override;

    // Written through setSelectedImage.
    NullableObservable<ImageEntity> selectedImage;
    Observable<bool> isUploaded{false};
    Observable<bool> isFaceDetected{false};
    ObservableList<PersonEntity> persons;
    Observable<bool> isProcessing{false};
    Observable<bool> isComparing{false};

    // Sets the record, then the two flags from it (false when absent). A
    // present record starts following it; an absent one keeps following
    // the last image.
    void setSelectedImage(std::optional<ImageEntity> image);

    // The store of the images' undo steps: the one handed in, else the
    // container's.
    UndoRepository& undoRepository() const;

#ifndef Q_MOC_RUN
    // A tap on a thumbnail of the strip.
    QCoro::Task<> onImageTap(ImageEntity image);
    // Reads the selected record again from the store.
    QCoro::Task<> refreshSelectedImage();
    QCoro::Task<> refreshSelectedImageIfMatch(qint64 imageId);
    // The edit job: the persons' crops (cut from the picture the faces grid
    // shows) and the panels' services go to the service; an accepted job is
    // handed to the editor-job tracker and the panels are reset. Never
    // fails: every failure is a debug line, most also an error notification.
    QCoro::Task<> applyChanges();
    // Fills the crop bytes of every part that has none from `picturePath`.
    static QCoro::Task<QList<PersonEntity>> cutCropParts(QList<PersonEntity> persons, QString picturePath);
    // The picture the faces grid shows: the newest active step's merged
    // image, else the original; empty when there is neither.
    QCoro::Task<QString> facesPicturePath(ImageEntity image);
#endif
    static inline const QString kNoImageLine = QStringLiteral("Không có image được chọn");
    static inline const QString kNoCropsLine = QStringLiteral("Không thể chuẩn bị dữ liệu khuôn mặt.");

    bool getIsProcessing() const
    {
        return isProcessing.value();
    }
    // Sets the flag and notifies its observers even when it did not change.
    void setIsProcessing(bool processing);

    // Whether the panels hold anything an edit job would send.
    bool isAnyChanges() const;

    // The zoom and pan of the registered TransformationService.
    Observable<QMatrix4x4>& transformationController();
    Observable<QSizeF>& boundarySize();
    Observable<QSizeF>& containedImageSize();
    double currentScale();
    void applyScale(double scale);
    void onTransformationChange(const QMatrix4x4& transformation);

protected:
    void onInit() override;
    void onClose() override;

private:
    void followSelection(const ImageEntity& image);
    TransformationService& transformation();
    ImageRepository& images() const;

    ServiceContainer& m_container;
    PersonRepository* _personRepo = nullptr;
    PersonRepository* m_givenPersons;
    ImageRepository* m_images;
    AiRepository* m_ai;
    UndoRepository* m_undo;
    db::Subscription m_persons;
    quint64 m_personsGeneration = 0;
};

} // namespace zarvi
