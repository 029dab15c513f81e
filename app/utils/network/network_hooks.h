#pragma once
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

// What the REST client asks of the rest of the application: the maintenance
// gate, the success notification, the sign-out on account errors, the text
// lookups and the debug log. The owners of those services install their
// functions at start-up (and tests install their own). An unset function
// means: no maintenance, no notification, no sign-out, the current locale's
// text tree for the two lookups (getTranslatedString and the key-path
// lookup), debug lines through qDebug.
struct NetworkHooks {
    // MaintenanceService.isMaintenanceActive.
    std::function<bool()> isMaintenanceActive;
    // MaintenanceService.ensureModalShownIfActive (shows the dialog again when
    // it was closed). Returns at once.
    std::function<void()> ensureMaintenanceModalShown;
    // MaintenanceService.checkMaintenanceStatus(force: true), not awaited.
    std::function<void()> checkMaintenanceForced;
    // ZLoaders.successSnackBar(title, message).
    std::function<void(const QString& title, const QString& message)> successSnackBar;
    // AuthenticationRepository.handleAccountNotFound, awaited before the
    // failing call reports its error.
    std::function<QCoro::Task<>()> handleAccountNotFound;
    // getTranslatedString(key, data): the key unchanged, then without a
    // leading "error.", in the current locale; nothing when no text exists.
    std::function<std::optional<QString>(const QString& key, const QJsonObject& data)> translate;
    // The current locale's text at a key path, unchanged, without arguments.
    std::function<std::optional<QString>(const QString& keyPath)> textAt;
    // The application's debug log.
    std::function<void(const QString& line)> debugLog;
};

class Network {
public:
    static NetworkHooks& hooks();
    // Replaces every hook at once (tests: install, then reset in TearDown).
    static void install(NetworkHooks hooks);
    static void reset();

    // Convenience wrappers that honour unset hooks.
    static bool maintenanceActive();
    static void debug(const QString& line);
    static std::optional<QString> translate(const QString& key, const QJsonObject& data = {});
    static std::optional<QString> textAt(const QString& keyPath);
    // The current locale's text at `keyPath`, or `english` when the text tree
    // does not answer.
    static QString text(const QString& keyPath, const QString& english);
};

} // namespace zarvi
