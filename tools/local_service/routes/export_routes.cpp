// Exports: the single-file export of the editor (converted by a worker, at
// the sent picture's size, into the format asked), the 4K export, which starts
// one server process per image within the daily export limit (its result:
// the image at "image_url", else the upload of "file_id", resampled to a
// 3840-pixel long edge and encoded in the format asked), and the
// registration of a local export batch (the client itself writes those
// files, at the size its quality means).
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/render_queue.h"
#include "tools/local_service/result_pictures.h"
#include "tools/local_service/route_registry.h"
#include "tools/local_service/routes/multipart_form.h"
#include "tools/local_service/service_state.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QPointer>
#include <memory>

namespace zarvi::local_service {
namespace {

using Method = QHttpServerRequest::Method;

// Compared with lower-cased input, so callers must lower-case the format first. An empty string is
// not in the list, which is how a missing format is refused.
const QStringList kFormats{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                           QStringLiteral("webp")};

// The conversion of the editor's export, made by a worker.
struct Converted {
    bool picture = false; // the sent file could be read as one
    QByteArray bytes; // empty: it could not be written in the format
};

// Runs in three steps: the form is parsed and checked here, a worker decodes and re-encodes the
// picture, and the completion callback stores the result and replies. Errors in the form are
// answered before a worker is used.
void exportFile(const RouteCall& call, LaterReply reply)
{
    // Shared because the callback reads it after this function has returned. The time reported
    // therefore covers parsing, any wait for a worker, the conversion and the storing.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // Needs a name of its own: the parsed parts point into it until the needed ones are copied
    // out.
    const QByteArray body = call.request.body();
    const std::optional<QList<FormPart>> parts =
        parseMultipartForm(call.request.value(QByteArrayLiteral("Content-Type")), body);
    if (!parts) {
        reply.send(failure(400, 400, QStringLiteral("The export must be a multipart form"),
                           QStringLiteral("error.file.invalid_form")));
        return;
    }
    QString format;
    const FormPart* source = nullptr;
    // A repeated "format" field overrides the earlier one, while of several "files" parts only the
    // first is used. Having a file name is what tells a file from a plain field, so a "format"
    // sent as a file is ignored, as is a "files" part without a name.
    for (const FormPart& part : *parts) {
        if (part.name == QLatin1String("format") && !part.fileName)
            format = QString::fromUtf8(part.body.toByteArray()).trimmed().toLower();
        else if (part.name == QLatin1String("files") && part.fileName && !source)
            source = &part;
    }
    // Tested before the file, so a form lacking both is refused for its format.
    if (!kFormats.contains(format)) {
        reply.send(failure(400, 400, QStringLiteral("Unsupported export format: %1").arg(format),
                           QStringLiteral("error.export.invalid_format")));
        return;
    }
    if (!source) {
        reply.send(failure(400, 400, QStringLiteral("No file to export"), QStringLiteral("error.file.no_files")));
        return;
    }
    // The parts are views into the body: what the worker and the answer
    // need is copied out now.
    const QByteArray sent = source->body.toByteArray();
    const QString fileName = *source->fileName;
    const QString extension = normalFormat(format);
    // The state may be destroyed while the worker runs, so the callback holds a guarded pointer
    // and tests it before use.
    QPointer<ServiceState> state(&call.state);
    call.state.renders().run<Converted>(
        [sent, extension] {
            // The two failures are kept apart: undecodable input leaves picture false and becomes
            // a 422, while a decoded picture that cannot be encoded has picture true with empty
            // bytes and becomes a 500.
            const QImage image = QImage::fromData(sent);
            if (image.isNull())
                return Converted{};
            return Converted{true, encodePicture(image, extension)};
        },
        [state, reply, timer, sent, fileName, extension](Converted converted) {
            if (!state)
                return;
            if (!converted.picture) {
                reply.send(failure(422, 422, QStringLiteral("The file is not a picture"),
                                   QStringLiteral("error.export.invalid_image")));
                return;
            }
            if (converted.bytes.isEmpty()) {
                reply.send(failure(500, 500, QStringLiteral("The picture could not be written as %1").arg(extension),
                                   QStringLiteral("error.export.failed")));
                return;
            }
            // Keeps what stands before the first dot: "my.photo.png" exported as webp is stored
            // under the name "my.webp". The reply still gives the full sent name as
            // "original_name".
            const QString baseName = fileName.section(QLatin1Char('.'), 0, 0);
            // A pointer, because the reference storeFile returns has to outlive the try block. The
            // catch returns, so it is set whenever the code below runs.
            const ServiceState::StoredFile* stored = nullptr;
            try {
                stored = &state->storeFile(baseName + QLatin1Char('.') + extension, pictureMimeType(extension),
                                           converted.bytes, QStringLiteral("export"));
            } catch (const std::exception&) {
                reply.send(failure(500, 500, QStringLiteral("The file could not be stored"),
                                   QStringLiteral("error.file.upload_failed")));
                return;
            }
            // "file_name" is the name the state gave the stored file, which need not be the one
            // passed to it. The two sizes are those of the encoded files, before and after
            // conversion.
            const QJsonObject file{{QStringLiteral("file_name"), stored->storedName},
                                   {QStringLiteral("original_name"), fileName},
                                   {QStringLiteral("url"), state->fileUrl(*stored)},
                                   {QStringLiteral("format"), extension},
                                   {QStringLiteral("mime_type"), QString::fromLatin1(stored->mimeType)},
                                   {QStringLiteral("input_size_bytes"), sent.size()},
                                   {QStringLiteral("output_size_bytes"), converted.bytes.size()},
                                   {QStringLiteral("processing_time_ms"), timer->elapsed()},
                                   {QStringLiteral("created_at"), ServiceState::now()}};
            reply.send(json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"), QJsonObject{{QStringLiteral("file"), file}}}}));
        });
}

// The 4K export: one server process per listed image.
QHttpServerResponse exportBatch(const RouteCall& call)
{
    // A body that is not valid JSON reads as an empty object, so it is refused below for its empty
    // format.
    const QJsonObject body = QJsonDocument::fromJson(call.request.body()).object();
    const QString format = body.value(QStringLiteral("format")).toString().toLower();
    // Fixed for this route; a "quality" in the request is not read.
    const QString quality = QStringLiteral("4k");
    const QJsonArray data = body.value(QStringLiteral("data")).toArray();
    if (!kFormats.contains(format))
        return failure(400, 400, QStringLiteral("Unsupported export format: %1").arg(format),
                       QStringLiteral("error.export.invalid_format"));
    if (data.isEmpty())
        return failure(400, 400, QStringLiteral("data must be a non-empty list of images"),
                       QStringLiteral("error.validation.invalid_data"));

    ServiceState& state = call.state;
    QJsonArray results;
    QStringList processIds;
    int failed = 0;
    // Items are judged one by one, so some may start while others are refused, and the results
    // keep the order of the request.
    for (int i = 0; i < data.size(); ++i) {
        const QJsonObject item = data.at(i).toObject();
        const QString fileId = item.value(QStringLiteral("file_id")).toString();
        const QString imageUrl = item.value(QStringLiteral("image_url")).toString();
        QJsonObject result{{QStringLiteral("index"), i}, {QStringLiteral("file_id"), fileId}};
        // An item needs an image_url even if it has a file_id. This comes before the limit test
        // and uses up no export. Its error is a plain string, whereas the limit error below is an
        // object, so a reader of the results has to take both.
        if (imageUrl.isEmpty()) {
            ++failed;
            result.insert(QStringLiteral("success"), false);
            result.insert(QStringLiteral("error"), QStringLiteral("image_url is required"));
        } else if (state.exports.used >= state.exports.limit) {
            ++failed;
            result.insert(QStringLiteral("success"), false);
            result.insert(QStringLiteral("error"),
                          LocalPhotoService::errorObject(429, QStringLiteral("The daily export limit is used up"),
                                                         QStringLiteral("error.export.daily_limit")));
        } else {
            QJsonObject options{{QStringLiteral("format"), format}, {QStringLiteral("quality"), quality}};
            const ServiceState::Process& process =
                state.startProcess(kExport4kService, options, fileId, imageUrl, false);
            // Raised per started item so that the limit holds within one request: with a limit of
            // 5 and 4 used, three good items give one start and two refusals.
            ++state.exports.used;
            processIds.append(process.id);
            result.insert(QStringLiteral("success"), true);
            result.insert(QStringLiteral("process_id"), process.id);
            // Made for the reply only; this function does not keep it, nor the batch id below.
            result.insert(QStringLiteral("export_process_item_id"), ServiceState::newId());
        }
        results.append(result);
    }
    // A single started item makes the whole reply a success with status 200; what failed is told
    // by the results and the summary.
    const bool started = !processIds.isEmpty();
    const QJsonObject reply{
        {QStringLiteral("success"), started},
        {QStringLiteral("message"),
         started ? QStringLiteral("Export started") : QStringLiteral("No image could be exported")},
        {QStringLiteral("process_ids"), QJsonArray::fromStringList(processIds)},
        {QStringLiteral("results"), results},
        {QStringLiteral("summary"), QJsonObject{{QStringLiteral("total"), int(data.size())},
                                                {QStringLiteral("success_count"), int(processIds.size())},
                                                {QStringLiteral("error_count"), failed}}},
        {QStringLiteral("batch_id"), ServiceState::newId()}};
    return json(started ? 200 : 429, reply);
}

// A local export batch: counted against the daily export limit and
// recorded; nothing runs on the server (the client writes the files).
QHttpServerResponse registerLocalBatch(const RouteCall& call)
{
    const QJsonObject body = QJsonDocument::fromJson(call.request.body()).object();
    const QString format = body.value(QStringLiteral("format")).toString().toLower();
    // Lower-cased and recorded as sent; unlike the format, it is not checked against a list.
    const QString quality = body.value(QStringLiteral("quality")).toString().toLower();
    const QJsonArray data = body.value(QStringLiteral("data")).toArray();
    if (!kFormats.contains(format))
        return failure(400, 400, QStringLiteral("Unsupported export format: %1").arg(format),
                       QStringLiteral("error.export.invalid_format"));
    if (data.isEmpty())
        return failure(400, 400, QStringLiteral("data must be a non-empty list of images"),
                       QStringLiteral("error.validation.invalid_data"));
    ServiceState& state = call.state;
    // All or nothing, unlike the 4K export: with a limit of 10 and 8 used, two items pass because
    // 10 is not above 10, while three are refused together and the count stays at 8.
    if (state.exports.used + data.size() > state.exports.limit)
        return failure(429, 429, QStringLiteral("The daily export limit is used up"),
                       QStringLiteral("error.export.daily_limit"));
    // Counted and recorded only after every check has passed, so a refused batch leaves no trace
    // in the state.
    state.exports.used += int(data.size());
    state.exportBatches.append({format, quality, data});
    QJsonArray results;
    // Each item is reported as successful, since nothing is processed here. The file_id is handed
    // back as it came; if an item has none, the value is undefined and QJsonObject leaves the key
    // out.
    for (int i = 0; i < data.size(); ++i)
        results.append(QJsonObject{{QStringLiteral("index"), i},
                                   {QStringLiteral("file_id"), data.at(i).toObject().value(QStringLiteral("file_id"))},
                                   {QStringLiteral("success"), true}});
    return json(200, QJsonObject{{QStringLiteral("success"), true},
                                 {QStringLiteral("message"), QStringLiteral("Export registered")},
                                 {QStringLiteral("results"), results},
                                 {QStringLiteral("batch_id"), ServiceState::newId()}});
}

const RouteModule exportRoutes("exports", [](LocalPhotoService& service) {
    // A later route, as its answer comes from the worker's callback; the other two reply before
    // their handlers return.
    addLaterRoute(service, Method::Post, QStringLiteral("file-streaming/export"), exportFile);
    addRoute(service, Method::Post, QStringLiteral("file-streaming/export/v2"), exportBatch);
    addRoute(service, Method::Post, QStringLiteral("file-streaming/export/v2/create"), registerLocalBatch);
});

} // namespace
} // namespace zarvi::local_service
