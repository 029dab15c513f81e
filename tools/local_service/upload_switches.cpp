#include "tools/local_service/upload_switches.h"

#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/status_publisher.h"

#include <QJsonDocument>
#include <cmath>

namespace zarvi::local_service {

UploadSwitches& UploadSwitches::of(LocalPhotoService& service)
{
    if (auto* existing = service.findChild<UploadSwitches*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new UploadSwitches(service);
}

UploadSwitches::UploadSwitches(LocalPhotoService& service) : QObject(&service), m_service(service) {}

QJsonArray UploadSwitches::persons(int count, QSize pixels)
{
    QJsonArray list;
    const double w = std::max(1, pixels.width());
    const double h = std::max(1, pixels.height());
    for (int i = 0; i < count; ++i) {
        // Each person in its own column: the face above, the body below.
        const double left = w * i / count;
        const double right = w * (i + 1) / count;
        const double mid = (left + right) / 2;
        const double half = (right - left) * 0.2;
        const QJsonArray face{std::round(mid - half), std::round(h * 0.12), std::round(mid + half),
                              std::round(h * 0.45)};
        const QJsonArray body{std::round(left), std::round(h * 0.1), std::round(right), std::round(h * 0.98)};
        list.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("person-%1").arg(i + 1)},
            {QStringLiteral("age"), 25 + i},
            {QStringLiteral("gender"), i % 2 ? QStringLiteral("male") : QStringLiteral("female")},
            {QStringLiteral("crop_part"),
             QJsonArray{
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("face")}, {QStringLiteral("xyxy"), face}},
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("body")}, {QStringLiteral("xyxy"), body}}}}});
    }
    return list;
}

void UploadSwitches::jobStarted(const QString& jobId, const QString& fileId, QSize pixels)
{
    Job job;
    job.fileId = fileId;
    job.pixels = pixels;
    job.released = !holdFaceResults;
    job.faces = faces;
    job.cropError = cropError;
    job.failWithoutReason = failWithoutReason;
    job.channels = faceChannels;
    job.processingPolls = processingPolls;
    job.doneStatus = doneStatus;
    m_jobs.insert(jobId, job);
    m_order.append(jobId);
    if (job.released && job.processingPolls == 0)
        publish(jobId);
}

void UploadSwitches::releaseFaceJobs()
{
    for (const QString& jobId : m_order) {
        Job& job = m_jobs[jobId];
        if (job.released)
            continue;
        job.released = true;
        if (job.processingPolls == 0)
            publish(jobId);
    }
}

void UploadSwitches::releaseFaceJob(const QString& jobId)
{
    const auto found = m_jobs.find(jobId);
    if (found == m_jobs.end() || found->released)
        return;
    found->released = true;
    if (found->processingPolls == 0)
        publish(jobId);
}

QJsonObject UploadSwitches::finalResult(const QString& jobId) const
{
    const Job job = m_jobs.value(jobId);
    QJsonObject result{{QStringLiteral("job_id"), jobId}, {QStringLiteral("file_id"), job.fileId}};
    if (job.failWithoutReason) {
        result.insert(QStringLiteral("status"), QStringLiteral("failed"));
    } else if (job.cropError) {
        result.insert(QStringLiteral("status"), QStringLiteral("failed"));
        result.insert(QStringLiteral("crop_data"), QJsonObject{{QStringLiteral("crop_error"), *job.cropError}});
    } else {
        result.insert(QStringLiteral("status"), job.doneStatus.isEmpty() ? QStringLiteral("done") : job.doneStatus);
        result.insert(QStringLiteral("crop_data"), persons(job.faces, job.pixels));
    }
    return result;
}

QStringList UploadSwitches::foundPersonIds(const QString& fileId) const
{
    for (const QString& jobId : m_order) {
        const Job& job = m_jobs[jobId];
        if (job.fileId != fileId)
            continue;
        QStringList ids;
        if (job.failWithoutReason || job.cropError)
            return ids;
        for (const QJsonValue& person : persons(job.faces, job.pixels))
            ids.append(person.toObject().value(QStringLiteral("id")).toString());
        return ids;
    }
    return {};
}

QStringList UploadSwitches::filesWithPersons() const
{
    QStringList files;
    for (const QString& jobId : m_order) {
        const QString fileId = m_jobs[jobId].fileId;
        if (!foundPersonIds(fileId).isEmpty() && !files.contains(fileId))
            files.append(fileId);
    }
    return files;
}

void UploadSwitches::publish(const QString& jobId)
{
    Job& stored = m_jobs[jobId];
    if (stored.published)
        return;
    stored.published = true;
    const Job job = stored;
    if (job.channels == FaceChannels::PollOnly)
        return;
    StatusPublisher& publisher = m_service.statusPublisher();
    if (!publisher.isConfigured())
        return;
    publisher.publishRaw(jobId, QJsonDocument(finalResult(jobId)).toJson(QJsonDocument::Compact));
}

