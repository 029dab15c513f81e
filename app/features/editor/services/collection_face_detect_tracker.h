#pragma once
// Follows the face-detect jobs of uploaded collection images on both
// channels at once (HTTP polling and the broker queue named by the job id)
// and applies each job's first terminal answer to the stored image: the
// persons found and the face-detected flag, or the crop error. One object
// for the run: polls outlive the collections route, so their answers land
// here, never in a route's controller. It holds only the database (through
// LocalDatabaseService) and job ids; the editor is looked up when a result
// lands.
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/person.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class RabbitMQClient;
class ServiceContainer;

class CollectionFaceDetectTracker : public Service {
    Q_OBJECT
public:
    // `container`: where it is registered, and where the polling service and
    // the editor it reports to are found. The broker client; the
    // application's when null.
    explicit CollectionFaceDetectTracker(ServiceContainer& container, RabbitMQClient* broker = nullptr,
                                         QObject* parent = nullptr);
    ~CollectionFaceDetectTracker() override;

    // The tracker registered in `container`; registers one for the run
    // when none is.
    static CollectionFaceDetectTracker& registeredIn(ServiceContainer& container);

    // The jobs being followed, in the order they came.
    ObservableList<QString> listeningJobIds;

    bool hasHandler(const QString& jobId) const { return m_handlers.contains(jobId); }
    int handlerCount() const { return int(m_handlers.size()); }
    // A terminal answer of the job was taken; later ones are ignored.
    bool isSettled(const QString& jobId) const { return m_settled.contains(jobId); }
    int queuedResults() const { return int(m_queue.size()); }
    bool isWorking() const { return m_busy; }

#ifndef Q_MOC_RUN
    // Starts following a job: polling at once, the broker without waiting
    // (a failure there is only logged). A job followed already only logs.
    QCoro::Task<> registerJobListener(QString jobId);
    // Appends the ids to listeningJobIds and follows each (all at once).
    QCoro::Task<> follow(QStringList jobIds);
    // One answer of either channel.
    QCoro::Task<> handleFaceDetectJobResult(QString jobId, QJsonValue message);
#endif
    // The collections route closed: stops listening on the broker for every
    // followed job and forgets them; their polls go on and still land here.
    void releaseBrokerListeners();

private:
    struct FaceDetectResult {
        QString jobId;
        QString fileId;
        QList<Person> persons;
    };
#ifndef Q_MOC_RUN
    QCoro::Task<> enqueueFaceDetectResult(FaceDetectResult result);
    QCoro::Task<> processFaceDetectResults();
    QCoro::Task<> updateImageFromJob(QString fileId, QString jobId, QList<Person> persons);
    QCoro::Task<> stopListeningJob(QString jobId);
    QCoro::Task<> applyCropError(QString jobId, QString text);
#endif
    void stopFaceDetectTracking(const QString& jobId);
    // The broker the tracker was given (the app's client when none was),
    // or nothing once a given one is gone: work that resumes after it
    // skips the broker.
    RabbitMQClient* broker() const;

    ServiceContainer& m_container;
    QPointer<RabbitMQClient> m_broker;
    bool m_givenBroker = false;
    QHash<QString, std::function<QCoro::Task<>(QJsonValue)>> m_handlers;
    QList<FaceDetectResult> m_queue;
    QSet<QString> m_settled;
    bool m_busy = false;
};

} // namespace zarvi
