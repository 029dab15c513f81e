// Uploads (add-on images, collection images, person crops), the uploaded
// files themselves (with byte ranges) and the face-detect jobs of uploads.
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/route_registry.h"
#include "tools/local_service/routes/multipart_form.h"
#include "tools/local_service/service_state.h"
#include "tools/local_service/upload_switches.h"

#include <QFile>
#include <QRegularExpression>

namespace zarvi::local_service {
namespace {

using Method = QHttpServerRequest::Method;

// Gets from the call's state to the service through the QObject parent. The state must therefore
// be a direct child of a LocalPhotoService, since the cast gives null for any other parent.
UploadSwitches& switchesOf(const RouteCall& call)
{
    return UploadSwitches::of(*qobject_cast<LocalPhotoService*>(call.state.parent()));
}

// Stores every "files" part of the form; `kind` names the upload.
QHttpServerResponse upload(const RouteCall& call, const QString& kind, bool needsAddonKey)
{
    const QByteArray body = call.request.body(); // keeps the parts' views alive
    const std::optional<QList<FormPart>> parts =
        parseMultipartForm(call.request.value(QByteArrayLiteral("Content-Type")), body);
    if (!parts)
        return failure(400, 400, QStringLiteral("The upload must be a multipart form"),
                       QStringLiteral("error.file.invalid_form"));
    QString addonKey;
    // Points into parts, which is const and lives to the end of the function, so the pointers stay
    // valid.
    QList<const FormPart*> files;
    for (const FormPart& part : *parts) {
        // A file name tells a file from a text field. A "files" part without one is ignored, and
        // that lets the loops below dereference fileName without a test.
        if (part.name == QLatin1String("addon_key") && !part.fileName)
            addonKey = QString::fromUtf8(part.body.toByteArray()).trimmed();
        else if (part.name == QLatin1String("files") && part.fileName)
            files.append(&part);
    }
    // The key was trimmed, so one of blanks only counts as missing.
    if (needsAddonKey && addonKey.isEmpty())
        return failure(400, 400, QStringLiteral("addon_key is required"), QStringLiteral("error.validation.addon_key"));
    // A crop form may come without files; it then stores nothing and still gets 200 with an empty
    // stored list.
    if (kind != QLatin1String("crop") && files.isEmpty())
        return failure(400, 400, QStringLiteral("No files were sent"), QStringLiteral("error.file.no_files"));
    // All sizes are checked before the first file is stored, so one file over the limit refuses
    // the whole form and leaves nothing behind. A file of exactly kMaxUploadBytes passes.
    for (const FormPart* part : files) {
        if (part->body.size() > ServiceState::kMaxUploadBytes)
            return failure(413, 4130, QStringLiteral("The file %1 is larger than 100 MB").arg(*part->fileName),
                           QStringLiteral("error.file.too_large"));
    }

    QJsonArray stored;
    // A std::exception thrown while storing or describing a file becomes a 500 answer here instead
    // of leaving the route handler.
    try {
        for (const FormPart* part : files) {
            const ServiceState::StoredFile& file =
                call.state.storeFile(*part->fileName, part->contentType, part->body, kind, addonKey);
            stored.append(call.state.uploadedFileJson(file));
            // Only files that got a job have a job id; the switches are told of it here so that
            // jobLookup() can be asked about it later.
            if (!file.jobId.isEmpty())
                switchesOf(call).jobStarted(file.jobId, file.id, file.pixels);
        }
    } catch (const std::exception&) {
        return failure(500, 500, QStringLiteral("The file could not be stored"),
                       QStringLiteral("error.file.upload_failed"));
    }
    // The list passes through the switches last, so what replyFiles() returns is what the client
    // sees, not necessarily what was stored.
    return json(200, QJsonObject{{QStringLiteral("success"), true},
                                 {QStringLiteral("files"), switchesOf(call).replyFiles(stored)}});
}

// "bytes=a-b" or "bytes=a-": the first and last byte asked for.
std::optional<QPair<qint64, qint64>> byteRange(const QByteArray& header, qint64 size)
{
    // Only a single range with a first byte matches. A suffix such as "bytes=-500" or a list of
    // ranges gives nothing, which serveFile() answers with 416.
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 first = match.captured(1).toLongLong();
    // Both ends are inclusive, and the last is capped at the end of the file: for 1000 bytes,
    // "bytes=200-" and "bytes=200-5000" both give 200 and 999. The first byte is not checked here
    // but by the caller.
    const qint64 last = match.captured(2).isEmpty() ? size - 1 : qMin(size - 1, match.captured(2).toLongLong());
    return qMakePair(first, last);
}

QHttpServerResponse serveFile(const RouteCall& call)
{
    // The first capture is the file's id. The second path segment is not read, so any name after
    // the id gives the same file.
    const ServiceState::StoredFile* stored = call.state.file(call.captures.value(0));
    QFile file(stored ? stored->path : QString());
    if (!stored || !file.open(QIODevice::ReadOnly))
        return failure(404, 404, QStringLiteral("File not found"), QStringLiteral("error.file.not_found"));
    const qint64 size = file.size();
    const QByteArray rangeHeader = call.request.value(QByteArrayLiteral("Range"));
    // Affects only requests that carry a Range header; a download of the whole file still works
    // while ranges are refused.
    if (!rangeHeader.isEmpty() && switchesOf(call).refuseRanges) {
        QHttpServerResponse response(QHttpServerResponse::StatusCode::RequestRangeNotSatisfiable);
        response.addHeader(QByteArrayLiteral("Content-Range"), "bytes */" + QByteArray::number(size));
        return response;
    }
    if (rangeHeader.isEmpty()) {
        QHttpServerResponse response(stored->mimeType, file.readAll());
        // Tells the client that it may ask for byte ranges of this file later.
        response.addHeader(QByteArrayLiteral("Accept-Ranges"), QByteArrayLiteral("bytes"));
        return response;
    }
    const std::optional<QPair<qint64, qint64>> range = byteRange(rangeHeader, size);
    if (!range || range->first >= size || range->first > range->second) {
        QHttpServerResponse response(QHttpServerResponse::StatusCode::RequestRangeNotSatisfiable);
        response.addHeader(QByteArrayLiteral("Content-Range"), "bytes */" + QByteArray::number(size));
        return response;
    }
    file.seek(range->first);
    // The + 1 is there because the last byte is included: 200 to 999 reads 800 bytes, and the
    // header below then says "bytes 200-999/1000".
    QHttpServerResponse response(stored->mimeType, file.read(range->second - range->first + 1),
                                 QHttpServerResponse::StatusCode::PartialContent);
    response.addHeader(QByteArrayLiteral("Content-Range"), "bytes " + QByteArray::number(range->first) + '-' +
                                                               QByteArray::number(range->second) + '/' +
                                                               QByteArray::number(size));
    return response;
}

// The three upload routes share upload() and differ in the kind and in whether addon_key is
// required, which holds for add-ons only. Files are served with authorize set to false, so their
// addresses can be fetched on their own.
const RouteModule uploadRoutes("uploads", [](LocalPhotoService& service) {
    addRoute(service, Method::Post, QStringLiteral("file-streaming/upload-addons"),
             [](const RouteCall& call) { return upload(call, QStringLiteral("addon"), true); });
    addRoute(service, Method::Post, QStringLiteral("file-streaming/upload-streaming"),
             [](const RouteCall& call) { return upload(call, QStringLiteral("streaming"), false); });
    addRoute(service, Method::Post, QStringLiteral("files/upload-crop-data"),
             [](const RouteCall& call) { return upload(call, QStringLiteral("crop"), false); });
    addRoute(service, Method::Get, QStringLiteral("files/*/*"), serveFile, {.authorize = false});
    addRoute(service, Method::Get, QStringLiteral("jobs/*"), [](const RouteCall& call) {
        // The order sets the priority: a scripted answer goes out first, byte for byte, then an
        // answer from the upload switches, and only then the state's own job. 404 means that none
        // of the three knew the id.
        if (std::optional<QByteArray> scripted = call.state.nextJobAnswer(call.captures.value(0)))
            return QHttpServerResponse(QByteArrayLiteral("application/json"), *scripted);
        if (std::optional<QJsonObject> followed = switchesOf(call).jobLookup(call.captures.value(0)))
            return json(200, *followed);
        const std::optional<QJsonObject> job = call.state.jobJson(call.captures.value(0));
        if (!job)
            return failure(404, 404, QStringLiteral("Job not found"), QStringLiteral("error.job.not_found"));
        return json(200, *job);
    });
});

} // namespace
} // namespace zarvi::local_service