std::optional<QJsonObject> UploadSwitches::jobLookup(const QString& jobId)
{
    const auto found = m_jobs.find(jobId);
    if (found == m_jobs.end())
        return std::nullopt;
    ++found->lookups;
    const bool stillProcessing = found->released && found->lookups <= found->processingPolls;
    if (found->released && !stillProcessing && found->processingPolls > 0)
        publish(jobId); // the broker hears it with this lookup
    QJsonObject data;
    if (!found->released || stillProcessing || found->channels == FaceChannels::BrokerOnly) {
        data = QJsonObject{{QStringLiteral("job_id"), jobId},
                           {QStringLiteral("file_id"), found->fileId},
                           {QStringLiteral("status"), QStringLiteral("processing")}};
    } else {
        data = finalResult(jobId);
    }
    data.insert(QStringLiteral("id"), jobId);
    data.remove(QStringLiteral("job_id"));
    return QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}};
}

QJsonArray UploadSwitches::replyFiles(QJsonArray files) const
{
    if (reverseReplyFiles) {
        QJsonArray reversed;
        for (qsizetype i = files.size() - 1; i >= 0; --i)
            reversed.append(files.at(i));
        files = reversed;
    }
    if (repeatFirstJobId && !files.isEmpty()) {
        const QJsonValue first = files.first().toObject().value(QStringLiteral("job_id"));
        for (qsizetype i = 1; i < files.size(); ++i) {
            QJsonObject file = files.at(i).toObject();
            file.insert(QStringLiteral("job_id"), first);
            files[i] = file;
        }
    }
    if (replyFileLimit >= 0) {
        while (files.size() > replyFileLimit)
            files.removeLast();
    }
    return files;
}

QJsonObject UploadSwitches::savedJobs() const
{
    QJsonArray jobs;
    for (const QString& jobId : m_order) {
        const Job& job = m_jobs[jobId];
        QJsonObject json{{QStringLiteral("id"), jobId},
                         {QStringLiteral("file_id"), job.fileId},
                         {QStringLiteral("width"), job.pixels.width()},
                         {QStringLiteral("height"), job.pixels.height()},
                         {QStringLiteral("released"), job.released},
                         {QStringLiteral("faces"), job.faces},
                         {QStringLiteral("fail_without_reason"), job.failWithoutReason},
                         {QStringLiteral("channels"), int(job.channels)},
                         {QStringLiteral("processing_polls"), job.processingPolls},
                         {QStringLiteral("done_status"), job.doneStatus},
                         {QStringLiteral("lookups"), job.lookups},
                         {QStringLiteral("published"), job.published}};
        if (job.cropError)
            json.insert(QStringLiteral("crop_error"), *job.cropError);
        jobs.append(json);
    }
    return {{QStringLiteral("jobs"), jobs}};
}

void UploadSwitches::restoreJobs(const QJsonObject& stored, QStringList& problems)
{
    m_jobs.clear();
    m_order.clear();
    for (const QJsonValue& value : stored.value(QStringLiteral("jobs")).toArray()) {
        const QJsonObject json = value.toObject();
        const QString jobId = json.value(QStringLiteral("id")).toString();
        const int channels = json.value(QStringLiteral("channels")).toInt();
        if (jobId.isEmpty() || m_jobs.contains(jobId) || channels < int(FaceChannels::Both) ||
            channels > int(FaceChannels::PollOnly)) {
            problems.append(QStringLiteral("a face-detect job without a usable id or channel (%1)").arg(jobId));
            continue;
        }
        Job job;
        job.fileId = json.value(QStringLiteral("file_id")).toString();
        job.pixels = QSize(json.value(QStringLiteral("width")).toInt(), json.value(QStringLiteral("height")).toInt());
        job.released = json.value(QStringLiteral("released")).toBool(true);
        job.faces = qMax(0, json.value(QStringLiteral("faces")).toInt(1));
        if (json.value(QStringLiteral("crop_error")).isString())
            job.cropError = json.value(QStringLiteral("crop_error")).toString();
        job.failWithoutReason = json.value(QStringLiteral("fail_without_reason")).toBool();
        job.channels = FaceChannels(channels);
        job.processingPolls = qMax(0, json.value(QStringLiteral("processing_polls")).toInt());
        job.doneStatus = json.value(QStringLiteral("done_status")).toString();
        job.lookups = qMax(0, json.value(QStringLiteral("lookups")).toInt());
        job.published = json.value(QStringLiteral("published")).toBool();
        m_jobs.insert(jobId, job);
        m_order.append(jobId);
    }
}

} // namespace zarvi::local_service
