#pragma once
// The settings holder of face swap ("swapface"): which faces of the source
// (the workspace's viewed image) are chosen, which face of the target photo
// replaces each, and the target photo itself with its upload and face
// detection, followed over the broker and by HTTP polling at once. It also
// cuts and keeps the small face pictures the form shows, and builds the one
// request row Apply queues (after the crops of the target faces are
// uploaded).
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/image_model.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include "core/completer.h"

#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class FileRepository;
class RabbitMQClient;
class ServiceContainer;
struct CropPartEntity;
struct UploadResponse;

class SwapFaceSettingsController final : public Controller,
                                         public AddonSettingsHolder,
                                         public AddonApplySettings,
                                         public SwapFaceApplySteps,
                                         public AddonApplyValidityChanges,
                                         public AddonHistorySettings {
    Q_OBJECT
public:
    static constexpr const char* kAddonKey = "swapface";
    static constexpr qint64 kMaxTargetBytes = 104857600; // inclusive
    static constexpr qint64 kTargetWaitMs = 120000;
    static constexpr qint64 kTargetCheckMs = 250;
    // The largest face picture the form shows, in logical pixels.
    static constexpr int kThumbSide = 44;

    struct Options {
        FileRepository* files = nullptr; // null: the registered one
        RabbitMQClient* broker = nullptr; // null: the application's client
        std::function<double()> devicePixelRatio; // unset: the screen's
    };

    // The state of one followed face-detect job of a target.
    struct TargetJob {
        ImageModelPtr record;
        bool settled = false; // a final answer was taken
    };

    // `container` is the one it is registered in: the workspace, the file
    // dialogs, the server preparation and the face-detect polling are
    // found there.
    explicit SwapFaceSettingsController(ServiceContainer& container);
    SwapFaceSettingsController(ServiceContainer& container, Options options);
    ~SwapFaceSettingsController() override;

    // The holder registered in `container`, created at this lookup when
    // needed; none when no registration exists.
    static SwapFaceSettingsController* instance(ServiceContainer& container);
    // The accepted extensions, in lower case: "jpg", "jpeg", "png", "webp".
    static const QStringList& acceptedExtensions();
    static bool hasAcceptedExtension(const QString& path);
    // The key under which a face picture is kept.
    static QString thumbKey(const QString& path, const QString& personId, const QString& cropType,
                            const QList<double>& box);

    NullableObservable<ImageModelPtr> targetImage;
    Observable<bool> isDetectingTargetFaces{false};
    Observable<bool> isDraggingOverTarget{false};
    ObservableList<QString> selectedSourceFaceIds;
    ObservableMap<QString, QString> targetFaceBySourceFace;
    NullableObservable<QString> openTargetPickerSourceId;
    QHash<QString, TargetJob> targetJobHandlers;

    // ---- choices
    ImageModelPtr primarySourceImage() const override;
    std::optional<QString> getTargetForSource(const QString& sourceFaceId) const;
    void setTargetForSource(const QString& sourceFaceId, const QString& targetFaceId);
    // Takes the id out of the choice when present, appends it otherwise.
    void toggleSourceFace(const QString& sourceFaceId);
    void closeTargetPicker();
    void clearSourceSelection();
    void clearTargetSelection();
    bool canApply() const;
    // The current add-on of the workspace is face swap.
    bool isSwapFaceAddon() const;

    // ---- the target photo
    QCoro::Task<> pickAndUploadImageTarget();
    QCoro::Task<> onDropTargetImage(QStringList paths);
    QCoro::Task<> _uploadAndDetectTargetFace(ImageModelPtr record);
    // A checked file of `bytes` becomes the target, unless it is too large;
    // its upload and face detection follow.
    QCoro::Task<> _takeTargetFile(QString path, qint64 bytes);
    void _registerJobListener(const QString& jobId, const ImageModelPtr& record);
    void _handleFaceDetectJobResult(const QString& jobId, const QJsonValue& message);
    void _stopFaceDetectTracking(const QString& jobId);
    void _stopTargetFaceDetectListener();
    static QCoro::Task<> _ensureBeUploadPreview(ImageModelPtr record);

    // ---- face pictures
    QCoro::Task<std::optional<QByteArray>> getSourceFaceThumbFuture(QString path, QString personId, QString cropType,
                                                                    QList<double> box);
    std::optional<QByteArray> getCachedSourceFaceThumbBytes(const QString& path, const QString& personId,
                                                            const QString& cropType, const QList<double>& box) const;
    // Reads under way and decodes made so far (tests and benchmarks).
    int thumbReadsInFlight() const { return int(m_thumbFutures.size()); }
    int thumbDecodes() const { return m_thumbDecodes; }
    // The longest side of a kept face picture, in pixels.
    int thumbPixelSide() const;

    // ---- Apply
    QCoro::Task<bool> ensureTargetServerReady() override;
    QCoro::Task<std::optional<QJsonObject>> buildEnqueueBatchPayload(QList<ImageModelPtr> images) override;
    // The one request row and the source it was made for; none after a
    // message to the user.
    struct PreparedRow {
        QJsonObject row;
        ImageModelPtr source;
    };
    QCoro::Task<std::optional<PreparedRow>> prepareRow();
    // The k-th crop's upload reply file: the one named by the crop's uuid
    // (and ".png"), else the k-th when the reply names none.
    static QList<std::optional<QString>> pairCropUrls(const QList<CropPartEntity>& crops, const UploadResponse& reply);

    // ---- what the output history labels a result with
    ImageModelPtr historyTargetImage() const override { return targetImage.value().value_or(nullptr); }
    ImageModelPtr historyPrimarySourceImage() const override { return primarySourceImage(); }
    QStringList historySourceFaceIds() const override { return selectedSourceFaceIds.values(); }
    QString historyTargetFaceFor(const QString& sourceFaceId) const override
    {
        return getTargetForSource(sourceFaceId).value_or(QString());
    }

    // ---- AddonApplySettings and the holder contract
    bool isValid() const override { return canApply(); }
    const ObservableBase* applyValidityChanges() const override { return &m_validity; }
    void resetWorkspaceFields() override;
    QCoro::Task<> confirmAndResetFromBeginning(ImageModelPtr image) override;
    // The confirmed start over, in its order of effects.
    void resetFromBeginning(const ImageModelPtr& image);

protected:
    void onInit() override;
    void onClose() override;

private:
    struct ThumbRequest {
        QString key;
        QList<double> box;
    };

    FileRepository& files() const;
    RabbitMQClient& broker() const;
    void startSourcePrep(const ImageModelPtr& image);
    void onViewedImageChanged();
    void setTarget(const ImageModelPtr& record);
    void stopJob(const QString& jobId);
    void flushThumbReads();
    QCoro::Task<> cutThumbs(QString path, QList<ThumbRequest> requests);

    ServiceContainer& m_container;
    Options m_options;
    ObservableBase m_validity;
    QList<QMetaObject::Connection> m_listeners;
    QPointer<QObject> m_workspace;
    quint64 m_targetGeneration = 0;
#ifndef Q_MOC_RUN
    QHash<QString, Completer<std::optional<QByteArray>>> m_thumbFutures;
#endif
    QHash<QString, QByteArray> m_thumbBytes;
    // Reads asked for in this turn, by file: cut together after it.
    QHash<QString, QList<ThumbRequest>> m_pendingThumbs;
    bool m_thumbFlushQueued = false;
    int m_thumbDecodes = 0;
};

} // namespace zarvi
