/*
 * Turns language tags into one of the application's locales and holds the current locale together
 * with one text tree per locale. Start-up goes through restoreLocale, which passes a stored tag to
 * parseLocaleTag and ends in setLocale, the one place that changes the current locale and signals
 * it. Storing the choice is a separate step that the caller takes.
 */
#include "localization/locale_settings.h"

#include "utils/storage/key_value_store.h"

#include <QJsonValue>
#include <QRegularExpression>

namespace zarvi {

AppLocaleUtils::AppLocaleUtils()
{
    // Relies on the enumerators running from 0 to kAppLocaleCount - 1 without gaps, as the tree
    // array does.
    for (int i = 0; i < kAppLocaleCount; ++i)
        m_locales.append(static_cast<AppLocale>(i));
}

const AppLocaleUtils& AppLocaleUtils::instance()
{
    static const AppLocaleUtils utils;
    return utils;
}

QLocale AppLocaleUtils::toQLocale(AppLocale locale)
{
    const QString country = appLocaleCountryCode(locale);
    const QString language = appLocaleLanguageCode(locale);
    return QLocale(country.isEmpty() ? language : language + u'_' + country);
}

QList<QLocale> AppLocaleUtils::supportedLocales() const
{
    QList<QLocale> out;
    for (const AppLocale locale : m_locales)
        out.append(toQLocale(locale));
    return out;
}

AppLocale AppLocaleUtils::parseLocaleTag(QStringView tag) const
{
    // Case matters: "EN" does not match and gives the base locale, while "zh_CN" yields language
    // "zh", no script and country "CN".
    static const QRegularExpression pattern(
        QStringLiteral("^([a-z]{2,3})(?:[_-]([A-Za-z]{4}))?(?:[_-]([A-Z]{2}|[0-9]{3}))?$"));
    const QRegularExpressionMatch match = pattern.match(tag.toString());
    if (!match.hasMatch())
        return baseLocale();
    const QStringView language = match.capturedView(1);
    const QStringView script = match.capturedView(2);
    const QStringView country = match.capturedView(3);

    // Our locales carry no script.
    if (script.isEmpty()) {
        // A tag without a country captures an empty view, so "en" matches exactly only a locale
        // whose country code is empty.
        for (const AppLocale locale : m_locales) {
            if (language == appLocaleLanguageCode(locale) && country == appLocaleCountryCode(locale))
                return locale;
        }
    }
    QList<AppLocale> sameLanguage;
    for (const AppLocale locale : m_locales) {
        if (language == appLocaleLanguageCode(locale))
            sameLanguage.append(locale);
    }
    if (sameLanguage.size() == 1)
        return sameLanguage.front();
    if (sameLanguage.isEmpty()) {
        for (const AppLocale locale : m_locales) {
            if (country == appLocaleCountryCode(locale))
                return locale;
        }
        return baseLocale();
    }
    for (const AppLocale locale : sameLanguage) {
        if (country == appLocaleCountryCode(locale))
            return locale;
    }
    return sameLanguage.front();
}

LocaleSettings::LocaleSettings(QObject* parent) : QObject(parent)
{
    for (int i = 0; i < kAppLocaleCount; ++i)
        m_trees[i] = buildTranslations(static_cast<AppLocale>(i));
}

LocaleSettings::~LocaleSettings() = default;

LocaleSettings& LocaleSettings::instance()
{
    // Never deleted, so references to its texts stay valid until the process ends.
    static LocaleSettings* settings = new LocaleSettings();
    return *settings;
}

const Translations& LocaleSettings::translations(AppLocale locale) const
{
    return *m_trees[static_cast<int>(locale)];
}

AppLocale LocaleSettings::setLocale(AppLocale locale)
{
    if (locale != currentLocale()) {
        // Stored before the signal, so that a directly connected slot calling t() already reads
        // the new language.
        m_current.store(locale, std::memory_order_relaxed);
        emit localeChanged(locale);
    }
    return locale;
}

AppLocale LocaleSettings::setLocaleRaw(QStringView tag)
{
    return setLocale(AppLocaleUtils::instance().parseLocaleTag(tag));
}

// A stored text that is no well-formed tag ends at the base locale, not at English.
AppLocale LocaleSettings::restoreLocale(const KeyValueStore& store)
{
    const QString key = QString::fromLatin1(kLocaleKey);
    if (!store.contains(key))
        return setLocale(AppLocale::en);
    const QJsonValue stored = store.read(key);
    if (!stored.isString())
        return setLocale(AppLocale::en);
    return setLocaleRaw(stored.toString());
}

void LocaleSettings::storeLocale(KeyValueStore& store, AppLocale locale)
{
    // The country is dropped here, so a later restore finds the locale through its language.
    store.write(QString::fromLatin1(kLocaleKey), QString(appLocaleLanguageCode(locale)));
}

void LocaleSettings::markLanguageSelected(KeyValueStore& store)
{
    store.write(QString::fromLatin1(kHasSelectedLanguageKey), true);
}

bool LocaleSettings::hasSelectedLanguage(const KeyValueStore& store)
{
    return store.readBool(QString::fromLatin1(kHasSelectedLanguageKey), false);
}

} // namespace zarvi
