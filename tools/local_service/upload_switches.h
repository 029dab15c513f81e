#pragma once
// What tests can make the uploads, the uploaded files and the face-detect
// jobs of uploads do: which channel a face job answers on (its broker
// queue, its status lookup, or both), what it found (N faces, a crop
// error, a failure without a reason), results held until released, reply
// files sent in another order or fewer of them, and ranged requests for
// the files refused with 416.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvi::local_service {

class LocalPhotoService;
class ServiceState;

class UploadSwitches : public QObject {
    Q_OBJECT
public:
    enum class FaceChannels { Both, BrokerOnly, PollOnly };

    // The switches of `service`, made when first asked for.
    static UploadSwitches& of(LocalPhotoService& service);
    explicit UploadSwitches(LocalPhotoService& service);

    // ---- face-detect jobs of uploads
    FaceChannels faceChannels = FaceChannels::Both;
    int faces = 1;
    // "failed" with this crop error (in "crop_data"), instead of faces.
    std::optional<QString> cropError;
    // "failed" without any reason.
    bool failWithoutReason = false;
    // Results wait for releaseFaceJobs(): lookups answer "processing" and
    // nothing is published meanwhile.
    bool holdFaceResults = false;
    void releaseFaceJobs();
    void releaseFaceJob(const QString& jobId);
    // Lookups of a released job answer "processing" this many times before
    // the result; the broker hears the result with the lookup that first
    // answers it (both channels at once), not at release.
    int processingPolls = 0;
    // The status word of a success ("done"; "DONE" to try letter case).
    QString doneStatus = QStringLiteral("done");
    // Every file of a reply carries the first file's job id.
    bool repeatFirstJobId = false;
    // Status lookups of the job so far.
    int lookupsOf(const QString& jobId) const { return m_jobs.value(jobId).lookups; }

    // ---- upload replies
    bool reverseReplyFiles = false;
    int replyFileLimit = -1; // files in a reply; -1: all

    // ---- uploaded files
    // A request with a Range header answers 416; one without the whole file.
    bool refuseRanges = false;

    // Called by the upload route for each stored file with a job.
    void jobStarted(const QString& jobId, const QString& fileId, QSize pixels);
    // The status lookup's answer for a job of an upload; none for another id.
    std::optional<QJsonObject> jobLookup(const QString& jobId);
    // The reply's file list after the order and count switches.
    QJsonArray replyFiles(QJsonArray files) const;
    QStringList jobIds() const { return m_order; }
    // The ids of the persons the job of that uploaded file found; none for
    // a file without a job or whose job failed.
    QStringList foundPersonIds(const QString& fileId) const;
    // The uploaded files whose jobs found persons.
    QStringList filesWithPersons() const;

    // The job's final result as one flat map ("job_id", "status",
    // "file_id", "crop_data").
    QJsonObject finalResult(const QString& jobId) const;
    // `count` people side by side on a picture of that size.
    static QJsonArray persons(int count, QSize pixels);

    // ---- kept in a state folder: the face-detect jobs of the uploads
    // with the outcome each was started with
    QJsonObject savedJobs() const;
    void restoreJobs(const QJsonObject& stored, QStringList& problems);

private:
    struct Job {
        QString fileId;
        QSize pixels;
        bool released = false;
        // The outcome as the switches were when the job started.
        int faces = 1;
        std::optional<QString> cropError;
        bool failWithoutReason = false;
        FaceChannels channels = FaceChannels::Both;
        int processingPolls = 0;
        QString doneStatus;
        int lookups = 0;
        bool published = false;
    };
    void publish(const QString& jobId);

    LocalPhotoService& m_service;
    QHash<QString, Job> m_jobs;
    QStringList m_order;
};

} // namespace zarvi::local_service
