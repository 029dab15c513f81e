/*
 * Turns the JSON of add-ons and their templates into models, writes the models back out as JSON,
 * and picks the texts to show for a language. Reading an add-on reads its templates through the
 * template reader, so an error raised for one template ends the whole add-on's read. The localized
 * getters work later on what reading stored: they first reduce the language code to "vi" or "en",
 * then look in the name or description maps before using a fallback. The helpers at the top keep
 * no state.
 */
#include "data/models/addon_model.h"

#include "utils/response/json_reader.h"

#include <QJsonDocument>

namespace zarvi {

namespace {

// The match is exact and case-sensitive, so "VI" and "vi-VN" both give "en", as does an empty
// code.
QString supportedLanguage(const QString& code)
{
    return code == QLatin1String("vi") ? QStringLiteral("vi") : QStringLiteral("en");
}

// The first present key; an empty text there does not fall back.
std::optional<QString> optionalText(const QJsonObject& json, std::initializer_list<QString> keys)
{
    const auto value = json::firstPresent(json, keys);
    // A value of another kind, such as a number, counts as no text here rather than as an error.
    if (!value || !value->isString())
        return std::nullopt;
    const QString trimmed = value->toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Drops null and blank elements and keeps the order and duplicates of the rest. A list with
// nothing left becomes no value, so a set result holds at least one version.
std::optional<QStringList> versionsFromList(const QJsonArray& list)
{
    QStringList versions;
    for (const QJsonValue& element : list) {
        const QString text = element.isNull() ? QString() : json::textForm(element).trimmed();
        if (!text.isEmpty())
            versions.append(text);
    }
    if (versions.isEmpty())
        return std::nullopt;
    return versions;
}

// Accepts either form a name can take, a map by language or a plain text, and never returns a
// blank one.
std::optional<QString> nameFrom(const QJsonValue& value, const QString& language)
{
    if (value.isObject()) {
        const QJsonObject names = value.toObject();
        // The requested language comes first, then the fixed pair; trying the same key twice is
        // harmless. With "vi" requested, {"vi": " ", "en": "Hat"} skips the blank entry and gives
        // "Hat". A map holding only other languages gives nothing, which lets the caller go on to
        // its next source.
        for (const QString& key : {language, QStringLiteral("vi"), QStringLiteral("en")}) {
            if (!json::present(names, key))
                continue;
            const QString text = json::textForm(names.value(key)).trimmed();
            if (!text.isEmpty())
                return text;
        }
        return std::nullopt;
    }
    if (value.isString() && !value.toString().trimmed().isEmpty())
        return value.toString().trimmed();
    return std::nullopt;
}

} // namespace

AddonTemplateModel AddonTemplateModel::fromJson(const QJsonObject& json)
{
    AddonTemplateModel model;
    model.id = json::stringOr(json, QStringLiteral("id"));
    model.order = json::intOr(json, QStringLiteral("order"), 0);
    model.prompt = json::optString(json, QStringLiteral("prompt"));
    model.imageUrl = json::optString(json, QStringLiteral("image_url"));
    model.isEnabled = json::boolOr(json, QStringLiteral("isEnabled"), true);
    // Kept undecoded because it may be a map or a plain text; nameFrom tells them apart when a
    // name is asked for.
    if (json::present(json, QStringLiteral("localized_name")))
        model.namesByLanguage = json.value(QStringLiteral("localized_name"));
    model.fields = json::optObject(json, QStringLiteral("fields"));
    return model;
}

QJsonObject AddonTemplateModel::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("order"), order},
            {QStringLiteral("prompt"), json::orNull(prompt)},
            {QStringLiteral("image_url"), json::orNull(imageUrl)},
            {QStringLiteral("isEnabled"), isEnabled},
            {QStringLiteral("localized_name"), json::orNull(namesByLanguage)},
            {QStringLiteral("fields"), json::orNull(fields)}};
}

