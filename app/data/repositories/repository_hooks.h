#pragma once
// What the service repositories ask of services that live elsewhere in the
// application: the signed-in user's id, the quota refresh after an accepted
// batch and the connectivity monitor's flag. The owners install their
// functions at start-up; tests install their own. Unset functions mean: the
// user of the stored "currentUser" record, no quota refresh, connectivity
// as the platform reports it (connected when it cannot tell).
#include <QString>
#include <functional>
#include <optional>

namespace zarvi {

class KeyValueStore;

struct RepositoryHooks {
    // AuthenticationRepository.authUser's id; nothing when signed out.
    std::function<std::optional<QString>()> currentUserId;
    // QuotaController.refreshData: starts a quota fetch and returns at once.
    std::function<void()> refreshQuota;
    // NetworkManager's reactive connected flag.
    std::function<bool()> isNetworkConnected;
};

class Repositories {
public:
    static RepositoryHooks& hooks();
    static void install(RepositoryHooks hooks);
    static void reset();

    // The signed-in user's id: the hook's answer, else the "id" of the
    // "currentUser" record in `store` (a text, or a number in text form).
    static std::optional<QString> currentUserId(const KeyValueStore& store);
    static void refreshQuota();
    static bool isNetworkConnected();

    // The texts that describe a failed connection rather than a refusal:
    // "failed host lookup", "connection refused", a handshake failure and
    // the service's own texts for an unknown failure.
    static bool isConnectionError(const QString& text);
};

} // namespace zarvi
