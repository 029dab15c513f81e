/*
 * Turns the service's JSON replies to batch submits and exports into structs and back, and works
 * out from a batch reply which error text to show and whether the concurrency limit was hit. Both
 * readers share the item and summary types, but the batch reader converts or skips many odd values
 * where the export reader is strict. Both fold a lone process_id into the id list, so callers need
 * to look in one place only. The limit check goes through the raw errors first and then through
 * the combined message.
 */
#include "utils/response/addon_batch_submit_response.h"

#include "utils/network/network_hooks.h"
#include "utils/response/json_reader.h"

#include <QJsonArray>

namespace zarvi {

namespace {

// Keeps an absent member apart from an empty text, and takes ids sent as numbers as well as texts
// because no string check is made.
std::optional<QString> textFormIfPresent(const QJsonObject& json, const QString& key)
{
    if (!json::present(json, key))
        return std::nullopt;
    return json::textForm(json.value(key));
}

QJsonValue listOrNull(const std::optional<QStringList>& list)
{
    // Both arms are spelled as QJsonValue because the conditional needs one common type. An empty
    // list gives [] and an absent one null, so the two stay distinct.
    return list ? QJsonValue(QJsonArray::fromStringList(*list)) : QJsonValue(QJsonValue::Null);
}

QJsonValue itemsOrNull(const std::optional<QList<AddonBatchResultItem>>& items)
{
    if (!items)
        return QJsonValue(QJsonValue::Null);
    QJsonArray array;
    for (const AddonBatchResultItem& item : *items)
        array.append(item.toJson());
    return array;
}

const QStringList& concurrentPhrases()
{
    // Keep entries in lower case: hasPhrase lowers the text but not the phrases, so a capital
    // letter here would never match.
    static const QStringList phrases{QStringLiteral("giới hạn đang xử lý"), QStringLiteral("quá nhiều ảnh cùng lúc"),
                                     QStringLiteral("hết slot")};
    return phrases;
}

bool hasPhrase(const QString& text)
{
    const QString lower = text.toLower();
    for (const QString& phrase : concurrentPhrases())
        if (lower.contains(phrase))
            return true;
    return false;
}

bool hasLimitKey(const QString& key)
{
    const QString lower = key.toLower();
    return lower.contains(QLatin1String("concurrent_limit")) || lower.contains(QLatin1String("max_concurrent"));
}

} // namespace

AddonBatchResultItem AddonBatchResultItem::fromJson(const QJsonObject& json)
{
    AddonBatchResultItem item;
    // An index that can't be read becomes 0, so 0 doesn't prove that the item came first.
    item.index = json::lenientInt(json.value(QStringLiteral("index"))).value_or(0);
    item.fileId = textFormIfPresent(json, QStringLiteral("file_id"));
    item.processId = json::optString(json, QStringLiteral("process_id"));
    // Only a JSON true counts; a missing member, 1 or the text "true" reads as failure.
    item.success = json.value(QStringLiteral("success")) == QJsonValue(true);
    item.estimatedSeconds = json::lenientInt(json.value(QStringLiteral("estimate_seconds")));
    item.estimatedTime = json::firstPresent(json, {QStringLiteral("estimated_time"), QStringLiteral("estimatedTime")});
    const QJsonValue error = json.value(QStringLiteral("error"));
    // The text "m" fills only error, {"message": "m", "i18nKey": "k"} fills both fields, and a
    // value of another type leaves both empty.
    if (error.isString()) {
        item.error = error.toString();
    } else if (error.isObject()) {
        item.error = textFormIfPresent(error.toObject(), QStringLiteral("message"));
        item.i18nKey = textFormIfPresent(error.toObject(), QStringLiteral("i18nKey"));
    }
    item.exportItemId = textFormIfPresent(json, QStringLiteral("export_process_item_id"));
    return item;
}

QJsonObject AddonBatchResultItem::toJson() const
{
    return {{QStringLiteral("index"), index},
            {QStringLiteral("file_id"), json::orNull(fileId)},
            {QStringLiteral("process_id"), json::orNull(processId)},
            {QStringLiteral("success"), success},
            {QStringLiteral("estimate_seconds"), json::orNull(estimatedSeconds)},
            {QStringLiteral("error"), json::orNull(error)},
            {QStringLiteral("i18nKey"), json::orNull(i18nKey)},
            {QStringLiteral("export_process_item_id"), json::orNull(exportItemId)}};
}

AddonBatchSummary AddonBatchSummary::fromJson(const QJsonObject& json)
{
    // Values are matched to fields by position and all three have the same type, so reordering the
    // struct would swap the counts without a compile error.
    return {json::lenientInt(json.value(QStringLiteral("total"))),
            json::lenientInt(json.value(QStringLiteral("success_count"))),
            json::lenientInt(json.value(QStringLiteral("error_count")))};
}

QJsonObject AddonBatchSummary::toJson() const
{
    return {{QStringLiteral("total"), json::orNull(total)},
            {QStringLiteral("success_count"), json::orNull(succeededCount)},
            {QStringLiteral("error_count"), json::orNull(failedCount)}};
}

AddonBatchSubmitResponse AddonBatchSubmitResponse::fromJson(const QJsonObject& json)
{
    AddonBatchSubmitResponse response;
    response.success = json.value(QStringLiteral("success")) == QJsonValue(true);
    response.message = json::optString(json, QStringLiteral("message"));
    if (json.value(QStringLiteral("error")).isObject())
        response.error = ErrorResponse::fromJson(json.value(QStringLiteral("error")).toObject());
    response.alertMessage = json::optString(json, QStringLiteral("message_alert"));
    if (json.value(QStringLiteral("process_ids")).isArray()) {
        QStringList ids;
        // Null entries are dropped and the others turned to text, so [12, null, "a"] gives two
        // ids.
        for (const QJsonValue& id : json.value(QStringLiteral("process_ids")).toArray())
            if (!id.isNull() && !id.isUndefined())
                ids.append(json::textForm(id));
        response.processIds = ids;
    }
    // The single id counts only when the list gave nothing: process_ids [] with process_id " 7 "
    // gives ["7"]. A blank id leaves the list as it was, absent or empty.
    if ((!response.processIds || response.processIds->isEmpty()) && json::present(json, QStringLiteral("process_id"))) {
        const QString id = json::textForm(json.value(QStringLiteral("process_id"))).trimmed();
        if (!id.isEmpty())
            response.processIds = QStringList{id};
    }
    if (json.value(QStringLiteral("results")).isArray()) {
        QList<AddonBatchResultItem> items;
        // Elements that are no objects are skipped, so a position in this list can differ from the
        // position in the reply.
        for (const QJsonValue& element : json.value(QStringLiteral("results")).toArray())
            if (element.isObject())
                items.append(AddonBatchResultItem::fromJson(element.toObject()));
        response.results = items;
    }
    if (json.value(QStringLiteral("summary")).isObject())
        response.summary = AddonBatchSummary::fromJson(json.value(QStringLiteral("summary")).toObject());
    response.submitBatchId = textFormIfPresent(json, QStringLiteral("batch_id"));
    return response;
}

QJsonObject AddonBatchSubmitResponse::toJson() const
{
    return {{QStringLiteral("success"), success},
            {QStringLiteral("message"), json::orNull(message)},
            {QStringLiteral("error"), error ? QJsonValue(error->toJson()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("message_alert"), json::orNull(alertMessage)},
            {QStringLiteral("process_ids"), listOrNull(processIds)},
            {QStringLiteral("results"), itemsOrNull(results)},
            {QStringLiteral("summary"), summary ? QJsonValue(summary->toJson()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("batch_id"), json::orNull(submitBatchId)}};
}

// Tries three sources in turn: the distinct item texts, one per line; the error object, translated
// if possible; then the message. Once there is an error object, the message is no longer
// considered.
QString AddonBatchSubmitResponse::getCombinedErrorMessage() const
{
    QStringList collected;
    if (results) {
        for (const AddonBatchResultItem& item : *results) {
            std::optional<QString> text;
            // A translated key wins over the item's own error text, which serves when the key or
            // its translation is missing or empty. The item's success flag plays no part.
            if (item.i18nKey && !item.i18nKey->isEmpty())
                text = Network::translate(*item.i18nKey);
            if (!text || text->isEmpty())
                text = item.error;
            if (!text || text->trimmed().isEmpty())
                continue;
            const QString trimmed = text->trimmed();
            // Compared after trimming, so ten images refused for the same reason give a single
            // line.
            if (!collected.contains(trimmed))
                collected.append(trimmed);
        }
    }
    if (!collected.isEmpty())
        return collected.join(QLatin1Char('\n'));
    if (!error)
        return message ? message->trimmed() : QString();
    const std::optional<QString> translated = Network::translate(error->i18nKey, error->data.value_or(QJsonObject{}));
    if (translated && !translated->isEmpty())
        return *translated;
    return error->message;
}

bool AddonBatchSubmitResponse::isConcurrentLimitReached() const
{
    // An error without a code compares unequal to the limit code, so it needs no check of its own.
    if (error && error->code == kConcurrentLimitCode)
        return true;
    if (error && hasLimitKey(error->i18nKey))
        return true;
    if (results) {
        for (const AddonBatchResultItem& item : *results) {
            if (item.i18nKey && hasLimitKey(*item.i18nKey))
                return true;
            if (item.error && hasPhrase(*item.error))
                return true;
        }
    }
    // Catches translated item and error texts, which the loop above doesn't see because it tests
    // the raw keys and errors.
    if (hasPhrase(getCombinedErrorMessage()))
        return true;
    // The combined text leaves the message out when an item or the error object supplied it, so
    // the message is tested separately.
    return message && hasPhrase(*message);
}

ExportFilesResponse ExportFilesResponse::fromJson(const QJsonObject& original)
{
    // Folding the single id changes the object, hence the copy. With process_ids null and
    // process_id "7" it then holds ["7"], and the code below has one form to read.
    QJsonObject json = original;
    const QJsonValue ids = json.value(QStringLiteral("process_ids"));
    const bool hasIds = ids.isArray() && !ids.toArray().isEmpty();
    if (!hasIds && json::present(json, QStringLiteral("process_id"))) {
        const QString id = json::textForm(json.value(QStringLiteral("process_id"))).trimmed();
        if (!id.isEmpty())
            json.insert(QStringLiteral("process_ids"), QJsonArray{id});
    }
    ExportFilesResponse response;
    response.success = json::requiredBool(json, QStringLiteral("success"));
    response.message = json::optString(json, QStringLiteral("message"));
    response.alertMessage = json::optString(json, QStringLiteral("message_alert"));
    if (const auto list = json::optArray(json, QStringLiteral("process_ids"))) {
        QStringList processIds;
        for (const QJsonValue& id : *list) {
            // A number is a type error here, though the batch reader would turn it into text. The
            // id folded in above passes because it was made a text first.
            if (!id.isString())
                json::typeError(QStringLiteral("process_ids[]"), "a text", id);
            processIds.append(id.toString());
        }
        response.processIds = processIds;
    }
    if (const auto list = json::optArray(json, QStringLiteral("results"))) {
        QList<AddonBatchResultItem> items;
        for (const QJsonValue& element : *list)
            items.append(AddonBatchResultItem::fromJson(json::objectElement(element, QStringLiteral("results[]"))));
        response.results = items;
    }
    if (const auto summary = json::optObject(json, QStringLiteral("summary")))
        response.summary = AddonBatchSummary::fromJson(*summary);
    response.submitBatchId = json::optString(json, QStringLiteral("batch_id"));
    return response;
}

QJsonObject ExportFilesResponse::toJson() const
{
    return {{QStringLiteral("success"), success},
            {QStringLiteral("message"), json::orNull(message)},
            {QStringLiteral("message_alert"), json::orNull(alertMessage)},
            {QStringLiteral("process_ids"), listOrNull(processIds)},
            {QStringLiteral("results"), itemsOrNull(results)},
            {QStringLiteral("summary"), summary ? QJsonValue(summary->toJson()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("batch_id"), json::orNull(submitBatchId)}};
}

} // namespace zarvi
