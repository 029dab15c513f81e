// The add-on batch submits: one request per slice of images, one server
// process per accepted image, within the account's concurrent and daily
// limits.
#include "tools/local_service/batch_row_checks.h"
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/route_registry.h"
#include "tools/local_service/service_state.h"
#include "tools/local_service/submit_switches.h"
#include "tools/local_service/upload_switches.h"

#include <QJsonDocument>

namespace zarvi::local_service {
namespace {

// The submit path of each add-on and the add-on's key.
constexpr std::pair<const char*, const char*> kSubmitPaths[] = {
    {"skin-retouch", "skin-retouch"},
    {"makeup-retouch", "makeup-retouch"},
    {"face-retouch", "face-retouch"},
    {"style-transfer", "style-transfer"},
    {"swapface", "swapface"},
    {"inpaint-white-mask", "inpaint-white-mask"},
    {"remove-object", "remove-object"},
    {"add-detail", "add-detail"},
    {"reflected-glass", "reflected-glass"},
    {"enhance-face", "enhance-face"},
    {"id-photo", "id-photo"},
    {"bodyshape", "bodyshape"},
    {"head-swap", "head-swap"},
    {"fashion-tryon", "fashion-tryon"},
    {"product-retouch", "product-retouch"},
    {"product-background", "product-background"},
    {"beautify-house", "beautify-house"},
    {"beautify-surface", "beautify-surface"},
    {"visual-effect", "visual-effect"},
    {"weather-effect", "weather-effect"},
    {"lighting-effect", "lighting-effect"},
    {"portrait", "portrait"},
    {"background-replace", "background-replace"},
    {"restore-colorize", "restore-colorize"},
    {"prompt-edit", "prompt-edit"},
    {"upscale", "upscale"},
};

// Used for the message of a row refused by the concurrent limit; submit recognises that refusal
// later by its code, not by this key.
const QString kConcurrentKey = QStringLiteral("error.addon.concurrent_limit");
const QString kConcurrentText = QString::fromUtf8("Bạn đã đạt giới hạn đang xử lý đồng thời, vui lòng thử lại sau");
// Both the key of a daily-limit error and the mark by which submit recognises one when it picks
// the HTTP status, so the two uses must share this constant.
const QString kDailyKey = QStringLiteral("error.addon.daily_limit");

// Why one image was not started. It fills the "error" object of that image's result, and the first
// one collected also becomes the error of the whole reply when nothing starts.
struct ItemError {
    int code;
    QString message;
    QString key;
};

// The rows of the two reference-image add-ons, checked as the service does:
// head swap needs a reference uploaded here; fashion try-on exactly one of
// a template of its own, a reference uploaded here or a prompt within its
// limit; the reference metadata only beside a reference; any other key is
// refused by name.
std::optional<QString> referenceRowRefusal(const ServiceState& state, const QString& addonKey, const QJsonObject& row)
{
    // An empty result means "no refusal", so submit can call this for a row of any add-on and the
    // others pass straight through.
    const bool headSwap = addonKey == QLatin1String("head-swap");
    const bool fashion = addonKey == QLatin1String("fashion-tryon");
    if (!headSwap && !fashion)
        return std::nullopt;
    static const QStringList textMetadata{QStringLiteral("reference_image_path"),
                                          QStringLiteral("reference_image_name"),
                                          QStringLiteral("reference_file_size")};
    static const QStringList numberMetadata{QStringLiteral("reference_image_width"),
                                            QStringLiteral("reference_image_height")};
    const QString referenceKey = QStringLiteral("reference_image_url");
    // Collects the metadata keys present in the row. QJsonObject iterates in key order, so first()
    // is the alphabetically first one: with "reference_image_width" and "reference_file_size" both
    // sent, the refusal further down names "reference_file_size".
    QStringList metadata;
    // One pass both refuses unknown keys and checks the metadata values. The values of the image,
    // reference, template and prompt keys are not looked at here; the last three are checked after
    // the loop.
    for (auto it = row.begin(); it != row.end(); ++it) {
        const QString& key = it.key();
        if (key == QLatin1String("image_url") || key == QLatin1String("file_id") || key == referenceKey)
            continue;
        // For head swap these two keys fall through to the unknown-key refusal at the end of the
        // loop.
        if (fashion && (key == QLatin1String("template_id") || key == QLatin1String("prompt")))
            continue;
        if (textMetadata.contains(key)) {
            if (!it.value().isString())
                return QStringLiteral("%1 must be a text").arg(key);
            metadata.append(key);
            continue;
        }
        if (numberMetadata.contains(key)) {
            // isDouble holds for every JSON number, so a width of 1024 passes while 0, -1 and the
            // string "1024" are refused.
            if (!it.value().isDouble() || it.value().toDouble() <= 0)
                return QStringLiteral("%1 must be a positive number").arg(key);
            metadata.append(key);
            continue;
        }
        return QStringLiteral("Unknown key: %1").arg(key);
    }
    // Presence is tested with contains, so a reference sent as null counts as present and is then
    // refused for not being a string, rather than being treated as left out.
    const bool hasReference = row.contains(referenceKey);
    if (hasReference) {
        const QJsonValue url = row.value(referenceKey);
        if (!url.isString() || !state.fileAt(url.toString()))
            return QStringLiteral("reference_image_url is not a file uploaded to this service");
    }
    // Head swap is finished here: its reference is mandatory, so metadata can never stand without
    // one and the checks below concern fashion try-on alone.
    if (headSwap) {
        if (!hasReference)
            return QStringLiteral("reference_image_url is required");
        return std::nullopt;
    }
    // Counts the keys that are present, whatever their values. A template together with a prompt
    // gives 2 and a row with none of the three gives 0; both are refused, so below this point
    // exactly one mode is in play.
    const int modes = int(row.contains(QStringLiteral("template_id"))) + int(hasReference) +
                      int(row.contains(QStringLiteral("prompt")));
    if (modes != 1)
        return QStringLiteral("Exactly one of template_id, reference_image_url or prompt is required");
    if (!hasReference && !metadata.isEmpty())
        return QStringLiteral("%1 is only allowed beside reference_image_url").arg(metadata.first());
    // May be null. A template_id is then refused as unknown, and the prompt limit falls back to
    // 4000.
    const ServiceState::Addon* addon = state.addon(addonKey);
    if (row.contains(QStringLiteral("template_id"))) {
        const QJsonValue id = row.value(QStringLiteral("template_id"));
        // Guards the toInt below, which yields 0 for a value that is not a whole number: without
        // this test 3.5 or the string "3" would match a template whose order is 0. 3.0 passes as
        // 3.
        const bool integral = id.isDouble() && id.toDouble() == double(qint64(id.toDouble()));
        bool known = false;
        // A template is identified by its order, and a disabled one is refused just like one that
        // does not exist.
        if (integral && addon)
            for (const ServiceState::Template& preset : addon->templates)
                known = known || (preset.enabled && preset.order == id.toInt());
        if (!known)
            return QStringLiteral("template_id is not a template of %1").arg(addonKey);
    }
    if (row.contains(QStringLiteral("prompt"))) {
        const QJsonValue prompt = row.value(QStringLiteral("prompt"));
        // The 4000 inside toInt covers a config that lacks the entry or holds something other than
        // a whole number.
        const int limit = addon ? addon->config.value(QStringLiteral("prompt_max_length")).toInt(4000) : 4000;
        // Trimming only decides whether the prompt is empty. The length test takes the text as
        // sent, in UTF-16 units, so outer spaces count and an emoji outside the basic plane counts
        // as two; with a limit of 4000, 4000 units pass and 4001 do not.
        if (!prompt.isString() || prompt.toString().trimmed().isEmpty())
            return QStringLiteral("prompt must be a non-empty text");
        if (prompt.toString().size() > limit)
            return QStringLiteral("prompt is longer than %1 characters").arg(limit);
    }
    return std::nullopt;
}

// Face swap takes one row of exactly "source_image" {original_file,
// file_id, ids} and "target_image" [{url, id}]: the source a known upload
// whose detection found every id, one entry per id, each url a crop
// uploaded here and each id a person found on another upload. The refusal
// names the key at fault.
std::optional<QString> swapFaceRowFault(const QJsonValue& data, ServiceState& state, const UploadSwitches& uploads)
{
    // Each return names the faulty key, which submit appends to its message; an empty result means
    // the row is good. toArray turns anything but an array into an empty one, so that is caught by
    // the size test too.
    const QJsonArray rows = data.toArray();
    if (rows.size() != 1 || !rows.first().isObject())
        return QStringLiteral("data");
    const QJsonObject row = rows.first().toObject();
    // Unknown keys are looked for before the known ones are read, so a misspelt key is reported by
    // its own name and not as a missing "source_image".
    for (const QString& key : row.keys())
        if (key != QLatin1String("source_image") && key != QLatin1String("target_image"))
            return key;
    const QJsonValue sourceValue = row.value(QStringLiteral("source_image"));
    if (!sourceValue.isObject())
        return QStringLiteral("source_image");
    const QJsonObject source = sourceValue.toObject();
    for (const QString& key : source.keys())
        if (key != QLatin1String("original_file") && key != QLatin1String("file_id") && key != QLatin1String("ids"))
            return QStringLiteral("source_image.") + key;
    // toString gives an empty string for a missing or non-text value, so the one test below covers
    // absent, mistyped and unknown ids.
    const QString fileId = source.value(QStringLiteral("file_id")).toString();
    if (fileId.isEmpty() || !state.file(fileId))
        return QStringLiteral("source_image.file_id");
    if (!source.value(QStringLiteral("original_file")).isString() ||
        source.value(QStringLiteral("original_file")).toString().isEmpty())
        return QStringLiteral("source_image.original_file");
    const QJsonValue idsValue = source.value(QStringLiteral("ids"));
    if (!idsValue.isArray() || idsValue.toArray().isEmpty())
        return QStringLiteral("source_image.ids");
    // The persons detection found on this very upload. If it found none, the list is empty and any
    // id sent is refused.
    const QStringList found = uploads.foundPersonIds(fileId);
    QStringList ids;
    for (const QJsonValue& id : idsValue.toArray()) {
        if (!id.isString() || !found.contains(id.toString()))
            return QStringLiteral("source_image.ids");
        ids.append(id.toString());
    }
    const QJsonValue targetsValue = row.value(QStringLiteral("target_image"));
    // One target is needed per source id, and a repeated id counts each time: ["a", "b"] and ["a",
    // "a"] both need two entries.
    if (!targetsValue.isArray() || targetsValue.toArray().size() != ids.size())
        return QStringLiteral("target_image");
    // The persons found on all uploads but the source, pooled. A target id may come from any of
    // those files, but one found only on the source image is refused.
    QStringList targetPersons;
    for (const QString& other : uploads.filesWithPersons())
        if (other != fileId)
            targetPersons += uploads.foundPersonIds(other);
    for (const QJsonValue& entry : targetsValue.toArray()) {
        // A non-object entry becomes an empty object here, hence the isObject test beside the
        // size. Allowing exactly two members refuses an extra key even when url and id are both
        // good.
        const QJsonObject target = entry.toObject();
        if (!entry.isObject() || target.size() != 2)
            return QStringLiteral("target_image");
        const QString url = target.value(QStringLiteral("url")).toString();
        const ServiceState::StoredFile* crop = state.fileAt(url);
        // Knowing the file is not enough: an upload stored under another kind than "crop" is
        // refused as well.
        if (!crop || crop->kind != QLatin1String("crop"))
            return QStringLiteral("target_image.url");
        if (!targetPersons.contains(target.value(QStringLiteral("id")).toString()))
            return QStringLiteral("target_image.id");
    }
    return std::nullopt;
}

// Works in two stages. The checks up to the results loop refuse the whole submit before a process
// starts or the daily count moves; after that each image succeeds or fails on its own and the
// reply lists both.
QHttpServerResponse submit(const RouteCall& call, const QString& addonKey, SubmitSwitches& switches)
{
    // Asked before the body is read, so this refusal is sent whatever the body holds.
    if (const std::optional<QJsonObject> refusal = switches.takeLimitRefusal())
        return json(429, *refusal);
    // Malformed JSON gives an empty object, whose "data" is undefined, so it ends in the same 400
    // as a missing list.
    const QJsonObject body = QJsonDocument::fromJson(call.request.body()).object();
    const QJsonValue data = body.value(QStringLiteral("data"));
    if (!data.isArray() || data.toArray().isEmpty())
        return failure(400, 400, QStringLiteral("data must be a non-empty list of images"),
                       QStringLiteral("error.validation.invalid_data"));

    ServiceState& state = call.state;
    // checkRows switches off this check, the one after it and the reference-row check in the loop.
    // The tests for a missing or unknown image and for the limits stay on.
    if (switches.checkRows && addonKey == QLatin1String("swapface")) {
        // Relies on the state being a QObject child of the service: the cast result is
        // dereferenced directly.
        const UploadSwitches& uploads = UploadSwitches::of(*qobject_cast<LocalPhotoService*>(state.parent()));
        if (const std::optional<QString> fault = swapFaceRowFault(data, state, uploads))
            return failure(400, 400, QStringLiteral("Invalid face-swap row: ") + *fault,
                           QStringLiteral("error.validation.invalid_data"));
    }
    // A row the add-on does not take refuses the whole submit, naming the key.
    if (switches.checkRows && BatchRowChecks::checks(addonKey)) {
        // Positions count from 0 here as in the results below, so the first image is "row 0".
        int checked = 0;
        for (const QJsonValue& element : data.toArray()) {
            const int position = checked++;
            if (!element.isObject())
                return failure(400, 400, QStringLiteral("row %1 is not an object").arg(position),
                               QStringLiteral("error.validation.invalid_data"));
            if (const std::optional<BatchRowFault> fault = BatchRowChecks::check(state, addonKey, element.toObject())) {
                const QString text = QStringLiteral("row %1: %2").arg(position).arg(fault->message);
                QJsonObject refusal = LocalPhotoService::failureBody(
                    400, text, QStringLiteral("error.validation.invalid_field"),
                    QJsonObject{{QStringLiteral("key"), fault->key}, {QStringLiteral("index"), position}});
                // Puts the row's text at the top level of the body, replacing a "message" already
                // there.
                refusal.insert(QStringLiteral("message"), text);
                return json(400, refusal);
            }
        }
    }
    QJsonArray results;
    QStringList processIds;
    QList<ItemError> errors;
    // Ends as the number of rows, which the summary and the message use as the total.
    int index = 0;
    for (const QJsonValue& element : data.toArray()) {
        const int position = index++;
        const QJsonObject options = element.toObject();
        // The retouch add-ons name the image inside "source_image".
        const QJsonObject source = options.value(QStringLiteral("source_image")).toObject();
        // The presence of "source_image" alone selects the form. If it is there but is not an
        // object, both values come out empty and the row is refused, even with a "file_id" beside
        // it.
        const QString fileId = options.contains(QStringLiteral("source_image"))
                                   ? source.value(QStringLiteral("file_id")).toString()
                                   : options.value(QStringLiteral("file_id")).toString();
        const QString imageUrl = options.contains(QStringLiteral("source_image"))
                                     ? source.value(QStringLiteral("original_file")).toString()
                                     : options.value(QStringLiteral("image_url")).toString();
        const ServiceState::StoredFile* file = fileId.isEmpty() ? nullptr : state.file(fileId);

        std::optional<ItemError> error;
        // The first matching reason wins, and faults of the row come before the limits, so a bad
        // row is reported as bad even when a limit is reached. A row with a file_id that is
        // unknown gets 404 even if it has an image_url; a row with only an image_url skips that
        // test.
        if (!element.isObject() || (fileId.isEmpty() && imageUrl.isEmpty()))
            error = ItemError{400, QStringLiteral("The image has no file_id nor image_url"),
                              QStringLiteral("error.validation.missing_image")};
        else if (!fileId.isEmpty() && !file)
            error = ItemError{404, QStringLiteral("The uploaded image was not found; upload it again"),
                              QStringLiteral("error.file.not_found")};
        else if (const std::optional<QString> refusal =
                     switches.checkRows ? referenceRowRefusal(state, addonKey, options) : std::nullopt)
            error = ItemError{400, *refusal, QStringLiteral("error.validation.invalid_field")};
        else if (state.inProgress() >= state.concurrentLimit)
            error = ItemError{ServiceState::kConcurrentLimitCode, kConcurrentText, kConcurrentKey};
        else if (state.daily.used >= state.daily.limit)
            error = ItemError{429, QStringLiteral("The daily limit of add-on jobs is used up"), kDailyKey};

        QJsonObject result{{QStringLiteral("index"), position}, {QStringLiteral("file_id"), fileId}};
        if (error) {
            errors.append(*error);
            result.insert(QStringLiteral("success"), false);
            result.insert(QStringLiteral("error"),
                          LocalPhotoService::errorObject(error->code, error->message, error->key));
        } else {
            // The URL of the stored upload takes precedence over an image_url sent in the same
            // row.
            const QString before = file ? state.fileUrl(*file) : imageUrl;
            const ServiceState::Process& process = state.startProcess(addonKey, options, fileId, before, true);
            // Counted inside the loop so that later rows see it: with a limit of 10 and 8 used, a
            // submit of four otherwise good rows starts two and refuses two. Refused rows cost
            // nothing.
            ++state.daily.used;
            processIds.append(process.id);
            result.insert(QStringLiteral("success"), true);
            result.insert(QStringLiteral("process_id"), process.id);
            result.insert(QStringLiteral("estimate_seconds"), 20);
        }
        results.append(result);
    }

    // Each row adds to exactly one of the two lists, so the success and error counts sum to the
    // total.
    const QJsonObject summary{{QStringLiteral("total"), index},
                              {QStringLiteral("success_count"), int(processIds.size())},
                              {QStringLiteral("error_count"), int(errors.size())}};
    QJsonObject reply{{QStringLiteral("results"), results},
                      {QStringLiteral("summary"), summary},
                      {QStringLiteral("process_ids"), QJsonArray::fromStringList(processIds)},
                      {QStringLiteral("batch_id"), ServiceState::newId()}};
    // One started image is enough for a 200 with "success" true; the refused ones show only in the
    // results and the summary. rewriteSuccess is applied to this reply alone.
    if (!processIds.isEmpty()) {
        reply.insert(QStringLiteral("success"), true);
        reply.insert(QStringLiteral("message"),
                     QStringLiteral("%1 of %2 images started").arg(processIds.size()).arg(index));
        return json(200, switches.rewriteSuccess(reply));
    }
    // Nothing started: the refusal names the first reason.
    const ItemError& first = errors.first();
    // Only the first error decides the status. A missing image followed by a reached limit gives
    // 400, the reverse order 429, and a first error of 404 is sent with status 400 while the body
    // keeps 404.
    const bool limit = first.code == ServiceState::kConcurrentLimitCode || first.key == kDailyKey;
    reply.insert(QStringLiteral("success"), false);
    reply.insert(QStringLiteral("message"), first.message);
    reply.insert(QStringLiteral("error"), LocalPhotoService::errorObject(first.code, first.message, first.key));
    return json(limit ? 429 : 400, reply);
}

const RouteModule batchRoutes("batch", [](LocalPhotoService& service) {
    for (const auto& [path, key] : kSubmitPaths) {
        const QString addonKey = QLatin1String(key);
        // The handler owns a copy of the key but refers to the service, which must therefore
        // outlive the route. The switches are looked up on each request, not once at registration.
        addRoute(service, QHttpServerRequest::Method::Post, QStringLiteral("ai-addons/") + QLatin1String(path),
                 [addonKey, &service](const RouteCall& call) {
                     return submit(call, addonKey, SubmitSwitches::of(service));
                 });
    }
});

} // namespace
} // namespace zarvi::local_service
