#pragma once
// The file side of the photo service: the three multipart uploads, the
// exports, the face-detect job lookup, and the probe that tells whether an
// image address the service gave earlier still serves the image.
#include "data/local/stored_records.h"
#include "data/models/image_model.h"
#include "utils/network/request_error.h"
#include "utils/response/addon_batch_submit_response.h"
#include "utils/response/export_response.h"
#include "utils/response/upload_response.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace zarvi {

class HttpClient;

enum class AddonUploadUrlProbeResult { exists, notFound, unknown };
// "AddonUploadUrlProbeResult.exists" and so on.
QString toString(AddonUploadUrlProbeResult result);

// A probe's result and whether any reply came. `unknown` without a reply (a
// time-out, a connection error) says nothing about the file; `unknown` after
// a reply the probe does not accept (a 500) is the server's own answer.
struct AddonUploadUrlProbe {
    AddonUploadUrlProbeResult result = AddonUploadUrlProbeResult::unknown;
    bool unanswered = false;
};

class FileRepository {
public:
    // Probe connection: its own time-outs, no base address, no interceptor.
    static constexpr qint64 kProbeConnectTimeoutMs = 3000;
    static constexpr qint64 kProbeReceiveTimeoutMs = 5000;
    static constexpr qint64 kProbeRangeEnd = 1024; // "bytes=0-1024"
    static constexpr qint64 kProbeEarlyCancelBytes = 512;

    explicit FileRepository(HttpClient& client);

    // Uploads fail with ZExceptions (missing token; a failed request, with
    // the HTTP status as code when the service answered) and with a
    // ServiceError "Unexpected error occurred: …" for anything else (a file
    // that cannot be read, a reply that cannot be read). Files are streamed
    // from disk.
    QCoro::Task<UploadResponse> uploadFilesAddons(QList<ImageModelPtr> images, QString addonKey);
    QCoro::Task<UploadResponse> uploadFilesStreaming(QList<ImageEntity> images);
    // Crops that carry no bytes are left out; with none the empty form is
    // sent all the same.
    QCoro::Task<UploadResponse> uploadCropFromPerson(QList<CropPartEntity> parts);

    QCoro::Task<ExportResponse> exportFile(QStringList paths, QString fileId, QString format);
    // Pairs of (file id, image address).
    QCoro::Task<ExportFilesResponse> exportFiles(QList<QPair<QString, QString>> files, QString format);
    QCoro::Task<ExportFilesResponse> exportFilesV2Create(QList<QJsonObject> data, QString format, QString quality);
    // The job's reply body as it came.
    QCoro::Task<QJsonValue> getJobById(QString jobId);

    // Never fails: every failure is `unknown`, and every probe writes one
    // debug line.
    QCoro::Task<AddonUploadUrlProbeResult> probeImageUrlExists(QString url);
    // The same probe, telling also whether the server replied at all.
    QCoro::Task<AddonUploadUrlProbe> probeImageUrl(QString url);

    // Turns a failed request into the ZExceptions the file calls fail with.
    [[noreturn]] static void handleRequestError(const RequestError& error);

    // "850ms", "1.23s (1234ms)", "1m 15.3s (75300ms)".
    static QString elapsedText(qint64 ms);
    // The file name sent for an upload: the uuid and the extension of the
    // file name when that is a plain one (isPlainExtension), else the uuid
    // alone.
    static QString uploadName(const QString& uuid, const std::optional<QString>& fileName);
    // ".jpg" for "a.b.jpg"; "" for "name" and ".hidden".
    static QString extensionOf(const QString& fileName);
    // A dot and 1 to kMaxUploadExtensionLength ASCII letters or digits.
    static bool isPlainExtension(const QString& extension);
    static constexpr int kMaxUploadExtensionLength = 10;
    // The MIME type the extension table gives for the path, else
    // "application/octet-stream".
    static QByteArray mimeTypeFor(const QString& path);

private:
    struct Upload;
    QCoro::Task<UploadResponse> sendUpload(QString path, Upload upload);

    HttpClient& m_client;
};

} // namespace zarvi