QString AddonTemplateModel::getLocalizedName(const QString& languageCode) const
{
    const QString language = supportedLanguage(languageCode);
    if (namesByLanguage)
        if (const auto name = nameFrom(*namesByLanguage, language))
            return *name;
    if (fields) {
        // Only the first present key is tried. If its value gives no usable name, the later keys
        // are not consulted and the result is empty.
        const auto inFields = json::firstPresent(*fields, {QStringLiteral("localized_name"), QStringLiteral("name"),
                                                           QStringLiteral("label"), QStringLiteral("title")});
        if (inFields)
            if (const auto name = nameFrom(*inFields, language))
                return *name;
    }
    return {};
}

QStringList AddonTemplateModel::categories() const
{
    QStringList list;
    // Missing fields, a missing category and a category that is not an array all give an empty
    // list; a single text is not wrapped into one.
    if (!fields || !fields->value(QStringLiteral("category")).isArray())
        return list;
    for (const QJsonValue& element : fields->value(QStringLiteral("category")).toArray())
        list.append(json::textForm(element));
    return list;
}

// Each form is tried in turn, and booleans, objects and null give no value. Without a value the
// add-on's supportedAppVersions stays unset.
std::optional<QStringList> AddonModel::readVersions(const QJsonValue& raw)
{
    if (raw.isArray())
        return versionsFromList(raw.toArray());
    // A JSON number keeps no trailing zeros, so 2.10 arrives here as the same value as 2.1.
    if (raw.isDouble())
        return QStringList{json::textForm(raw)};
    if (!raw.isString())
        return std::nullopt;
    const QString text = raw.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // This must come before the comma rule: the text "[]" parses to an empty array and gives no
    // value, whereas the rule below would take it as a version named "[]". A bracketed text that
    // does not parse as an array goes on to the comma rule.
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isArray())
            return versionsFromList(document.array());
    }
    if (!text.contains(QLatin1Char(',')))
        return QStringList{text};
    QStringList versions;
    // "1.2, ,1.3" gives 1.2 and 1.3, because blank pieces are dropped; a lone "," leaves nothing
    // and gives no value.
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            versions.append(trimmed);
    }
    if (versions.isEmpty())
        return std::nullopt;
    return versions;
}

AddonModel AddonModel::fromJson(const QJsonObject& json)
{
    AddonModel model;
    model.id = json::optString(json, QStringLiteral("id"));
    model.imageUrl = optionalText(json, {QStringLiteral("addon_url"), QStringLiteral("image_url")});
    model.beforePreviewUrl =
        optionalText(json, {QStringLiteral("addon_before_url"), QStringLiteral("preview_before_url")});
    model.afterPreviewUrl =
        optionalText(json, {QStringLiteral("addon_after_url"), QStringLiteral("preview_after_url")});
    model.name = json::stringOr(json, QStringLiteral("name"));
    model.namesByLanguage = json::optObject(json, QStringLiteral("localized_name"));
    model.key = json::present(json, QStringLiteral("key")) ? json::textForm(json.value(QStringLiteral("key"))).trimmed()
                                                           : QString();
    model.description = json::stringOr(json, QStringLiteral("description"));
    model.descriptionsByLanguage = json::optObject(json, QStringLiteral("localized_description"));
    // Config and metadata have to be read before the version lookup below, which searches both.
    model.config = json::optObject(json, QStringLiteral("config"));
    model.metadata = json::optObject(json, QStringLiteral("metadata"));

    // The sources go from specific to general: the top-level spellings, config, metadata, and last
    // the plain "version". The first value found is final even if readVersions gets nothing from
    // it: with "supported_app_versions" as "," and "version" as "2.0", no versions are set.
    std::optional<QJsonValue> versions =
        json::firstPresent(json, {QStringLiteral("supported_app_versions"), QStringLiteral("supportedAppVersions"),
                                  QStringLiteral("supported_app_version"), QStringLiteral("supportedAppVersion"),
                                  QStringLiteral("supported_versions"), QStringLiteral("supportedVersions"),
                                  QStringLiteral("supported_version")});
    if (!versions && model.config)
        versions = json::firstPresent(*model.config, {QStringLiteral("supported_app_versions")});
    if (!versions && model.metadata)
        versions = json::firstPresent(*model.metadata, {QStringLiteral("supported_app_versions")});
    if (!versions)
        versions = json::firstPresent(json, {QStringLiteral("version")});
    if (versions)
        model.supportedAppVersions = readVersions(*versions);

    model.isPopularAddon = json::boolOr(json, QStringLiteral("is_popular"), false);
    // The icon path is set only for popular add-ons, so it stays unset for the others.
    if (model.isPopularAddon)
        model.popularIconPath = kPopularIconPath;
    model.enabled = json::boolOr(json, QStringLiteral("enabled"), true);
    // An absent list leaves templates unset, which differs from an empty list; toJson keeps the
    // two apart as null and [].
    if (const auto list = json::optArray(json, QStringLiteral("templates"))) {
        QList<AddonTemplateModel> templates;
        for (const QJsonValue& element : *list)
            templates.append(AddonTemplateModel::fromJson(json::objectElement(element, QStringLiteral("templates[]"))));
        model.templates = templates;
    }
    model.templateFilterSchema = json::optArray(json, QStringLiteral("template_field_schema"));
    return model;
}

