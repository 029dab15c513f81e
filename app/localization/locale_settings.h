#pragma once
// The current locale of the application and the texts of it.
//
// Screens read their texts through `LocaleSettings::instance().currentTranslations()`
// (or `t()`) when they build, and rebuild on `localeChanged`. Controllers and
// services read `t()` at the moment they need a text; a text read earlier
// stays in the language of that moment.
#include "generated/translations.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringView>
#include <array>
#include <atomic>
#include <memory>

namespace zarvi {

class KeyValueStore;

// The locales the application offers.
class AppLocaleUtils {
public:
    static const AppLocaleUtils& instance();

    // The locale of the tree's own keys (Vietnamese).
    AppLocale baseLocale() const { return AppLocale::vi; }
    // Every locale, in declaration order.
    const QList<AppLocale>& locales() const { return m_locales; }
    // The locales as QLocale values, for the window's list of locales.
    QList<QLocale> supportedLocales() const;

    static QLocale toQLocale(AppLocale locale);

    // The locale that best matches a language tag ("vi", "en-US", "zh_CN"):
    // a tag that is not language[-Script][-COUNTRY] gives the base locale; an
    // exact match wins; then the only locale of the tag's language; then, for
    // a language no locale has, the first locale of the tag's country (no
    // country matching the locales without one); else the base locale.
    AppLocale parseLocaleTag(QStringView tag) const;

private:
    AppLocaleUtils();

    QList<AppLocale> m_locales;
};

class LocaleSettings : public QObject {
    Q_OBJECT
public:
    // Key-value store keys of the user's language choice. "APP_LOCALE" holds
    // the language code ("vi", "en", "zh").
    static constexpr const char* kLocaleKey = "APP_LOCALE";
    static constexpr const char* kHasSelectedLanguageKey = "has_selected_language";

    // Builds the three trees (their groups come at first read). The current
    // locale is the base locale until the first setLocale.
    explicit LocaleSettings(QObject* parent = nullptr);
    ~LocaleSettings() override;

    // The application's one instance, made at its first use.
    static LocaleSettings& instance();

    AppLocale currentLocale() const { return m_current.load(std::memory_order_relaxed); }
    const Translations& currentTranslations() const { return translations(currentLocale()); }
    const Translations& translations(AppLocale locale) const;

    // Makes `locale` current; emits localeChanged only when it differs from
    // the current one. Stores nothing. Returns the locale.
    AppLocale setLocale(AppLocale locale);
    // Parses a language tag (see AppLocaleUtils::parseLocaleTag) and sets the result.
    AppLocale setLocaleRaw(QStringView tag);

    // The start-up step: the stored choice, or English when none is stored
    // (or the stored value is not a text).
    AppLocale restoreLocale(const KeyValueStore& store);
    // What the language menus store after setLocale: the locale's language code.
    static void storeLocale(KeyValueStore& store, AppLocale locale);
    // What the language-selection screen stores besides: the user has chosen.
    static void markLanguageSelected(KeyValueStore& store);
    static bool hasSelectedLanguage(const KeyValueStore& store);

signals:
    // The current locale changed: screens rebuild their texts.
    void localeChanged(zarvi::AppLocale locale);

private:
    std::array<std::unique_ptr<Translations>, kAppLocaleCount> m_trees;
    // Read by workers too (a failure's text is made where it happens); the
    // trees themselves never change.
    std::atomic<AppLocale> m_current{AppLocale::vi};
};

// The current locale's tree, read at the moment of the call.
inline const Translations& t()
{
    return LocaleSettings::instance().currentTranslations();
}

} // namespace zarvi
