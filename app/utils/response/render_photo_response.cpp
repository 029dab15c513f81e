#include "utils/response/render_photo_response.h"

#include "utils/helpers/checked_integer.h"
#include "utils/response/json_reader.h"

#include <QUrl>

namespace zarvi {

namespace {

std::optional<QString> trimmedOrNone(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<double> optNumber(const QJsonObject& json, const QString& key)
{
    if (!json::present(json, key))
        return std::nullopt;
    const QJsonValue value = json.value(key);
    if (!value.isDouble())
        json::typeError(key, "a number", value);
    return value.toDouble();
}

QJsonValue orNull(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

RenderPhotoData RenderPhotoData::fromJson(const QJsonObject& json)
{
    using namespace json;
    RenderPhotoData d;
    d.prompt = optString(json, QStringLiteral("prompt"));
    d.imageUrl = optString(json, QStringLiteral("image_url"));
    d.referenceUrl = optString(json, QStringLiteral("reference_image_url"));
    d.templateOrder = optInt(json, QStringLiteral("template_id"));
    d.colorize = optBool(json, QStringLiteral("is_colorize"));
    d.advancedRestore = optBool(json, QStringLiteral("restore_advance"));
    d.scale = optInt(json, QStringLiteral("scale"));
    d.keepFace = optBool(json, QStringLiteral("is_keep_face"));
    d.lightPlacement = optString(json, QStringLiteral("light_position"));
    d.asian = optBool(json, QStringLiteral("asian"));
    d.redrawHair = optBool(json, QStringLiteral("draw_hair"));
    d.redrawClothing = optBool(json, QStringLiteral("draw_clothing"));
    d.backgroundBoost = optBool(json, QStringLiteral("enhance_background"));
    d.matchFaceDetails = optBool(json, QStringLiteral("follow_face_details"));
    d.signature = optBool(json, QStringLiteral("signature"));
    return d;
}

QJsonObject RenderPhotoData::toJson() const
{
    using json::orNull;
    return {{QStringLiteral("prompt"), orNull(prompt)},
            {QStringLiteral("image_url"), orNull(imageUrl)},
            {QStringLiteral("reference_image_url"), orNull(referenceUrl)},
            {QStringLiteral("template_id"), orNull(templateOrder)},
            {QStringLiteral("is_colorize"), orNull(colorize)},
            {QStringLiteral("restore_advance"), orNull(advancedRestore)},
            {QStringLiteral("scale"), orNull(scale)},
            {QStringLiteral("is_keep_face"), orNull(keepFace)},
            {QStringLiteral("light_position"), orNull(lightPlacement)},
            {QStringLiteral("asian"), orNull(asian)},
            {QStringLiteral("draw_hair"), orNull(redrawHair)},
            {QStringLiteral("draw_clothing"), orNull(redrawClothing)},
            {QStringLiteral("enhance_background"), orNull(backgroundBoost)},
            {QStringLiteral("follow_face_details"), orNull(matchFaceDetails)},
            {QStringLiteral("signature"), orNull(signature)}};
}

RenderPhotoPagination RenderPhotoPagination::fromJson(const QJsonObject& json)
{
    return {json::optInt(json, QStringLiteral("page")), json::optInt(json, QStringLiteral("limit")),
            json::optInt(json, QStringLiteral("total")), json::optInt(json, QStringLiteral("total_pages"))};
}

QJsonObject RenderPhotoPagination::toJson() const
{
    return {{QStringLiteral("page"), json::orNull(page)},
            {QStringLiteral("limit"), json::orNull(limit)},
            {QStringLiteral("total"), json::orNull(total)},
            {QStringLiteral("total_pages"), json::orNull(pageTotal)}};
}

RenderPhotoItem RenderPhotoItem::fromJson(const QJsonObject& json)
{
    using namespace json;
    RenderPhotoItem item;
    item.id = requiredString(json, QStringLiteral("id"));
    item.processId = requiredString(json, QStringLiteral("image_process_id"));
    if (const auto data = optObject(json, QStringLiteral("photo_data")))
        item.requestData = RenderPhotoData::fromJson(*data);
    item.status = requiredString(json, QStringLiteral("status"));
    item.userId = requiredString(json, QStringLiteral("user_id"));
    item.serviceName = requiredString(json, QStringLiteral("service_name"));
    item.beforeImageUrl = optString(json, QStringLiteral("image_original_url"));
    item.createdAt = optString(json, QStringLiteral("created_at"));
    item.updatedAt = optString(json, QStringLiteral("updated_at"));
    item.renderTime = optNumber(json, QStringLiteral("process_time"));
    item.sourceImageId = optString(json, QStringLiteral("image_origin_id"));
    return item;
}

QJsonObject RenderPhotoItem::toJson() const
{
    using json::orNull;
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("image_process_id"), processId},
        {QStringLiteral("photo_data"), requestData ? QJsonValue(requestData->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("status"), status},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("service_name"), serviceName},
        {QStringLiteral("image_original_url"), orNull(beforeImageUrl)},
        {QStringLiteral("created_at"), orNull(createdAt)},
        {QStringLiteral("updated_at"), orNull(updatedAt)},
        {QStringLiteral("process_time"), zarvi::orNull(renderTime)},
        {QStringLiteral("image_origin_id"), orNull(sourceImageId)}};
}

RenderPhotoResponse RenderPhotoResponse::fromJson(const QJsonObject& json)
{
    RenderPhotoResponse response;
    response.success = json::requiredBool(json, QStringLiteral("success"));
    if (const auto data = json::optArray(json, QStringLiteral("data"))) {
        QList<RenderPhotoItem> items;
        for (const QJsonValue& element : *data)
            items.append(RenderPhotoItem::fromJson(json::objectElement(element, QStringLiteral("data"))));
        response.data = items;
    }
    if (const auto pagination = json::optObject(json, QStringLiteral("pagination")))
        response.pagination = RenderPhotoPagination::fromJson(*pagination);
    return response;
}

QJsonObject RenderPhotoResponse::toJson() const
{
    QJsonValue items(QJsonValue::Null);
    if (data) {
        QJsonArray list;
        for (const RenderPhotoItem& item : *data)
            list.append(item.toJson());
        items = list;
    }
    return {
        {QStringLiteral("success"), success},
        {QStringLiteral("data"), items},
        {QStringLiteral("pagination"), pagination ? QJsonValue(pagination->toJson()) : QJsonValue(QJsonValue::Null)}};
}

std::optional<QJsonObject> RenderPhotoModel::flatten(const std::optional<QJsonObject>& raw)
{
    if (!raw)
        return std::nullopt;
    QJsonObject settings;
    const QJsonValue photoData = raw->value(QStringLiteral("photo_data"));
    if (photoData.isObject())
        settings = photoData.toObject();
    for (auto it = raw->begin(); it != raw->end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isNull() || value.isUndefined() || value.isObject() || value.isArray())
            continue;
        settings.insert(it.key(), value);
    }
    if (settings.isEmpty())
        return std::nullopt;
    return settings;
}

std::optional<bool> RenderPhotoModel::lenientBool(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0.0;
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
    }
    return std::nullopt;
}

