#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvi {

// One preset of an add-on: a named prompt with a picture and free fields.
struct AddonTemplateModel {
    QString id;
    // The template's number in requests ("template_id"), never its id.
    qint64 order = 0;
    std::optional<QString> prompt;
    std::optional<QString> imageUrl; // "image_url"
    bool isEnabled = true; // "isEnabled" on the wire
    // A map of language to name, or a plain name; as sent.
    std::optional<QJsonValue> namesByLanguage; // "localized_name"
    std::optional<QJsonObject> fields;

    // Fails with json::JsonTypeError on a value of the wrong kind.
    static AddonTemplateModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // The name for "vi" or "en" (other codes count as "en"), falling back to
    // the other language, then to the names inside `fields`; empty when none.
    QString getLocalizedName(const QString& languageCode) const;
    QStringList categories() const;
};

// One add-on of the catalogue. Read by a tolerant reader: alternative key
// names, trimmed texts, defaults for what is missing.
struct AddonModel {
    static inline const QString kPopularIconPath = QStringLiteral("assets/icons/popular-icon.svg");

    std::optional<QString> id;
    std::optional<QString> imageUrl; // "addon_url", else "image_url"
    std::optional<QString> beforePreviewUrl; // "addon_before_url", else "preview_before_url"
    std::optional<QString> afterPreviewUrl; // "addon_after_url", else "preview_after_url"
    QString name;
    std::optional<QJsonObject> namesByLanguage; // "localized_name"
    QString key; // the slug, never absent
    QString description;
    std::optional<QJsonObject> descriptionsByLanguage; // "localized_description"
    std::optional<QStringList> supportedAppVersions;
    std::optional<QString> popularIconPath;
    bool isFavoriteAddon = false; // set from the local favourites
    std::optional<QJsonObject> config;
    std::optional<QJsonObject> metadata;
    bool isPopularAddon = false;
    bool enabled = true;
    std::optional<QList<AddonTemplateModel>> templates;
    std::optional<QJsonArray> templateFilterSchema; // "template_field_schema"

    static AddonModel fromJson(const QJsonObject& json);
    // For debug lines only; not meant to be read back.
    QJsonObject toJson() const;

    QString getLocalizedName(const QString& languageCode) const;
    QString getLocalizedDescription(const QString& languageCode) const;
    // The config switch of that name; on unless the service sent false.
    bool isConfigEnabled(const QString& switchName) const;

    // The version rule: a list, a number, a JSON list in a text, or a
    // comma-separated text; nothing when no version remains.
    static std::optional<QStringList> readVersions(const QJsonValue& raw);
};

} // namespace zarvi
