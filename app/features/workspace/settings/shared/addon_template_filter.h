#pragma once
// The categories of an add-on's templates, read from its template field
// schema: pure functions on the service's JSON.
#include "data/models/addon_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi {

struct TemplateCategory {
    QString value; // "value" as text; empty when absent
    QJsonObject label; // language code -> text; empty when absent or no map
};

struct TemplateFilterSchema {
    QJsonObject entry; // a copy of the schema entry
    QString key; // "key" as text, "category" when absent
    bool multiple = false; // "multiple" is true
    QList<TemplateCategory> categories;
};

class AddonTemplateFilter {
public:
    AddonTemplateFilter() = delete;

    // The first entry of the add-on's schema that is a map exposed to the
    // client or filterable (the boolean true only) and holds a list under
    // "allowed_values"; none without such an entry.
    static std::optional<TemplateFilterSchema> filterSchema(const std::optional<AddonModel>& addon);
    static std::optional<TemplateFilterSchema> filterSchema(const QJsonArray& schema);
    // The label for the language, else "en", else the value.
    static QString categoryTitle(const TemplateCategory& category, const QString& languageCode);
    // The templates, in list order, whose fields hold the category value
    // under the schema's key (a list holding it, or a single value equal to
    // it, compared as text).
    static QList<AddonTemplateModel> templatesByCategory(const QList<AddonTemplateModel>& templates,
                                                         const std::optional<TemplateFilterSchema>& schema,
                                                         const QString& value);
    // A card is chosen when its `order` written as decimal text equals the
    // selected text.
    static bool isChosen(const AddonTemplateModel& model, const QString& selectedTemplateId);
    // A JSON value's text form as the compare reads it (numbers written out).
    static QString valueText(const QJsonValue& value);
};

} // namespace zarvi
