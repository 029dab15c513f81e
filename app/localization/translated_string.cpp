/*
 * Looks a key up in a translations tree, returns plain text as it stands and sends a parametrised
 * entry through fillFromData, which gathers the arguments by name before calling the entry. Both
 * getTranslatedString overloads end in translateKey: the JSON one first converts its data to a
 * QVariantMap, and the map one supplies the tree of the current locale. No state is kept between
 * calls.
 */
#include "localization/translated_string.h"

#include "localization/locale_settings.h"

#include <QStringList>

namespace zarvi {

namespace {

const QString kErrorPrefix = QStringLiteral("error.");

bool isList(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

std::optional<QString> fillFromData(const TextEntry& entry, const QVariantMap& data)
{
    QVariantMap arguments;
    const std::optional<QString> email = errorEmailArgument(data);
    bool complete = true;
    // With neither "emails" nor "email" in the data, `email` still counts as filled, with an empty
    // text. Only an "emails" that is not a list leaves it missing, whereas another parameter is
    // missing as soon as its name is absent.
    for (const QString& name : entry.parameters()) {
        if (name == u"email") {
            if (email)
                arguments.insert(name, *email);
            else
                complete = false;
        } else if (data.contains(name)) {
            arguments.insert(name, data.value(name));
        } else {
            complete = false;
        }
    }
    if (complete) {
        if (std::optional<QString> text = entry.call(arguments))
            return text;
    }
    // As a last try the text is built without arguments, which only a text
    // without parameters could take.
    return entry.call({});
}

} // namespace

std::optional<QString> errorEmailArgument(const QVariantMap& data)
{
    const auto emails = data.constFind(QStringLiteral("emails"));
    if (emails != data.cend()) {
        if (!isList(emails.value()))
            return std::nullopt;
        QStringList parts;
        for (const QVariant& item : emails.value().toList())
            parts.append(TextArg(item).text());
        return parts.join(QStringLiteral(", "));
    }
    const auto single = data.constFind(QStringLiteral("email"));
    return single != data.cend() ? TextArg(single.value()).text() : QString();
}

std::optional<QString> translateKey(const Translations& root, const QString& key, const QVariantMap& data)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    TextEntry entry = root[QStringView(trimmed)];
    // For "error.auth.user_not_found" the second lookup asks for "auth.user_not_found". It
    // replaces the entry only when it found something other than its own key; otherwise the first
    // result stands and the checks below judge it.
    if ((entry.isNull() || (entry.isText() && entry.text() == trimmed)) && trimmed.startsWith(kErrorPrefix)) {
        const QString shortened = trimmed.mid(kErrorPrefix.size());
        const TextEntry retry = root[QStringView(shortened)];
        if (!retry.isNull() && !(retry.isText() && retry.text() == shortened))
            entry = retry;
    }
    if (entry.isNull())
        return std::nullopt;
    if (entry.isText()) {
        if (entry.text() == trimmed)
            return std::nullopt;
        return entry.text();
    }
    return fillFromData(entry, data);
}

std::optional<QString> getTranslatedString(const QString& key, const QVariantMap& data)
{
    return translateKey(LocaleSettings::instance().currentTranslations(), key, data);
}

std::optional<QString> getTranslatedString(const QString& key, const QJsonObject& data)
{
    return getTranslatedString(key, data.toVariantMap());
}

} // namespace zarvi
