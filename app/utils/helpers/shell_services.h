#pragma once
// What the shell's common helpers (validators, formatters, error types,
// configuration) ask of the rest of the application: the current language,
// the text tree, and the overlay notifications. The owners of those
// services install their functions at start-up; tests install their own.
// An unset function means "not there yet": the base language "vi", the
// English texts built into the callers, and no notification.
#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace zarvi {

struct ShellServiceHooks {
    // The current locale's language code: "vi", "en" or "zh".
    std::function<QString()> languageCode;
    // The text at a key path ("validation.emailNotValid") in the current
    // locale, with named parameters filled in; nothing when no text exists.
    std::function<std::optional<QString>(const QString& keyPath, const QVariantMap& params)> textAt;
    // getTranslatedString(key, data): the key unchanged, then without a
    // leading "error."; nothing when no text exists.
    std::function<std::optional<QString>(const QString& key, const QJsonObject& data)> translate;
    // ZLoaders.warningSnackBar / errorSnackBar(title, message).
    std::function<void(const QString& title, const QString& message)> warningSnackBar;
    std::function<void(const QString& title, const QString& message)> errorSnackBar;
};

class ShellServices {
public:
    static ShellServiceHooks& hooks();
    // Replaces every hook at once (tests: install, then reset in TearDown).
    static void install(ShellServiceHooks hooks);
    static void reset();

    // "vi" until the locale state answers.
    static QString languageCode();
    // The current locale's text at `keyPath`; `english` (with "{name}"
    // placeholders filled from `params`) when the text tree does not answer.
    static QString text(const QString& keyPath, const QString& english, const QVariantMap& params = {});
    static std::optional<QString> translate(const QString& key, const QJsonObject& data = {});
    static void warningSnackBar(const QString& title, const QString& message);
    static void errorSnackBar(const QString& title, const QString& message);

    // "{seconds} s" with {"seconds": 5} -> "5 s".
    static QString fillPlaceholders(QString text, const QVariantMap& params);
};

} // namespace zarvi
