/*
 * Sends one slice of queued images through AddonRepository as a single batch and registers a
 * tracked process for each started result that can be tied to an image. submitSlice wraps
 * dispatch, which looks the add-on key up in a fixed route table and gets the request rows,
 * preferring those stored at Apply over ones built from the settings in force now. Some routes
 * then complete and check each row before the post. A successful reply is matched back to the
 * slice by _createProcessesFromResults. Refusals and exceptions raised in dispatch come back to
 * the caller as outcomes carrying a text.
 */
#include "features/workspace/apply_queue/addon_local_queue_submit_service.h"

#include "core/service_container.h"
#include "data/repositories/addon_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/output_history/addon_output_history_inferer.h"
#include "localization/locale_settings.h"
#include "utils/constants/enums.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/failures/addon_error_handler.h"
#include "utils/helpers/checked_integer.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/network/service_error_rules.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>

namespace zarvi {

Q_LOGGING_CATEGORY(lcQueueSubmit, "zarvi.apply_queue.submit")

namespace {

using Kind = AddonSettingsHolderKind;
using Outcome = AddonLocalQueueSubmitSliceOutcome;
using Rows = QList<QJsonObject>;

// Ties a stored row to the image it was queued for. It serves only this matching, so it is removed
// from the rows before they are posted.
const QString kEnqueueUuid = AddonApplyPayloadFactory::kEnqueueUuidKey;

// What gives the rows when nothing stored can be used.
enum class Fallback {
    batchData, // the holder's test, then buildBatchData
    queueSlice, // the holder's test, then buildBatchDataForQueueSlice
    imageUrls, // no holder: the image's address and file id
    removeObject, // its own stored row, then the live mask
    inpaint, // always the live mask, with the prompt stored at Apply
    storedRequired, // face swap: the stored rows or nothing
};

// What the live settings holder must satisfy before the batchData and queueSlice paths build rows
// from it. Usable stored rows skip the test, because it judges the settings in force now and not
// the applied ones.
enum class Test { none, isValid, promptWithinLimit, hasReferenceImage };

// What a finished row must contain before it may go out. Unlike Test it looks at the row, so it
// covers stored and freshly built rows alike. With none, finalizeBatchRow is not called either.
enum class Check { none, background, faceRetouch, makeupRetouch, skinRetouch, headSwap };

// A text of the user's language, read when it is shown.
using Text = QString (*)();
// The processing message for a number of images.
using CountText = QString (*)(int);

// How one add-on key is submitted. A route without a holder must use a fallback that never touches
// it (imageUrls or storedRequired) and Check::none, because dispatch dereferences the holder on
// the other paths without testing it again.
struct Route {
    Addons addon;
    std::optional<Kind> holder;
    Test test = Test::none;
    // Refusal text for a holder that is not valid for building rows.
    Text invalidText = nullptr;
    Fallback fallback = Fallback::batchData;
    Check check = Check::none;
    // Refusal text for a finished row that does not pass check.
    Text checkText = nullptr;
    // Key recorded on the created processes. It can differ from the key used for the lookup:
    // "ai_enhancement" is recorded as "enhance-face".
    QString serviceKey;
    CountText processMessage = nullptr;
    Text oneImageText = nullptr; // set: the slice must hold one image
    // Refusal text for when the route's last source of rows yields none.
    Text noBatchText = nullptr;
};

// Lets a route leave a text unset: a null pointer gives an empty string instead of a call through
// null.
QString shown(Text text)
{
    return text ? text() : QString();
}

// Lambdas without captures convert to the plain function pointers that Route stores. The table is
// built once, so holding functions rather than finished strings is what lets a text follow a later
// change of language. These are macros because the key is a member name, which cannot be passed as
// an argument.
#define ZQ_TEXT(key) [] { return t().addons().applyQueue().key(); }
#define ZQ_COUNT(key) [](int n) { return t().addons().applyQueue().key({.count = n}); }
// Takes the count and ignores it, so that messages without a number still fit CountText.
#define ZQ_ONCE(key) [](int) { return t().addons().applyQueue().key(); }

// The table is built on the first call and is const from then on, so iterators into it stay valid.
const QHash<QString, Route>& routes()
{
    static const QHash<QString, Route> table = [] {
        QHash<QString, Route> byKey;
        // Registers the same route under each spelling of a slug, so "visual-effect" and
        // "visual_effect" end with one service key. insert replaces an earlier entry with the same
        // key, so a slug must belong to one registration only.
        auto simple = [&](std::initializer_list<const char*> slugs, Addons addon, Kind holder, Test test, Text invalid,
                          const char* key, CountText message) {
            for (const char* slug : slugs)
                byKey.insert(QString::fromUtf8(slug),
                             Route{addon, holder, test, invalid, Fallback::batchData, Check::none, nullptr,
                                   QString::fromUtf8(key), message, nullptr, nullptr});
        };
        simple({"upscale"}, Addons::upscale, Kind::Upscale, Test::none, nullptr, "upscale",
               ZQ_COUNT(upscaleProcessing));
        simple({"prompt-edit"}, Addons::promptEdit, Kind::PromptEdit, Test::isValid, ZQ_TEXT(promptEditInvalid),
               "prompt-edit", ZQ_COUNT(promptEditProcessing));
        simple({"restore-colorize"}, Addons::restoreColorize, Kind::RestoreColorize, Test::none, nullptr,
               "restore-colorize", ZQ_ONCE(restoreColorizeProcessing));
        simple({"background-replace"}, Addons::backgroundReplace, Kind::BackgroundReplace, Test::isValid,
               ZQ_TEXT(backgroundReplaceInvalid), "background-replace", ZQ_COUNT(backgroundReplaceProcessing));
        simple({"portrait"}, Addons::portrait, Kind::Portrait, Test::isValid, ZQ_TEXT(portraitInvalid), "portrait",
               ZQ_COUNT(portraitProcessing));
        simple({"lighting-effect"}, Addons::lightingEffect, Kind::LightingEffect, Test::isValid,
               ZQ_TEXT(lightingEffectInvalid), "lighting-effect", ZQ_COUNT(lightingEffectProcessing));
        simple({"weather-effect"}, Addons::weatherEffect, Kind::WeatherEffect, Test::isValid,
               ZQ_TEXT(weatherEffectInvalid), "weather-effect", ZQ_COUNT(weatherEffectProcessing));
        simple({"visual-effect", "visual_effect"}, Addons::visualEffect, Kind::VisualEffect, Test::isValid,
               ZQ_TEXT(visualEffectInvalid), "visual-effect", ZQ_COUNT(visualEffectProcessing));
        simple({"beautify-surface"}, Addons::beautifySurface, Kind::BeautifySurface, Test::isValid,
               ZQ_TEXT(beautifySurfaceInvalid), "beautify-surface", ZQ_COUNT(beautifySurfaceProcessing));
        simple({"beautify-house"}, Addons::beautifyHouse, Kind::BeautifyHouse, Test::promptWithinLimit,
               ZQ_TEXT(beautifyHouseInvalid), "beautify-house", ZQ_COUNT(beautifyHouseProcessing));
        simple({"product-retouch"}, Addons::productRetouch, Kind::ProductRetouch, Test::isValid,
               ZQ_TEXT(productRetouchInvalid), "product-retouch", ZQ_COUNT(productRetouchProcessing));
        simple({"bodyshape", "body-shape", "body_shape"}, Addons::bodyShape, Kind::BodyShape, Test::isValid,
               ZQ_TEXT(bodyShapeInvalid), "bodyshape", [](int n) { return t().addons().bodyShape().processingText({.count = n}); });
        simple({"id-photo"}, Addons::idPhoto, Kind::IDPhoto, Test::isValid, ZQ_TEXT(idPhotoInvalid), "id-photo",
               ZQ_COUNT(idPhotoProcessing));
        simple({"style-transfer", "style_transfer"}, Addons::styleTransfer, Kind::StyleTransfer, Test::isValid,
               ZQ_TEXT(styleTransferInvalid), "style-transfer", ZQ_COUNT(styleTransferProcessing));

        // Same as simple, plus a check on each finished row. The holder is a required argument
        // here because dispatch calls finalizeBatchRow on it whenever a check is set.
        auto checked = [&](std::initializer_list<const char*> slugs, Addons addon, Kind holder, Test test, Text invalid,
                           Check check, Text checkText, const char* key, CountText message) {
            for (const char* slug : slugs)
                byKey.insert(QString::fromUtf8(slug),
                             Route{addon, holder, test, invalid, Fallback::batchData, check, checkText,
                                   QString::fromUtf8(key), message, nullptr, nullptr});
        };
        checked({"product-background"}, Addons::productBackground, Kind::ProductBackground, Test::isValid,
                ZQ_TEXT(productBackgroundInvalid), Check::background, ZQ_TEXT(productBackgroundIncomplete),
                "product-background", ZQ_COUNT(productBackgroundProcessing));
        checked({"fashion-tryon"}, Addons::fashionTryon, Kind::FashionTryon, Test::isValid,
                ZQ_TEXT(fashionTryonInvalid), Check::background, ZQ_TEXT(fashionTryonIncomplete), "fashion-tryon",
                ZQ_COUNT(fashionTryonProcessing));
        // The reference image is asked for twice: on the live holder before rows are built, and as
        // an address in the finished row. Only the second one is reached by stored rows.
        checked({"head-swap", "head_swap"}, Addons::headSwap, Kind::HeadSwap, Test::hasReferenceImage,
                ZQ_TEXT(headSwapInvalid), Check::headSwap, ZQ_TEXT(headSwapIncomplete), "head-swap",
                ZQ_COUNT(headSwapProcessing));
        checked({"face-retouch", "face_retouch"}, Addons::faceRetouch, Kind::FaceRetouch, Test::isValid,
                ZQ_TEXT(faceRetouchInvalid), Check::faceRetouch, ZQ_TEXT(faceRetouchIncomplete), "face-retouch",
                ZQ_COUNT(faceRetouchProcessing));
        checked({"makeup-retouch", "makeup_retouch"}, Addons::makeupRetouch, Kind::MakeupRetouch, Test::isValid,
                ZQ_TEXT(makeupRetouchInvalid), Check::makeupRetouch, ZQ_TEXT(makeupRetouchIncomplete), "makeup-retouch",
                ZQ_COUNT(makeupRetouchProcessing));
        checked({"skin-retouch", "skin_retouch"}, Addons::skinRetouch, Kind::SkinRetouch, Test::isValid,
                ZQ_TEXT(skinRetouchInvalid), Check::skinRetouch, ZQ_TEXT(skinRetouchIncomplete), "skin-retouch",
                ZQ_COUNT(skinRetouchProcessing));

        // Uses the slice builder, which may give no rows at all, hence the extra text for that
        // case.
        for (const char* slug : {"ai_enhancement", "enhance-face"})
            byKey.insert(QString::fromUtf8(slug),
                         Route{Addons::enhanceFace, Kind::EnhanceFace, Test::isValid, ZQ_TEXT(enhanceFaceInvalid),
                               Fallback::queueSlice, Check::none, nullptr, QStringLiteral("enhance-face"),
                               ZQ_COUNT(enhanceFaceProcessing), nullptr, ZQ_TEXT(enhanceFaceNoBatch)});
        // Needs no settings: the image's address, with its file id if known, makes a complete row.
        // The same holds for add-detail below.
        byKey.insert(QStringLiteral("reflected-glass"),
                     Route{Addons::reflectedGlass, std::nullopt, Test::none, nullptr, Fallback::imageUrls, Check::none,
                           nullptr, QStringLiteral("reflected-glass"), ZQ_COUNT(reflectedGlassProcessing), nullptr,
                           nullptr});
        byKey.insert(QStringLiteral("add-detail"),
                     Route{Addons::addDetail, std::nullopt, Test::none, nullptr, Fallback::imageUrls, Check::none,
                           nullptr, QStringLiteral("add-detail"), ZQ_COUNT(addDetailProcessing), nullptr, nullptr});
        // No Test is needed, since dispatch asks the holder about this image's mask directly and
        // has a separate text for each answer.
        byKey.insert(QStringLiteral("remove-object"),
                     Route{Addons::removeObject, Kind::RemoveObject, Test::none, nullptr, Fallback::removeObject,
                           Check::none, nullptr, QStringLiteral("remove-object"), ZQ_ONCE(removeObjectProcessing),
                           ZQ_TEXT(removeObjectOneImage), ZQ_TEXT(removeObjectNoBatch)});
        byKey.insert(QStringLiteral("inpaint-white-mask"),
                     Route{Addons::inpaintWhiteMask, Kind::InpaintWhiteMask, Test::isValid, ZQ_TEXT(inpaintInvalid),
                           Fallback::inpaint, Check::none, nullptr, QStringLiteral("inpaint-white-mask"),
                           ZQ_ONCE(inpaintProcessing), ZQ_TEXT(inpaintOneImage), ZQ_TEXT(inpaintNoBatch)});
        // There is no live source for these rows, so a slice whose stored rows cannot be matched
        // is refused.
        byKey.insert(QStringLiteral("swapface"),
                     Route{Addons::swapFace, std::nullopt, Test::none, nullptr, Fallback::storedRequired, Check::none,
                           nullptr, QStringLiteral("swapface"), ZQ_ONCE(swapFaceProcessing), ZQ_TEXT(swapFaceOneImage),
                           ZQ_TEXT(swapFaceNoStoredRows)});
        return byKey;
    }();
    return table;
}

#undef ZQ_TEXT
#undef ZQ_COUNT
#undef ZQ_ONCE

// Brings ids to one text form so that a JSON number and a JSON string compare equal: 42 and "42"
// both give "42". Null, arrays and objects give an empty string, which callers must not take for a
// real id.
QString textOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers are printed as integers because QString::number on a double keeps six
        // significant digits by default: 12345678 would become "1.23457e+07" and match no file id.
        if (const std::optional<qint64> whole = exactInt64(number))
            return QString::number(*whole);
        return QString::number(number);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// Only a string with something besides whitespace counts. A number, null or a missing key is
// treated as blank.
bool nonBlank(const QJsonObject& row, const QString& key)
{
    const QJsonValue value = row.value(key);
    return value.isString() && !value.toString().trimmed().isEmpty();
}

// Present and not null.
bool present(const QJsonObject& row, const QString& key)
{
    return row.contains(key) && !row.value(key).isNull() && !row.value(key).isUndefined();
}

// Both spellings are tested because the value comes straight from the stored payload and has not
// been through the route table, which would have settled on one.
bool isFaceRetouchSlug(const QString& key)
{
    return key == QLatin1String("face-retouch") || key == QLatin1String("face_retouch");
}

bool isMakeupRetouchSlug(const QString& key)
{
    return key == QLatin1String("makeup-retouch") || key == QLatin1String("makeup_retouch");
}

// The face boxes of the chosen persons, in person and crop order.
QJsonArray faceBoxes(const QString& addonFunction, const ImageModelPtr& image)
{
    AddonApplySettings* holder = nullptr;
    AddonApplySettings* makeup = applySettingsOf(Kind::MakeupRetouch);
    AddonApplySettings* face = applySettingsOf(Kind::FaceRetouch);
    // Prefers the holder of the add-on being sent. If that one is not registered, the other
    // retouch holder supplies the selection.
    holder = isMakeupRetouchSlug(addonFunction) ? makeup : face;
    if (!holder)
        holder = makeup ? makeup : face;
    // Unset means no filter, so the boxes of all persons are kept. A set that is present but empty
    // rejects every person and leaves the result empty.
    std::optional<QSet<QString>> chosen;
    if (holder)
        chosen = holder->getSelectedPersonIds(image);
    QJsonArray boxes;
    for (const Person& person : image->persons) {
        if (chosen && !chosen->contains(person.id))
            continue;
        for (const CropPart& part : person.cropParts) {
            if (part.type != QLatin1String("face"))
                continue;
            QJsonArray box;
            for (double coordinate : part.xyxy)
                box.append(coordinate);
            // Each box stays an array of its own, so two faces give [[...],[...]] and not one flat
            // run of coordinates.
            boxes.append(box);
        }
    }
    return boxes;
}

// Rethrows the stored exception to get its type back. The first matching handler wins, so the
// project's own types stand before std::exception to keep their own message, and the catch-all
// stays last.
QString errorTextOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ServiceError& e) {
        return e.message();
    } catch (const ZExceptions& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const QString& text) {
        return text;
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString messageFor(const Route& route, int n)
{
    return route.processMessage ? route.processMessage(n) : QString();
}

// The return after the switch refuses a value outside the enum instead of letting the row go out.
bool passes(Check check, const QJsonObject& row)
{
    switch (check) {
    case Check::none:
        return true;
    case Check::background:
        return AddonLocalQueueSubmitService::hasBackgroundMode(row);
    case Check::faceRetouch:
        return AddonLocalQueueSubmitService::hasFaceRetouchMode(row);
    case Check::makeupRetouch:
        return AddonLocalQueueSubmitService::hasMakeupRetouchMode(row);
    case Check::skinRetouch:
        return AddonLocalQueueSubmitService::hasSkinRetouchMode(row);
    case Check::headSwap:
        return AddonLocalQueueSubmitService::hasHeadSwapMode(row);
    }
    return false;
}

// Judges the holder as it is at this moment. Like passes, it answers false for a value outside the
// enum.
bool testHolds(Test test, const AddonApplySettings& holder)
{
    switch (test) {
    case Test::none:
        return true;
    case Test::isValid:
        return holder.isValid();
    case Test::promptWithinLimit:
        return holder.promptWithinLimit();
    case Test::hasReferenceImage:
        return holder.hasReferenceImage();
    }
    return false;
}

// Separates "nothing was stored" from "rows were stored but do not fit". dispatch builds from live
// settings only in the first case. An empty array counts as nothing stored.
bool payloadHasRows(const QJsonObject& payload)
{
    const QJsonValue data = payload.value(QStringLiteral("data"));
    return data.isArray() && !data.toArray().isEmpty();
}

} // namespace

QString AddonLocalQueueSubmitService::storedRowsMissingText()
{
    return t().addons().applyQueue().storedSettingsMissing();
}

// ---- outcomes

AddonLocalQueueSubmitSliceOutcome AddonLocalQueueSubmitSliceOutcome::refused(QString message)
{
    Outcome outcome;
    outcome.failed = true;
    outcome.message = std::move(message);
    return outcome;
}

AddonLocalQueueSubmitSliceOutcome
AddonLocalQueueSubmitSliceOutcome::fromFailedResponse(const AddonBatchSubmitResponse& reply)
{
    // Takes the combined error text first and the reply's plain message only if that is empty. The
    // two flags exclude each other: a reply that hit the concurrent limit is not marked failed, so
    // the caller can tell it from a real failure.
    Outcome outcome;
    QString message = reply.getCombinedErrorMessage();
    if (message.isEmpty())
        message = reply.message.value_or(QString());
    outcome.message = message;
    outcome.concurrentLimitReached = reply.isConcurrentLimitReached();
    outcome.failed = !outcome.concurrentLimitReached;
    return outcome;
}

// ---- row checks

bool AddonLocalQueueSubmitService::hasBackgroundMode(const QJsonObject& row)
{
    // One of three sources is enough: a template, a prompt or a reference image. The template id
    // must be a whole JSON number, so 12 passes while 12.5 and the string "12" do not.
    const QJsonValue id = row.value(QStringLiteral("template_id"));
    const bool integral = id.isDouble() && exactInt64(id.toDouble());
    return integral || nonBlank(row, QStringLiteral("prompt")) || nonBlank(row, QStringLiteral("reference_image_url"));
}

bool AddonLocalQueueSubmitService::hasFaceRetouchMode(const QJsonObject& row)
{
    // An empty template object or an empty id list does not count as a choice, so {"template": {},
    // "template_ids": []} still needs a prompt.
    const QJsonValue templ = row.value(QStringLiteral("template"));
    const QJsonValue ids = row.value(QStringLiteral("template_ids"));
    return (templ.isObject() && !templ.toObject().isEmpty()) || (ids.isArray() && !ids.toArray().isEmpty()) ||
           nonBlank(row, QStringLiteral("prompt"));
}

bool AddonLocalQueueSubmitService::hasMakeupRetouchMode(const QJsonObject& row)
{
    // Looser than the background check: a template id of whatever JSON type is accepted as long as
    // it is not null.
    return present(row, QStringLiteral("template_id")) || nonBlank(row, QStringLiteral("prompt"));
}

bool AddonLocalQueueSubmitService::hasSkinRetouchMode(const QJsonObject& row)
{
    if (present(row, QStringLiteral("template_id")) || nonBlank(row, QStringLiteral("prompt")))
        return true;
    // Without a template or prompt, one switched-on effect is enough. The comparison is with a
    // JSON boolean, so 1 or "true" does not count as on.
    for (const char* flag : {"smooth_skin", "skin_lightening", "white_pink_skin", "facial_detail", "skin_tone"})
        if (row.value(QLatin1String(flag)) == QJsonValue(true))
            return true;
    return false;
}

bool AddonLocalQueueSubmitService::hasHeadSwapMode(const QJsonObject& row)
{
    return nonBlank(row, QStringLiteral("reference_image_url"));
}

// An empty result means the key has no route, which is the same lookup dispatch uses to refuse an
// unsupported add-on.
std::optional<QString> AddonLocalQueueSubmitService::serviceKeyFor(const QString& addonKey)
{
    const auto found = routes().constFind(addonKey);
    if (found == routes().cend())
        return std::nullopt;
    return found->serviceKey;
}

// ---- stored rows

std::optional<QJsonObject> AddonLocalQueueSubmitService::findRowByFileId(const QJsonArray& rows, const QString& fileId)
{
    // Returns the first match. Callers must pass an id that is not blank: a row whose file_id is
    // present but null reads as empty text and would match a blank one.
    const QString wanted = fileId.trimmed();
    for (const QJsonValue& element : rows) {
        if (!element.isObject())
            continue;
        const QJsonObject row = element.toObject();
        // Rows come in two shapes, with file_id at the top level or inside source_image, and both
        // are tried on each row before moving to the next. The contains test keeps a row without
        // the key from being read as one with an empty id.
        if (row.contains(QStringLiteral("file_id")) && textOf(row.value(QStringLiteral("file_id"))).trimmed() == wanted)
            return row;
        const QJsonValue source = row.value(QStringLiteral("source_image"));
        if (source.isObject() && source.toObject().contains(QStringLiteral("file_id")) &&
            textOf(source.toObject().value(QStringLiteral("file_id"))).trimmed() == wanted)
            return row;
    }
    return std::nullopt;
}

std::optional<QJsonObject> AddonLocalQueueSubmitService::findRowByEnqueueUuid(const QJsonArray& rows,
                                                                              const std::optional<QString>& uuid)
{
    const QString wanted = uuid.value_or(QString()).trimmed();
    // A row without the uuid key reads as empty text, so a blank uuid would match the first such
    // row and hand over another image's settings.
    if (wanted.isEmpty())
        return std::nullopt;
    for (const QJsonValue& element : rows) {
        if (element.isObject() && textOf(element.toObject().value(kEnqueueUuid)).trimmed() == wanted)
            return element.toObject();
    }
    return std::nullopt;
}

std::optional<QList<QJsonObject>>
AddonLocalQueueSubmitService::_queueDataFromStoredPayload(const QList<ImageModelPtr>& slice, const QJsonObject& payload)
{
    // All or nothing: if one image of the slice has no stored row, the whole result is empty. With
    // three images and two matches, nothing is returned, so a partly matched slice is never sent.
    // Rows come out in slice order, whatever their order in the payload.
    const QJsonValue data = payload.value(QStringLiteral("data"));
    if (!data.isArray() || data.toArray().isEmpty())
        return std::nullopt;
    const QJsonArray stored = data.toArray();
    const QString addonFunction = textOf(payload.value(QStringLiteral("addonFunction")));
    Rows rows;
    for (const ImageModelPtr& image : slice) {
        const QString fileId = image->fileId.value_or(QString());
        if (fileId.trimmed().isEmpty())
            return std::nullopt;
        std::optional<QJsonObject> found = findRowByFileId(stored, fileId);
        // The file id is tried first. The queue uuid finds the row when the stored file id is
        // absent or is not the one the image has now.
        if (!found)
            found = findRowByEnqueueUuid(stored, image->uuid);
        if (!found)
            return std::nullopt;
        // Works on a copy, so the stored payload keeps its uuid key and can be matched again.
        QJsonObject row = *found;
        row.remove(kEnqueueUuid);
        const QString url = image->imageUrl.value_or(QString());
        const QJsonValue source = row.value(QStringLiteral("source_image"));
        // The image's present file id replaces the stored one in whichever shape the row has. The
        // address is replaced only if the image has one, so a blank address does not wipe out the
        // stored value.
        if (source.isObject()) {
            QJsonObject sourceImage = source.toObject();
            sourceImage.insert(QStringLiteral("file_id"), fileId);
            if (!url.trimmed().isEmpty())
                sourceImage.insert(QStringLiteral("original_file"), url);
            row.insert(QStringLiteral("source_image"), sourceImage);
        } else {
            row.insert(QStringLiteral("file_id"), fileId);
            if (!url.trimmed().isEmpty())
                row.insert(QStringLiteral("image_url"), url);
            // Face boxes are taken from the image's persons and the current selection, not from
            // the stored row. Only rows in the flat shape get them.
            if (isFaceRetouchSlug(addonFunction) || isMakeupRetouchSlug(addonFunction))
                row.insert(QStringLiteral("xyxy"), faceBoxes(addonFunction, image));
        }
        rows.append(row);
    }
    // Reached only when the slice itself is empty, since an image without a row has already
    // returned above.
    if (rows.isEmpty())
        return std::nullopt;
    return rows;
}

std::optional<QList<QJsonObject>>
AddonLocalQueueSubmitService::_queueDataFromStoredPayloadRemoveObject(const QList<ImageModelPtr>& slice,
                                                                      const QJsonObject& payload)
{
    // Matches by queue uuid alone, for exactly one image. Apart from dropping the uuid key the row
    // is used as stored: neither the file id nor the address is refreshed.
    if (slice.size() != 1 || slice.first()->uuid.trimmed().isEmpty() || !payloadHasRows(payload))
        return std::nullopt;
    std::optional<QJsonObject> found =
        findRowByEnqueueUuid(payload.value(QStringLiteral("data")).toArray(), slice.first()->uuid);
    if (!found)
        return std::nullopt;
    found->remove(kEnqueueUuid);
    // A stored row without an image address is treated as if there were none, which sends dispatch
    // on to the live mask.
    if (!nonBlank(*found, QStringLiteral("image_url")))
        return std::nullopt;
    return Rows{*found};
}

// ---- submission

QCoro::Task<AddonLocalQueueSubmitSliceOutcome>
AddonLocalQueueSubmitService::submitSlice(QString addonKey, QList<ImageModelPtr> slice, QJsonObject payload)
{
    // Holds the error past the end of the handler so that its text can be worked out, logged and
    // returned afterwards. The arguments are taken by value because the coroutine may suspend
    // after the caller's own copies are gone; the service object itself must outlive the task.
    std::exception_ptr failure;
    try {
        auto dispatching = dispatch(addonKey, slice, payload);
        co_return co_await dispatching;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString text = errorTextOf(failure);
    log(QStringLiteral("AddonLocalQueueSubmitService: ") + text);
    co_return Outcome::refused(text);
}

QCoro::Task<AddonLocalQueueSubmitSliceOutcome>
AddonLocalQueueSubmitService::dispatch(QString addonKey, QList<ImageModelPtr> slice, QJsonObject payload)
{
    // Comes before the lookup, so an empty slice is neutral even for a key that has no route.
    if (slice.isEmpty())
        co_return Outcome::neutral();
    const auto found = routes().constFind(addonKey);
    if (found == routes().cend())
        co_return Outcome::refused(t().addons().applyQueue().unsupportedAddon({.addon = addonKey}));
    const Route route = *found;
    const int n = int(slice.size());

    AddonApplySettings* holder = nullptr;
    // Settled before the rows are looked for, so the branches below and the row checks can use the
    // holder without a null test. A route that names a holder which is not registered ends here,
    // even if stored rows exist.
    if (route.holder) {
        holder = applySettingsOf(*route.holder);
        if (!holder)
            co_return Outcome::refused(t().addons().applyQueue().settingsMissing({.name = holderName(*route.holder)}));
    }
    // The single-image routes work on slice.first() alone, so a larger slice must stop here or its
    // other images would be dropped silently.
    if (route.oneImageText && n != 1)
        co_return Outcome::refused(route.oneImageText());

    std::optional<Rows> rows;
    switch (route.fallback) {
    case Fallback::batchData:
    case Fallback::queueSlice:
    case Fallback::imageUrls: {
        // Stored rows come first because they hold what the user applied.
        rows = _queueDataFromStoredPayload(slice, payload);
        if (rows)
            break;
        // Rows were stored at Apply but none fits: the settings in force
        // now may differ from those the user applied, so nothing is sent.
        if (payloadHasRows(payload))
            co_return Outcome::refused(storedRowsMissingText());
        if (route.fallback == Fallback::imageUrls) {
            Rows built;
            for (const ImageModelPtr& image : slice) {
                const QString url = image->imageUrl.value_or(QString()).trimmed();
                if (url.isEmpty())
                    continue;
                QJsonObject row{{QStringLiteral("image_url"), url}};
                const QString fileId = image->fileId.value_or(QString()).trimmed();
                // The file id is optional in these rows; the address alone is enough to include
                // the image.
                if (!fileId.isEmpty())
                    row.insert(QStringLiteral("file_id"), fileId);
                built.append(row);
            }
            rows = built;
            break;
        }
        // Every batchData and queueSlice route in the table names a holder, so the pointer is set
        // here. A new route of either kind must keep to that.
        if (!testHolds(route.test, *holder))
            co_return Outcome::refused(shown(route.invalidText));
        // Lets the holder turn down this particular slice with its own wording, even though its
        // settings passed the test above.
        if (const std::optional<ShownFailure> refusal = holder->rowsRefusal(slice)) {
            log(QStringLiteral("AddonLocalQueueSubmitService: ") + refusal->text);
            co_return Outcome::refused(refusal->text);
        }
        if (route.fallback == Fallback::queueSlice) {
            // May return no list at all, which is refused, whereas buildBatchData below returns
            // its list directly.
            rows = holder->buildBatchDataForQueueSlice(slice);
            if (!rows)
                co_return Outcome::refused(shown(route.noBatchText));
        } else {
            rows = holder->buildBatchData(slice);
        }
        break;
    }
    case Fallback::removeObject: {
        rows = _queueDataFromStoredPayloadRemoveObject(slice, payload);
        if (rows)
            break;
        const QString uuid = slice.first()->uuid.trimmed();
        // Asked before readiness so that the user learns which step is lacking: no mask drawn for
        // this image, or a mask that is not uploaded yet.
        if (!holder->hasMask(uuid))
            co_return Outcome::refused(t().addons().applyQueue().removeObjectNoMask());
        if (!holder->isReadyForApply(uuid))
            co_return Outcome::refused(t().addons().applyQueue().removeObjectMaskNotUploaded());
        rows = holder->buildBatchData(slice);
        if (rows->isEmpty())
            co_return Outcome::refused(shown(route.noBatchText));
        break;
    }
    case Fallback::inpaint: {
        // The mask is the image's own state, taken as it is now; the prompt
        // is the one the user applied.
        const std::optional<QJsonObject> stored =
            findRowByEnqueueUuid(payload.value(QStringLiteral("data")).toArray(), slice.first()->uuid);
        // Only the presence of the key counts, so a stored prompt that is empty still takes
        // precedence over the live one. The validity test is then skipped, because it would judge
        // settings that are not the ones being sent.
        const bool storedPrompt = stored && stored->contains(QStringLiteral("prompt"));
        if (!storedPrompt && !holder->isValid())
            co_return Outcome::refused(shown(route.invalidText));
        rows = holder->buildBatchDataForQueueSlice(slice);
        if (!rows || rows->isEmpty())
            co_return Outcome::refused(shown(route.noBatchText));
        // Overwrites the prompt the holder has just written, so edits made after Apply do not slip
        // into this request.
        if (storedPrompt)
            for (QJsonObject& row : *rows)
                row.insert(QStringLiteral("prompt"), stored->value(QStringLiteral("prompt")));
        break;
    }
    case Fallback::storedRequired:
        rows = _queueDataFromStoredPayload(slice, payload);
        if (!rows)
            co_return Outcome::refused(shown(route.noBatchText));
        break;
    }

    // Applies to stored and live rows alike. The check runs on the finalized row because
    // finalizeBatchRow may change what it looks for. One failing row refuses the whole slice, and
    // the finished list replaces the old one only when all have passed.
    if (route.check != Check::none) {
        Rows finished;
        for (const QJsonObject& row : *rows) {
            const QJsonObject done = holder->finalizeBatchRow(row);
            if (!passes(route.check, done))
                co_return Outcome::refused(shown(route.checkText));
            finished.append(done);
        }
        rows = finished;
    }
    // Stored rows have already lost this key, but rows built or finalized by the holder may still
    // carry it.
    for (QJsonObject& row : *rows)
        row.remove(kEnqueueUuid);

    // Each refusal above returns before this call, so a refused slice starts no batch.
    auto posting = addons().submit(route.addon, *rows);
    const AddonBatchSubmitResponse reply = co_await posting;
    if (!reply.success)
        co_return Outcome::fromFailedResponse(reply);
    // The processing message gets the number of images in the slice, not the number of rows or
    // results.
    auto creating = _createProcessesFromResults(reply, slice, *rows, route.serviceKey, messageFor(route, n));
    const CreatedProcesses created = co_await creating;
    // May list fewer images than the slice: results that failed or could not be matched add
    // nothing.
    Outcome outcome;
    outcome.uuids = created.uuids;
    outcome.processIds = created.processIds;
    co_return outcome;
}

QCoro::Task<AddonLocalQueueSubmitService::CreatedProcesses>
AddonLocalQueueSubmitService::_createProcessesFromResults(AddonBatchSubmitResponse reply, QList<ImageModelPtr> slice,
                                                          QList<QJsonObject> rows, QString serviceKey,
                                                          QString processMessage)
{
    // A reply without a results list is treated as an empty one and creates no process.
    CreatedProcesses created;
    const QList<AddonBatchResultItem> results = reply.results.value_or(QList<AddonBatchResultItem>{});
    // The settings record of each process names the add-on in the current
    // language.
    const QString language = AddonOutputHistoryInferer::defaultLanguage();
    // Tries the localized name of the add-on open in the workspace, then its plain name, then the
    // fixed word "Addon", so the history record always has a name.
    QString addonName;
    if (AddonDetailController* workspace = AddonDetailController::existingIn(m_container))
        if (const std::optional<AddonModel>& addon = workspace->currentAddon.value()) {
            addonName = addon->getLocalizedName(language).trimmed();
            if (addonName.isEmpty())
                addonName = addon->name.trimmed();
        }
    if (addonName.isEmpty())
        addonName = QStringLiteral("Addon");
    for (qsizetype position = 0; position < results.size(); ++position) {
        const AddonBatchResultItem& item = results.at(position);
        const QString processId = item.processId.value_or(QString()).trimmed();
        // Both are needed: a result reported as successful but without a process id leaves nothing
        // to track.
        if (!item.success || processId.isEmpty())
            continue;
        const QString fileId = item.fileId.value_or(QString()).trimmed();
        ImageModelPtr image;
        // The image is sought in order of certainty: by file id, then by the index in the reply,
        // then as the only image sent. A result with no file id and index 1 in a slice of three
        // belongs to the second image.
        if (!fileId.isEmpty()) {
            for (const ImageModelPtr& candidate : slice)
                if (candidate->fileId.value_or(QString()).trimmed() == fileId) {
                    image = candidate;
                    break;
                }
        }
        // The index comes from the reply, so it is checked against the slice before use.
        if (!image && item.index >= 0 && item.index < slice.size())
            image = slice.at(qsizetype(item.index));
        if (!image && slice.size() == 1) {
            // One image went out, so a started process can only be its own.
            image = slice.first();
            log(QString::fromUtf8("%1 queue: kết quả không khớp file_id/index, gán cho ảnh duy nhất (file_id=%2, "
                                  "index=%3)")
                    .arg(serviceKey, fileId)
                    .arg(item.index));
        }
        // Guessing here would attach the process to the wrong image, so the result is logged and
        // the loop goes on to the next one.
        if (!image) {
            log(QString::fromUtf8("%1 queue: không map được ảnh (file_id=%2, index=%3)")
                    .arg(serviceKey, fileId)
                    .arg(item.index));
            continue;
        }
        const QString uuid = image->uuid.trimmed();
        // The uuid is the process's only link to its image, so a result whose image has none is
        // skipped.
        if (uuid.isEmpty()) {
            log(QString::fromUtf8("%1 queue: thiếu uuid (file_id=%2, index=%3)")
                    .arg(serviceKey, fileId)
                    .arg(item.index));
            continue;
        }
        // Looked up only once a result is ready to be registered, so a reply with no usable result
        // does not need a tracker. The exception ends in submitSlice, which turns it into a
        // refused outcome.
        AddonProcessManagementController* processes = tracker();
        if (!processes)
            throw ServiceError(QStringLiteral("AddonProcessManagementController is not registered"));
        AddonProcessManagementController::NewProcess process;
        if (item.estimatedSeconds)
            process.estimatedSeconds = int(*item.estimatedSeconds);
        process.processId = processId;
        process.progress = 0.0;
        process.serviceName = serviceKey;
        process.status = QStringLiteral("pending");
        process.statusText = processMessage;
        process.imageUuids = QStringList{uuid};
        if (item.estimatedTime)
            process.estimationTime = ZHelperFunctions::parseEstimatedTime(*item.estimatedTime);
        // Uses the reply's index if it lies within the rows, otherwise the result's own position:
        // an index of -1 on the third result selects rows.at(2). If that is out of range too, the
        // process is created without an output history.
        const qsizetype rowIndex = item.index >= 0 && item.index < rows.size() ? qsizetype(item.index) : position;
        if (rowIndex < rows.size())
            process.outputHistory = std::make_shared<const AddonOutputHistory>(
                AddonOutputHistoryInferer::inferFromPayload(AddonDetailController::existingIn(m_container), serviceKey,
                                                            addonName, language, rows.at(rowIndex)));
        auto registering = processes->createProcess(process);
        // Processes are registered one at a time in reply order, and the ids are recorded only
        // after registration has finished.
        co_await registering;
        created.uuids.insert(uuid);
        created.processIds.insert(processId);
    }

    // The summary's count is preferred. Without it the unsuccessful results are counted, so three
    // results with one failure give 1.
    qint64 errors = 0;
    if (reply.summary && reply.summary->failedCount) {
        errors = *reply.summary->failedCount;
    } else {
        for (const AddonBatchResultItem& item : results)
            errors += item.success ? 0 : 1;
    }
    // Reports partial failures of a reply that succeeded as a whole. The processes already created
    // are still returned.
    if (errors > 0)
        AddonErrorHandler::handleBatchSubmitError(reply);
    co_return created;
}

AddonRepository& AddonLocalQueueSubmitService::addons() const
{
    // A repository given in the options takes the place of the container's. The options hold a
    // pointer, so it must live as long as this service uses it.
    return m_options.addons ? *m_options.addons : m_container.find<AddonRepository>();
}

AddonProcessManagementController* AddonLocalQueueSubmitService::tracker() const
{
    // When the options supply a function its answer is final: a null from it is returned as it is,
    // without turning to the container.
    if (m_options.tracker)
        return m_options.tracker();
    return m_container.findOrNull<AddonProcessManagementController>();
}

void AddonLocalQueueSubmitService::log(const QString& line) const
{
    // A supplied sink replaces the logging category rather than adding to it. noquote keeps Qt
    // from putting quotation marks around the line.
    if (m_options.log)
        m_options.log(line);
    else
        qCDebug(lcQueueSubmit).noquote() << line;
}

} // namespace zarvi