QJsonObject AddonModel::toJson() const
{
    // Starts as null so that only a set list, even an empty one, is written as an array.
    QJsonValue templateList(QJsonValue::Null);
    if (templates) {
        QJsonArray array;
        for (const AddonTemplateModel& model : *templates)
            array.append(model.toJson());
        templateList = array;
    }
    return {{QStringLiteral("id"), json::orNull(id)},
            {QStringLiteral("imageUrl"), json::orNull(imageUrl)},
            {QStringLiteral("preview_before_url"), json::orNull(beforePreviewUrl)},
            {QStringLiteral("preview_after_url"), json::orNull(afterPreviewUrl)},
            {QStringLiteral("name"), name},
            {QStringLiteral("localized_name"), json::orNull(namesByLanguage)},
            {QStringLiteral("key"), key},
            {QStringLiteral("description"), description},
            {QStringLiteral("localized_description"), json::orNull(descriptionsByLanguage)},
            {QStringLiteral("supported_app_versions"),
             supportedAppVersions ? QJsonValue(QJsonArray::fromStringList(*supportedAppVersions))
                                  : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("tag"), QJsonValue(QJsonValue::Null)},
            {QStringLiteral("tag_icon"), json::orNull(popularIconPath)},
            {QStringLiteral("is_favorite"), isFavoriteAddon},
            {QStringLiteral("config"), json::orNull(config)},
            {QStringLiteral("metadata"), json::orNull(metadata)},
            {QStringLiteral("is_popular"), isPopularAddon},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("templates"), templateList},
            {QStringLiteral("template_field_schema"),
             templateFilterSchema ? QJsonValue(*templateFilterSchema) : QJsonValue(QJsonValue::Null)}};
}

// Unlike the template's getter, this does not try the other language: a missing or non-text entry
// goes straight to the plain name. A text entry is returned as sent, even when empty.
QString AddonModel::getLocalizedName(const QString& languageCode) const
{
    const QString language = supportedLanguage(languageCode);
    if (namesByLanguage && namesByLanguage->contains(language)) {
        const QJsonValue value = namesByLanguage->value(language);
        if (value.isString())
            return value.toString();
    }
    return name;
}

// Follows the same rule as the name, with the plain description as the fallback.
QString AddonModel::getLocalizedDescription(const QString& languageCode) const
{
    const QString language = supportedLanguage(languageCode);
    if (descriptionsByLanguage && descriptionsByLanguage->contains(language)) {
        const QJsonValue value = descriptionsByLanguage->value(language);
        if (value.isString())
            return value.toString();
    }
    return description;
}

bool AddonModel::isConfigEnabled(const QString& switchName) const
{
    if (!config)
        return true;
    // A missing key yields an undefined value, which is not a boolean and so counts as on. The
    // same holds for 0 and for the text "false"; only a real JSON false switches it off.
    const QJsonValue value = config->value(switchName);
    return value.isBool() ? value.toBool() : true;
}

} // namespace zarvi
