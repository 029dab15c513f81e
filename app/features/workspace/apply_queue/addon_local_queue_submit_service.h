#pragma once
// Sends one slice of workspace images (the apply queue sends one image at a
// time) to its add-on's endpoint with the rows stored at Apply, and
// registers every process the service started with the add-on process
// tracker. The add-on key picks the settings holder, the fallback build,
// the check of the finished rows, the endpoint and the service key recorded
// for the process. It never throws: every failure is an outcome.
#include "data/models/image_model.h"
#include "utils/response/addon_batch_submit_response.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AddonProcessManagementController;
class AddonRepository;
class ServiceContainer;

struct AddonLocalQueueSubmitSliceOutcome {
    QSet<QString> uuids; // images for which a process started
    QSet<QString> processIds; // the started processes
    bool failed = false; // the queue drops the item
    bool concurrentLimitReached = false; // the queue keeps the item and retries
    std::optional<QString> message;

    static AddonLocalQueueSubmitSliceOutcome neutral() { return {}; }
    static AddonLocalQueueSubmitSliceOutcome refused(QString message);
    // A reply whose success is not true.
    static AddonLocalQueueSubmitSliceOutcome fromFailedResponse(const AddonBatchSubmitResponse& reply);
};

class AddonLocalQueueSubmitService {
public:
    // The refusal of a slice whose rows were stored at Apply but fit none
    // of its images, in the user's language.
    static QString storedRowsMissingText();

    struct Options {
        // The submits go through it; the container's repository when null.
        AddonRepository* addons = nullptr;
        // The tracker the processes are registered with; the one registered
        // in the container when unset.
        std::function<AddonProcessManagementController*()> tracker;
        // Where the diagnostic lines go (default: the debug log).
        std::function<void(const QString&)> log;
    };

    // `container` is the one its queue is registered in: the workspace and
    // the tracker are found there.
    explicit AddonLocalQueueSubmitService(ServiceContainer& container) : AddonLocalQueueSubmitService(container, {}) {}
    AddonLocalQueueSubmitService(ServiceContainer& container, Options options)
        : m_container(container), m_options(std::move(options))
    {
    }

    QCoro::Task<AddonLocalQueueSubmitSliceOutcome> submitSlice(QString addonKey, QList<ImageModelPtr> slice,
                                                               QJsonObject payload);

    struct CreatedProcesses {
        QSet<QString> processIds;
        QSet<QString> uuids;
    };
    QCoro::Task<CreatedProcesses> _createProcessesFromResults(AddonBatchSubmitResponse reply,
                                                              QList<ImageModelPtr> slice, QList<QJsonObject> rows,
                                                              QString serviceKey, QString processMessage);

    // The stored rows of the slice refreshed from the images as they are
    // now; none when an image has no file id or no stored row.
    static std::optional<QList<QJsonObject>> _queueDataFromStoredPayload(const QList<ImageModelPtr>& slice,
                                                                         const QJsonObject& payload);
    // The stored row of a one-image remove-object slice when it carries an
    // "image_url"; none otherwise.
    static std::optional<QList<QJsonObject>> _queueDataFromStoredPayloadRemoveObject(const QList<ImageModelPtr>& slice,
                                                                                     const QJsonObject& payload);
    // The first stored row (a map) tagged with that trimmed uuid.
    static std::optional<QJsonObject> findRowByEnqueueUuid(const QJsonArray& rows, const std::optional<QString>& uuid);
    static std::optional<QJsonObject> findRowByFileId(const QJsonArray& rows, const QString& fileId);

    // The checks of finished rows.
    static bool hasBackgroundMode(const QJsonObject& row);
    static bool hasFaceRetouchMode(const QJsonObject& row);
    static bool hasMakeupRetouchMode(const QJsonObject& row);
    static bool hasSkinRetouchMode(const QJsonObject& row);
    static bool hasHeadSwapMode(const QJsonObject& row);

    // The key the tracker records for a slug or alias; none for a key the
    // queue cannot send.
    static std::optional<QString> serviceKeyFor(const QString& addonKey);

private:
    QCoro::Task<AddonLocalQueueSubmitSliceOutcome> dispatch(QString addonKey, QList<ImageModelPtr> slice,
                                                            QJsonObject payload);
    AddonRepository& addons() const;
    AddonProcessManagementController* tracker() const;
    void log(const QString& line) const;

    ServiceContainer& m_container;
    Options m_options;
};

} // namespace zarvi