QString RenderPhotoModel::fileNameOf(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return {};
    QString segment;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString path = url.isValid() ? url.path(QUrl::FullyEncoded) : QString();
    QStringList segments = path.split(QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        segments.removeFirst();
    if (url.isValid() && !path.isEmpty() && !segments.isEmpty())
        segment = segments.last();
    else
        segment = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    if (segment.isEmpty())
        return {};
    return QUrl::fromPercentEncoding(segment.toUtf8());
}

RenderPhotoModel RenderPhotoModel::fromItem(const RenderPhotoItem& item, const std::optional<QJsonObject>& raw)
{
    const std::optional<QJsonObject> settings = flatten(raw);
    const std::optional<RenderPhotoData>& data = item.requestData;
    const auto setting = [&settings](const char* key) -> QJsonValue {
        if (!settings)
            return QJsonValue(QJsonValue::Undefined);
        return settings->value(QLatin1String(key));
    };
    const auto lenient = [&setting](const char* key) { return lenientBool(setting(key)); };
    const auto fromData = [&data](std::optional<bool> RenderPhotoData::*member, std::optional<bool> fallback) {
        if (data && (*data).*member)
            return (*data).*member;
        return fallback;
    };

    RenderPhotoModel model;
    const std::optional<QString> before = trimmedOrNone(item.beforeImageUrl);
    const std::optional<QString> result = trimmedOrNone(data ? data->imageUrl : std::nullopt);
    model.imageUrl = result.value_or(before.value_or(QString()));
    model.beforeImageUrl = before;
    model.fileName = fileNameOf(model.imageUrl);
    model.uuid = item.id;
    model.status = item.status;
    model.serviceName = item.serviceName;
    model.createdAt = item.createdAt;
    model.updatedAt = item.updatedAt;
    model.processId = item.processId;
    model.id = item.id;
    model.processTime = item.renderTime;
    model.originId = item.sourceImageId;
    model.settings = settings;
    model.prompt = data ? data->prompt : std::nullopt;

    std::optional<QString> reference = trimmedOrNone(data ? data->referenceUrl : std::nullopt);
    if (!reference) {
        const QJsonValue fromSettings = setting("reference_image_url");
        if (!fromSettings.isUndefined() && !fromSettings.isNull())
            reference = trimmedOrNone(json::textForm(fromSettings));
    }
    model.referenceImageUrl = reference;
    model.templateId = data ? data->templateOrder : std::nullopt;
    model.lightPosition = data ? data->lightPlacement : std::nullopt;

    const QJsonValue amount = setting("amount");
    if (!amount.isUndefined() && !amount.isNull())
        model.amount = amount.isString() ? amount.toString() : json::textForm(amount);

    const QJsonValue level = setting("level");
    const std::optional<qint64> wholeLevel = level.isDouble() ? exactInt64(level.toDouble()) : std::nullopt;
    if (wholeLevel) {
        model.level = wholeLevel;
    } else if (!level.isUndefined() && !level.isNull()) {
        bool parsed = false;
        const qint64 number = json::textForm(level).trimmed().toLongLong(&parsed);
        if (parsed)
            model.level = number;
    }

    model.asian = fromData(&RenderPhotoData::asian, lenient("asian"));
    model.drawHair = fromData(&RenderPhotoData::redrawHair, lenient("draw_hair"));
    model.drawClothing = fromData(&RenderPhotoData::redrawClothing, lenient("draw_clothing"));
    model.enhanceBackground = fromData(&RenderPhotoData::backgroundBoost, lenient("enhance_background"));
    model.followFaceDetails = fromData(&RenderPhotoData::matchFaceDetails, lenient("follow_face_details"));
    model.signature = fromData(&RenderPhotoData::signature, lenient("signature"));
    model.keepGlasses = lenient("keep_glasses");
    model.keepBlemishes = lenient("keep_blemishes");
    model.keepClothes = lenient("keep_clothes");
    const QJsonValue age = setting("age");
    if (!age.isUndefined() && !age.isNull())
        model.age = age;
    model.smoothSkin = lenient("smooth_skin");
    const std::optional<bool> lightening = lenient("skin_lightening");
    model.skinLightening = lightening ? lightening : lenient("skin_lighting");
    model.whitePinkSkin = lenient("white_pink_skin");
    model.facialDetail = lenient("facial_detail");
    model.skinTone = lenient("skin_tone");
    model.noRunray = lenient("no_runray");
    return model;
}

} // namespace zarvi
