#include "utils/helpers/shell_services.h"

#include "localization/locale_settings.h"
#include "localization/translated_string.h"

#include <QDebug>
#include <QLoggingCategory>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcNotices, "zarvi.notices")
} // namespace

ShellServiceHooks& ShellServices::hooks()
{
    static ShellServiceHooks installed;
    return installed;
}

void ShellServices::install(ShellServiceHooks hooks)
{
    ShellServices::hooks() = std::move(hooks);
}

void ShellServices::reset()
{
    hooks() = ShellServiceHooks{};
}

QString ShellServices::languageCode()
{
    if (hooks().languageCode) {
        const QString code = hooks().languageCode();
        if (!code.isEmpty())
            return code;
        return QStringLiteral("vi");
    }
    switch (LocaleSettings::instance().currentLocale()) {
    case AppLocale::en:
        return QStringLiteral("en");
    case AppLocale::zhCn:
        return QStringLiteral("zh");
    case AppLocale::vi:
        break;
    }
    return QStringLiteral("vi");
}

QString ShellServices::fillPlaceholders(QString text, const QVariantMap& params)
{
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value().toString());
    return text;
}

QString ShellServices::text(const QString& keyPath, const QString& english, const QVariantMap& params)
{
    if (hooks().textAt) {
        if (std::optional<QString> found = hooks().textAt(keyPath, params))
            return *found;
        return fillPlaceholders(english, params);
    }
    const TextEntry entry = t()[QStringView(keyPath)];
    if (entry.isText() && !entry.text().isEmpty())
        return entry.text();
    if (entry.isParametrised()) {
        if (std::optional<QString> built = entry.call(params))
            return *built;
    }
    return fillPlaceholders(english, params);
}

std::optional<QString> ShellServices::translate(const QString& key, const QJsonObject& data)
{
    if (hooks().translate)
        return hooks().translate(key, data);
    return getTranslatedString(key, data);
}

void ShellServices::warningSnackBar(const QString& title, const QString& message)
{
    if (hooks().warningSnackBar)
        hooks().warningSnackBar(title, message);
    else
        qCDebug(lcNotices).noquote() << "[ZLoaders] warning (no overlay yet):" << title << message;
}

void ShellServices::errorSnackBar(const QString& title, const QString& message)
{
    if (hooks().errorSnackBar)
        hooks().errorSnackBar(title, message);
    else
        qCDebug(lcNotices).noquote() << "[ZLoaders] error (no overlay yet):" << title << message;
}

} // namespace zarvi
