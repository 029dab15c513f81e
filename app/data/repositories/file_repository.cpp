/*
 * Sends pictures and crops to the file service, asks it for exports and job data, and probes
 * whether a picture's address still answers. The service calls run their body inside fileCall, so
 * a failure reaches the caller as a ZExceptions or a ServiceError. Those that send files check for
 * a stored token before they touch a file, then build the form, post it and read the reply. The
 * probe stands apart: it has its own connection and time limits, and reports a failed request in
 * its result instead of throwing.
 */
#include "data/repositories/file_repository.h"

#include "core/clock.h"
#include "data/repositories/repository_hooks.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/image/image_pixels.h"
#include "utils/network/http_client.h"
#include "utils/network/network_connections.h"
#include "utils/network/network_hooks.h"
#include "utils/network/service_error_rules.h"
#include "utils/network/z_api_utils.h"
#include "utils/response/error_response.h"
#include "utils/response/json_reader.h"

#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTemporaryDir>
#include <memory>

#include <qcoro/qcoronetworkreply.h>

namespace zarvi {

namespace {

using Kind = RequestError::Kind;

// Runs first in the calls that send files, so a missing login ends them before a form is built.
// The exception passes through failFileCall unchanged and keeps its code.
void requireToken(const HttpClient& client)
{
    if (!client.storedToken())
        throw ZExceptions::fromCode(QStringLiteral("login-token-notfound"));
}

// The file must be there and readable before its part is made.
void requireReadable(const QString& path)
{
    const QFileInfo info(path);
    // The std::runtime_error is not one of the types failFileCall lets through, so the caller sees
    // it as a ServiceError that starts with "Unexpected error occurred: ".
    if (path.isEmpty() || !info.isFile() || !info.isReadable())
        throw std::runtime_error(QStringLiteral("Cannot open the file to upload: %1").arg(path).toStdString());
}

// The pixel size from the picture's header; the picture is not decoded.
std::optional<QSize> headerPixelSize(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    QSize size;
    image_pixels::withReader(path, [&](QImageReader& reader) { size = reader.size(); });
    // A header that gives no size leaves the default QSize, which is invalid. That is no failure:
    // the size only feeds a debug line, which is then left out.
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

// The preview is sent in place of the full picture when its path is not blank. A preview path of
// spaces trims to nothing and falls back to fullPath.
QString uploadPathOf(const ImageModel& image)
{
    const QString preview = image.previewFullPath.value_or(QString()).trimmed();
    return preview.isEmpty() ? image.fullPath : preview;
}

// The body of a reply for the upload lines.
QString logBody(const std::optional<HttpResponse>& response)
{
    if (!response || response->data.isNull() || response->data.isUndefined())
        return QStringLiteral("(null)");
    if (response->data.isString())
        return response->data.toString();
    return response->bodyText();
}

// toObject() gives an empty object for any other JSON value, so the type is checked first;
// otherwise a list or a plain text would be read as a reply with no members.
UploadResponse readUploadReply(const HttpResponse& response)
{
    if (!response.data.isObject())
        json::typeError(QStringLiteral("body"), "an object", response.data);
    return UploadResponse::fromJson(response.data.toObject());
}

QJsonObject objectBody(const HttpResponse& response)
{
    if (!response.data.isObject())
        json::typeError(QStringLiteral("body"), "an object", response.data);
    return response.data.toObject();
}

// How every file call fails: ZExceptions and ServiceError unchanged, a
// failed request through the request-error mapping, the rest as an
// unexpected error.
[[noreturn]] void failFileCall(std::exception_ptr failure)
{
    // Rethrown only to sort the failure by type. The two types that pass unchanged must stay ahead
    // of the general handlers, which would wrap them in a new ServiceError and lose their own
    // type.
    try {
        std::rethrow_exception(failure);
    } catch (const ZExceptions&) {
        throw;
    } catch (const ServiceError&) {
        throw;
    } catch (const RequestError& error) {
        // Does not come back: each path of handleRequestError ends in a throw, which the
        // [[noreturn]] above relies on.
        FileRepository::handleRequestError(error);
    } catch (const std::exception& other) {
        throw ServiceError(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(other.what()));
    } catch (...) {
        throw ServiceError(QStringLiteral("Unexpected error occurred: unknown failure"));
    }
}

// Runs one service call and sends its failures through failFileCall. `call` is taken by value
// because a lambda coroutine reads its captures from the lambda object, not from its own frame.
// The copy in this frame lives until the co_await ends; a reference to the caller's temporary
// would dangle after the first suspension.
template <typename T, typename Fn>
QCoro::Task<T> fileCall(Fn call)
{
    std::exception_ptr failure;
    try {
        co_return co_await call();
    } catch (...) {
        failure = std::current_exception(); // worded by failFileCall
    }
    failFileCall(failure);
}

// The same limit is set for sending and for receiving, since the service may take as long to
// answer as the files took to go out.
RequestOptions uploadOptions(bool sendAppVersion)
{
    RequestOptions options;
    options.sendAppVersion = sendAppVersion;
    options.sendTimeoutMs = HttpClient::kUploadTimeoutMs;
    options.receiveTimeoutMs = HttpClient::kUploadTimeoutMs;
    return options;
}

// ---- the probe connection

QNetworkAccessManager& probeConnection()
{
    // Made at the first probe and kept for the process; never closed.
    static QNetworkAccessManager* connection = [] {
        QNetworkAccessManager* made = makeNetworkConnection();
        made->setTransferTimeout(0); // the probe's own time-outs apply
        // Follows redirects, except from https to http, so the status that is judged is normally
        // the one of the final address.
        made->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return made;
    }();
    return *connection;
}

// What one GET came to. `failure` is set for a time-out, or when no status came although we did
// not stop the transfer; a 404 is therefore a status and not a failure. A time-out can stand next
// to a status.
struct ProbeFetch {
    std::optional<int> status;
    qint64 bytes = 0;
    bool stoppedEarly = false; // we ended the transfer once enough had arrived
    std::optional<Kind> failure;
    QString message;
};

// One GET on the probe connection. The transfer is ended as soon as
// `stopAfter` bytes have arrived.
QCoro::Task<ProbeFetch> probeFetch(QUrl url, bool ranged, qint64 stopAfter)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(0);
    if (ranged)
        request.setRawHeader("Range",
                             QByteArrayLiteral("bytes=0-") + QByteArray::number(FileRepository::kProbeRangeEnd));
    QNetworkReply* reply = probeConnection().get(request);
    // Released with deleteLater because the coroutine can resume while the reply is still emitting
    // finished(), where deleting it directly is not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });

    // State shared by the coroutine and the signal and timer callbacks. Each holds its own
    // shared_ptr, so a late callback still finds it alive.
    struct Watch {
        std::unique_ptr<ClockTimer> timer;
        std::optional<Kind> timedOut;
        qint64 received = 0;
        bool stoppedEarly = false;
    };
    auto watch = std::make_shared<Watch>();
    // Starts a time limit in place of the one before; `watch` holds a single timer, so two limits
    // do not run side by side.
    const auto arm = [watch, reply](qint64 ms, Kind kind) {
        watch->timer = Clock::instance().start(ms, reply, [watch, reply, kind] {
            // Noted before abort(), which makes the reply emit finished(); the code after the wait
            // reads this to tell a time-out from another cancelled transfer.
            watch->timedOut = kind;
            reply->abort();
        });
    };
    // The connection limit holds until the request has been sent. From then on the receive limit
    // starts afresh at the headers and at each piece of data, so it bounds the silence between two
    // signs of life and not the whole transfer.
    arm(FileRepository::kProbeConnectTimeoutMs, Kind::ConnectionTimeout);
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [arm] { arm(FileRepository::kProbeReceiveTimeoutMs, Kind::ReceiveTimeout); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [arm] { arm(FileRepository::kProbeReceiveTimeoutMs, Kind::ReceiveTimeout); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [arm, watch, reply, stopAfter] {
        // Counted and dropped: the probe keeps no picture data.
        watch->received += reply->skip(reply->bytesAvailable());
        // With stopAfter at 1025, a first piece of 600 bytes only renews the limit; a second makes
        // 1200 and ends the transfer, so the count can pass stopAfter. A server that honours the
        // range and sends all 1025 bytes gets here too, so stoppedEarly does not prove that the
        // range was ignored.
        if (watch->received >= stopAfter && !watch->stoppedEarly) {
            // Set before abort() for the same reason as timedOut: without it the cancelled reply
            // could be taken for a failure. The timer goes first so that it cannot fire on a
            // finished probe.
            watch->stoppedEarly = true;
            watch->timer.reset();
            reply->abort();
            return;
        }
        arm(FileRepository::kProbeReceiveTimeoutMs, Kind::ReceiveTimeout);
    });

    co_await qCoro(reply).waitForFinished();
    watch->timer.reset();
    // Cuts the lambdas connected above, which have the reply as their context object, so none of
    // them changes the count or starts a new timer from here on.
    reply->disconnect(reply);
    // Bytes that no readyRead handler took still count; a tiny body left out here would look empty
    // and turn "exists" into "notFound".
    if (reply->bytesAvailable() > 0)
        watch->received += reply->skip(reply->bytesAvailable());

    ProbeFetch fetch;
    // The attribute is invalid when no status line arrived, and `status` then stays empty instead
    // of becoming 0.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        fetch.status = status.toInt();
    fetch.bytes = watch->received;
    fetch.stoppedEarly = watch->stoppedEarly;
    if (watch->timedOut) {
        fetch.failure = watch->timedOut;
        fetch.message = QStringLiteral("The probe timed out.");
    } else if (!watch->stoppedEarly && !fetch.status) {
        fetch.failure =
            reply->error() == QNetworkReply::OperationCanceledError ? Kind::Cancelled : Kind::ConnectionError;
        fetch.message = reply->errorString();
    }
    co_return fetch;
}

// Turns a status and a byte count into the verdict. A 206 with 1025 bytes is "exists", a 200 with
// an empty body is "notFound", and so is a 403, just like a 404. A 500 or a missing status says
// nothing about the picture and gives "unknown".
AddonUploadUrlProbeResult classify(std::optional<int> status, qint64 bytes)
{
    if (!status)
        return AddonUploadUrlProbeResult::unknown;
    switch (*status) {
    case 200:
    case 206:
        return bytes > 0 ? AddonUploadUrlProbeResult::exists : AddonUploadUrlProbeResult::notFound;
    case 403:
    case 404:
    case 410:
        return AddonUploadUrlProbeResult::notFound;
    default:
        return AddonUploadUrlProbeResult::unknown;
    }
}

// A probe that failed as a request, with its status and kind for the line.
struct ProbeRequestError {
    std::optional<int> status;
    Kind kind;
};

// Takes the user name and password out of the address for log lines and error texts; the request
// itself still uses the full address. An address without them comes back as given, not rewritten
// by QUrl.
QString withoutUserInfo(const QString& address)
{
    const QUrl url(address);
    if (url.isValid() && !url.userInfo().isEmpty())
        return url.toString(QUrl::RemoveUserInfo);
    return address;
}

} // namespace

QString toString(AddonUploadUrlProbeResult result)
{
    switch (result) {
    case AddonUploadUrlProbeResult::exists:
        return QStringLiteral("AddonUploadUrlProbeResult.exists");
    case AddonUploadUrlProbeResult::notFound:
        return QStringLiteral("AddonUploadUrlProbeResult.notFound");
    case AddonUploadUrlProbeResult::unknown:
        // Leaves the switch for the last return, which also covers a value outside the
        // enumerators. With no default label, a compiler can warn when a new enumerator is not
        // handled.
        break;
    }
    return QStringLiteral("AddonUploadUrlProbeResult.unknown");
}

FileRepository::FileRepository(HttpClient& client) : m_client(client) {}

// Gives the last extension with its dot: "a.tar.gz" gives ".gz". The folder part is dropped first,
// so the dot in "my.dir/photo" does not count.
QString FileRepository::extensionOf(const QString& fileName)
{
    const QString base = QFileInfo(fileName).fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // -1 means no dot and 0 a leading one, so ".profile" has no extension. "photo." gives a lone
    // ".", which isPlainExtension refuses.
    if (dot <= 0)
        return {};
    return base.mid(dot);
}

bool FileRepository::isPlainExtension(const QString& extension)
{
    // A dot and one to kMaxUploadExtensionLength characters after it; the lower bound of 2 refuses
    // a lone dot.
    if (extension.size() < 2 || extension.size() > 1 + kMaxUploadExtensionLength || extension.front() != u'.')
        return false;
    for (qsizetype i = 1; i < extension.size(); ++i) {
        const char16_t c = extension.at(i).unicode();
        // Only ASCII letters and digits pass. QChar's own letter test would also let in letters of
        // other scripts, and a quote, a space or a line break must not reach the header.
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

QString FileRepository::uploadName(const QString& uuid, const std::optional<QString>& fileName)
{
    if (!fileName || fileName->isEmpty())
        return uuid;
    // The user's file name reaches a header: only a short plain extension
    // goes with it; anything else is sent as the uuid alone (the content
    // type comes from the uploaded file's own path either way).
    const QString extension = extensionOf(*fileName);
    // For the uuid "a1", "photo.PNG" gives "a1.PNG", with its case kept, and "photo.p-g" gives
    // plain "a1". The user's base name is not sent in either case.
    return isPlainExtension(extension) ? uuid + extension : uuid;
}

QByteArray FileRepository::mimeTypeFor(const QString& path)
{
    static const QMimeDatabase table;
    // Goes by the name alone and does not read the file, so a wrongly named picture gets the type
    // of its extension. A name can match several types; the first is taken.
    const QList<QMimeType> types = table.mimeTypesForFileName(QFileInfo(path).fileName());
    if (types.isEmpty())
        return QByteArrayLiteral("application/octet-stream");
    return types.first().name().toLatin1();
}

// The unit is chosen before rounding: 850 gives "850ms", 2340 gives "2.34s (2340ms)", 61500 gives
// "1m 1.5s (61500ms)". Just below a minute, 59999 reads "60.00s (59999ms)", so the exact count in
// brackets is the one to compare.
QString FileRepository::elapsedText(qint64 ms)
{
    if (ms < 1000)
        return QString::number(ms) + QStringLiteral("ms");
    if (ms < 60000)
        return QString::number(double(ms) / 1000.0, 'f', 2) + QStringLiteral("s (") + QString::number(ms) +
               QStringLiteral("ms)");
    const qint64 minutes = ms / 60000;
    const qint64 rest = ms % 60000;
    return QString::number(minutes) + QStringLiteral("m ") + QString::number(double(rest) / 1000.0, 'f', 1) +
           QStringLiteral("s (") + QString::number(ms) + QStringLiteral("ms)");
}

// Always throws a ZExceptions. Without a reply the text depends on the state of the network and no
// code is given; with one, the most specific text in the body wins and the HTTP status goes along
// as the code.
void FileRepository::handleRequestError(const RequestError& error)
{
    if (!error.hasResponse()) {
        QString message;
        // Asked first, because a request made while offline usually fails as a connection error
        // too and would get the less exact text below.
        if (!Repositories::isNetworkConnected()) {
            message =
                Network::text(QStringLiteral("general.noInternetConnection"), QStringLiteral("No Internet Connection"));
        } else if (error.kind() == Kind::ConnectionTimeout || error.kind() == Kind::SendTimeout ||
                   error.kind() == Kind::ReceiveTimeout || error.kind() == Kind::ConnectionError ||
                   Repositories::isConnectionError(error.errorValue())) {
            message = Network::text(QStringLiteral("general.connectionError"),
                                    QStringLiteral("Unable to connect to the server. Please check your network "
                                                   "connection and try again."));
        } else {
            message = Network::text(QStringLiteral("error.general.something_went_wrong"),
                                    QStringLiteral("Something went wrong."));
        }
        throw ZExceptions(message);
    }

    const HttpResponse& response = *error.response();
    Network::debug(QStringLiteral("API trả lỗi: ") + QString::number(response.status) + QStringLiteral(" => ") +
                   response.bodyText());
    const std::optional<QString> code =
        response.status > 0 ? std::optional<QString>(QString::number(response.status)) : std::nullopt;
    if (response.data.isObject()) {
        const QJsonObject body = response.data.toObject();
        const QJsonValue member = body.value(QStringLiteral("error"));
        if (member.isObject()) {
            std::optional<ErrorResponse> serviceError;
            try {
                serviceError = ErrorResponse::fromJson(member.toObject());
            } catch (const json::JsonTypeError& unreadable) {
                // an error object we cannot read: the texts below decide
                Network::debug(QStringLiteral("[FileRepository] unreadable error object: ") +
                               QString::fromUtf8(unreadable.what()));
            }
            // The translated text comes before the service's own message. If the object gives
            // neither, control falls to the plain texts below.
            if (serviceError) {
                const std::optional<QString> translated =
                    serviceError->i18nKey.isEmpty()
                        ? std::nullopt
                        : Network::translate(serviceError->i18nKey, serviceError->data.value_or(QJsonObject{}));
                if (translated && !translated->isEmpty())
                    throw ZExceptions(*translated, code);
                if (!serviceError->message.isEmpty())
                    throw ZExceptions(serviceError->message, code);
            }
        }
        // "message" is looked at only when the body has no "error" member at all. {"message":"Too
        // large"} with status 413 gives "Too large" with code "413", while an "error" object that
        // gave no text leads to "Server Error (413)" even beside a "message".
        const QJsonValue text = body.contains(QStringLiteral("error")) ? member : body.value(QStringLiteral("message"));
        if (text.isString() && !text.toString().isEmpty())
            throw ZExceptions(text.toString(), code);
    }
    throw ZExceptions(QStringLiteral("Server Error (") + QString::number(response.status) + QLatin1Char(')'), code);
}

// The pointers in `images` must not be null, as they are used unchecked. This repository must
// outlive the returned task, since the lambda holds `this` as a plain pointer; the other arguments
// are copied into it.
QCoro::Task<UploadResponse> FileRepository::uploadFilesAddons(QList<ImageModelPtr> images, QString addonKey)
{
    return fileCall<UploadResponse>([this, images, addonKey]() -> QCoro::Task<UploadResponse> {
        requireToken(m_client);
        // The path of each picture is settled once, so the logged size, the readability check, the
        // uploaded file and its content type all concern the same file.
        QStringList paths;
        for (const ImageModelPtr& image : images)
            paths.append(uploadPathOf(*image));

        for (qsizetype i = 0; i < images.size(); ++i) {
            if (const std::optional<QSize> size = headerPixelSize(paths.at(i))) {
                Network::debug(QStringLiteral("[FileRepository] upload pixel ") + images.at(i)->uuid +
                               QStringLiteral(": ") + QString::number(size->width()) + QChar(0x00D7) +
                               QString::number(size->height()) + QStringLiteral(" path=") + paths.at(i));
            }
        }

        MultipartBody form;
        QStringList uuids;
        for (qsizetype i = 0; i < images.size(); ++i) {
            const ImageModel& image = *images.at(i);
            requireReadable(paths.at(i));
            form.files.append({QStringLiteral("files"), paths.at(i), uploadName(image.uuid, image.fileName),
                               mimeTypeFor(paths.at(i))});
            // The list serves only the start line. Pictures without a uuid are sent but not
            // listed, so that line can show more files than uuids.
            if (!image.uuid.isEmpty())
                uuids.append(image.uuid);
        }
        form.fields.append({QStringLiteral("addon_key"), addonKey});

        QString start = QStringLiteral("[upload-addons] start addon_key=") + addonKey + QStringLiteral(" files=") +
                        QString::number(images.size());
        if (!uuids.isEmpty())
            start += QStringLiteral(" uuids=") + uuids.join(QLatin1Char(','));
        Network::debug(start);

        // A monotonic clock, so a change of the system time during a long upload does not spoil
        // the elapsed time.
        const qint64 started = Clock::instance().monotonicMs();
        HttpResponse response;
        try {
            response = co_await m_client.post(QStringLiteral("file-streaming/upload-addons"),
                                              RequestBody::fromMultipart(form), uploadOptions(true));
        } catch (const RequestError& error) {
            const std::optional<HttpResponse>& reply = error.response();
            Network::debug(QStringLiteral("[upload-addons] fail in ") +
                           elapsedText(Clock::instance().monotonicMs() - started) + QStringLiteral(" status=") +
                           (reply ? QString::number(reply->status) : QStringLiteral("null")) +
                           QStringLiteral(" type=") + RequestError::kindName(error.kind()) + QStringLiteral(" body=") +
                           logBody(reply) + QStringLiteral(" message=") + error.message());
            // Rethrown as it is, because fileCall needs the RequestError to word the failure; this
            // handler only adds the log line.
            throw;
        }
        Network::debug(QStringLiteral("[upload-addons] done in ") +
                       elapsedText(Clock::instance().monotonicMs() - started) + QStringLiteral(" status=") +
                       QString::number(response.status) + QStringLiteral(" body=") + logBody(response));
        co_return readUploadReply(response);
    });
}

QCoro::Task<UploadResponse> FileRepository::uploadFilesStreaming(QList<ImageEntity> images)
{
    return fileCall<UploadResponse>([this, images]() -> QCoro::Task<UploadResponse> {
        requireToken(m_client);
        MultipartBody form;
        // Always sends fullPath; unlike uploadFilesAddons it has no preview to prefer. A picture
        // without a uuid has an empty one passed to uploadName.
        for (const ImageEntity& image : images) {
            requireReadable(image.fullPath);
            form.files.append({QStringLiteral("files"), image.fullPath,
                               uploadName(image.uuid.value_or(QString()), image.fileName),
                               mimeTypeFor(image.fullPath)});
        }
        const HttpResponse response = co_await m_client.post(QStringLiteral("file-streaming/upload-streaming"),
                                                             RequestBody::fromMultipart(form), uploadOptions(true));
        co_return readUploadReply(response);
    });
}

QCoro::Task<UploadResponse> FileRepository::uploadCropFromPerson(QList<CropPartEntity> parts)
{
    return fileCall<UploadResponse>([this, parts]() -> QCoro::Task<UploadResponse> {
        requireToken(m_client);
        // The crops are encoded bytes in memory; they go through private
        // files for the length of the request, since the form streams
        // every part from a file.
        auto folder = std::make_shared<QTemporaryDir>();
        if (!folder->isValid())
            throw std::runtime_error("Cannot make a folder for the crops to upload");
        MultipartBody form;
        int index = 0;
        for (const CropPartEntity& part : parts) {
            // A part without bytes is skipped and takes no number: bytes, none, bytes gives
            // crop-0.png and crop-1.png. These names are local only; the service sees the uuid
            // with ".png".
            if (!part.cropBytes)
                continue;
            const QString path = folder->filePath(QStringLiteral("crop-%1.png").arg(index++));
            QSaveFile file(path);
            // A short write counts as a failure. QSaveFile puts the file at its path only on
            // commit(), so the form cannot point to a half-written crop.
            if (!file.open(QIODevice::WriteOnly) || file.write(*part.cropBytes) != part.cropBytes->size() ||
                !file.commit())
                throw std::runtime_error("Cannot stage a crop for the upload");
            form.files.append({QStringLiteral("files"), path, part.uuid.value_or(QString()) + QStringLiteral(".png"),
                               QByteArrayLiteral("image/png")});
        }
        const HttpResponse response = co_await m_client.post(QStringLiteral("files/upload-crop-data"),
                                                             RequestBody::fromMultipart(form), uploadOptions(false));
        co_return readUploadReply(response);
    });
}

QCoro::Task<ExportResponse> FileRepository::exportFile(QStringList paths, QString fileId, QString format)
{
    return fileCall<ExportResponse>([this, paths, fileId, format]() -> QCoro::Task<ExportResponse> {
        requireToken(m_client);
        MultipartBody form;
        for (const QString& path : paths) {
            requireReadable(path);
            // The file goes out under its own name here, not under a uuid as in the uploads.
            form.files.append({QStringLiteral("files"), path, QFileInfo(path).fileName(), mimeTypeFor(path)});
        }
        form.fields.append({QStringLiteral("id"), fileId});
        form.fields.append({QStringLiteral("format"), format});
        const HttpResponse response =
            co_await m_client.post(QStringLiteral("file-streaming/export"), RequestBody::fromMultipart(form));
        co_return ExportResponse::fromJson(objectBody(response));
    });
}

// Takes pairs of file id and picture address, in that order, and posts them as JSON; no local file
// is read. The format is sent as given.
QCoro::Task<ExportFilesResponse> FileRepository::exportFiles(QList<QPair<QString, QString>> files, QString format)
{
    return fileCall<ExportFilesResponse>([this, files, format]() -> QCoro::Task<ExportFilesResponse> {
        QJsonArray data;
        for (const auto& [fileId, imageUrl] : files)
            data.append(QJsonObject{{QStringLiteral("file_id"), fileId}, {QStringLiteral("image_url"), imageUrl}});
        const QJsonObject body{{QStringLiteral("format"), format}, {QStringLiteral("data"), data}};
        RequestOptions options;
        options.sendAppVersion = true;
        const HttpResponse response =
            co_await m_client.post(QStringLiteral("file-streaming/export/v2"), RequestBody::fromJson(body), options);
        co_return ExportFilesResponse::fromJson(objectBody(response));
    });
}

QCoro::Task<ExportFilesResponse> FileRepository::exportFilesV2Create(QList<QJsonObject> data, QString format,
                                                                     QString quality)
{
    return fileCall<ExportFilesResponse>([this, data, format, quality]() -> QCoro::Task<ExportFilesResponse> {
        QJsonArray list;
        for (const QJsonObject& item : data)
            list.append(item);
        // Format and quality are lowered, so "PNG" goes out as "png"; the objects in `data` are
        // passed on untouched and must already have the shape the service expects.
        const QJsonObject body{{QStringLiteral("format"), format.toLower()},
                               {QStringLiteral("quality"), quality.toLower()},
                               {QStringLiteral("data"), list}};
        RequestOptions options;
        options.sendAppVersion = true;
        const HttpResponse response = co_await m_client.post(QStringLiteral("file-streaming/export/v2/create"),
                                                             RequestBody::fromJson(body), options);
        co_return ExportFilesResponse::fromJson(objectBody(response));
    });
}

QCoro::Task<QJsonValue> FileRepository::getJobById(QString jobId)
{
    return fileCall<QJsonValue>([this, jobId]() -> QCoro::Task<QJsonValue> {
        const HttpResponse response = co_await m_client.get(ZApiUtils::jobById(jobId));
        // Handed on whatever its JSON type, null included, so the caller has to check the shape
        // before reading it.
        co_return response.data;
    });
}

// Keeps only the verdict. A caller that must tell a probe without a usable reply from a refused
// one needs probeImageUrl.
QCoro::Task<AddonUploadUrlProbeResult> FileRepository::probeImageUrlExists(QString url)
{
    const AddonUploadUrlProbe probe = co_await probeImageUrl(std::move(url));
    co_return probe.result;
}

QCoro::Task<AddonUploadUrlProbe> FileRepository::probeImageUrl(QString url)
{
    const QString address = url.trimmed();
    // A blank address is "notFound" at once, without a request or a log line.
    if (address.isEmpty())
        co_return AddonUploadUrlProbe{AddonUploadUrlProbeResult::notFound};
    const QString shown = withoutUserInfo(address);
    const qint64 started = Clock::instance().monotonicMs();

    // Each path through the try sets either `result` or `requestError`. If both are empty
    // afterwards, an exception was caught and its text is in `unexpected`.
    std::optional<AddonUploadUrlProbeResult> result;
    std::optional<ProbeRequestError> requestError;
    QString unexpected;
    try {
        // Strict mode rejects a malformed address instead of repairing it. A relative one such as
        // "img/a.png" parses but has no scheme, hence the further tests; both end as "unknown".
        const QUrl target(address, QUrl::StrictMode);
        if (!target.isValid() || target.scheme().isEmpty() || target.host().isEmpty())
            throw std::runtime_error(QStringLiteral("Not an address: %1").arg(shown).toStdString());

        // A ranged request asks for bytes 0 to 1024; a server that ignores
        // the range is cut off once that much has arrived.
        const ProbeFetch ranged = co_await probeFetch(target, true, kProbeRangeEnd + 1);
        // 416 is in the list only to reach the second request below. Any other status, such as
        // 500, becomes BadResponse and so "unknown".
        static const QList<int> accepted{200, 206, 403, 404, 410, 416};
        // Tested before the status, because a probe that timed out may already have a 200 and must
        // not be judged by it.
        if (ranged.failure) {
            requestError = ProbeRequestError{ranged.status, *ranged.failure};
        } else if (!ranged.status || !accepted.contains(*ranged.status)) {
            requestError = ProbeRequestError{ranged.status, Kind::BadResponse};
        } else if (*ranged.status == 416) {
            // The server refuses ranges: a plain request, ended once 512
            // bytes have arrived.
            const ProbeFetch plain = co_await probeFetch(target, false, kProbeEarlyCancelBytes);
            if (plain.failure) {
                requestError = ProbeRequestError{plain.status, *plain.failure};
            } else if (plain.status && *plain.status >= 600) {
                requestError = ProbeRequestError{plain.status, Kind::BadResponse};
            } else if (plain.stoppedEarly && plain.status == 200 && plain.bytes >= kProbeEarlyCancelBytes) {
                result = AddonUploadUrlProbeResult::exists;
            } else {
                result = classify(plain.status, plain.bytes);
            }
        } else {
            result = classify(ranged.status, ranged.bytes);
        }
    } catch (const std::exception& other) {
        unexpected = QString::fromUtf8(other.what());
    }

    if (result) {
        Network::debug(QStringLiteral("[server-prep] probe range result=") + toString(*result) +
                       QStringLiteral(" elapsedMs=") + QString::number(Clock::instance().monotonicMs() - started) +
                       QStringLiteral(" url=") + shown);
        co_return AddonUploadUrlProbe{*result};
    }
    if (requestError) {
        Network::debug(QStringLiteral("[server-prep] probe error status=") +
                       (requestError->status ? QString::number(*requestError->status) : QStringLiteral("null")) +
                       QStringLiteral(" type=") + RequestError::kindName(requestError->kind) + QStringLiteral(" url=") +
                       shown);
        // Only a status the probe does not accept is a reply; a time-out
        // stays one even after the status line came (the body never did).
        co_return AddonUploadUrlProbe{AddonUploadUrlProbeResult::unknown, requestError->kind != Kind::BadResponse};
    }
    Network::debug(QStringLiteral("[server-prep] probe unexpected error: ") + unexpected + QStringLiteral(" url=") +
                   shown);
    co_return AddonUploadUrlProbe{AddonUploadUrlProbeResult::unknown};
}

} // namespace zarvi
