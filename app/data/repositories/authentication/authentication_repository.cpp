// The session repository: its record of the signed-in user, its start and
// end, and the rule for failed account reads. The other concerns live
// beside it: tokens and timers (_tokens), sign-out (_sign_out), sign-in and
// the redirect after it (_sign_in), the image retention (_retention), the
// profile calls (_profile), feedback (_feedback), the account pages
// (_account) and Google (_google).
#include "data/repositories/authentication/authentication_repository.h"

#include "config/app_config.h"
#include "core/clock.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_support.h"
#include "data/repositories/authentication/session_hooks.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/network/request_error.h"
#include "utils/response/error_response.h"
#include "utils/storage/key_value_store.h"

#include <QGuiApplication>
#include <QPointer>

namespace zarvi {

using namespace auth_support;

// A null client or store selects the shared instance. The container is held by reference and must
// outlive the repository.
AuthenticationRepository::AuthenticationRepository(ServiceContainer& container, HttpClient* client,
                                                   KeyValueStore* store, QObject* parent)
    : Service(parent),
      m_container(container),
      m_client(client ? client : &HttpClient::instance()),
      m_store(store ? store : &KeyValueStore::instance())
{
}

AuthenticationRepository::~AuthenticationRepository()
{
    // Both lambdas use this object's members, so they are cut off before those members are
    // destroyed; QObject's own destructor would disconnect them only afterwards.
    QObject::disconnect(m_storeConnection);
    QObject::disconnect(m_lifecycleConnection);
}

AuthenticationRepository* AuthenticationRepository::find()
{
    return ServiceContainer::instance().findOrNull<AuthenticationRepository>();
}

QString AuthenticationRepository::tokenExchangeUrl() const
{
    return m_tokenExchangeUrl.isEmpty() ? AppConfig::instance().firebaseTokenUrl() : m_tokenExchangeUrl;
}

bool AuthenticationRepository::hasExpiryTimer() const
{
    return m_expiryTimer && m_expiryTimer->isActive();
}

bool AuthenticationRepository::hasSessionTimer() const
{
    return m_sessionTimer && m_sessionTimer->isActive();
}

// ---- current user

void AuthenticationRepository::onInit()
{
    // The first read fills the observable from what is already stored; the subscription below then
    // follows later changes to that one key.
    syncUser();
    m_storeConnection = connect(m_store, &KeyValueStore::valueChanged, this, [this](const QString& key) {
        if (key == kCurrentUserKey)
            syncUser();
    });
    // The cast gives null when there is no application object or it is not a GUI one, and
    // lifecycle changes are then not followed.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        m_lifecycleConnection = connect(app, &QGuiApplication::applicationStateChanged, this,
                                        [this](Qt::ApplicationState state) { didChangeAppLifecycleState(state); });
}

void AuthenticationRepository::syncUser()
{
    m_reactiveUser.set(AuthUserProfile::tryParse(m_store->read(kCurrentUserKey)));
}

std::optional<AuthUserProfile> AuthenticationRepository::authUser() const
{
    // The observable wins when it holds a user; otherwise the store is parsed directly, which also
    // serves callers that ask before onInit() has run.
    if (m_reactiveUser.hasValue())
        return m_reactiveUser.value();
    return AuthUserProfile::tryParse(m_store->read(kCurrentUserKey));
}

bool AuthenticationRepository::isAuthenticated() const
{
    // Tests only that the user record is present. It neither parses the record nor looks at the
    // token, so it can't stand in for a token check.
    return m_store->contains(kCurrentUserKey);
}

int AuthenticationRepository::addonMaxConcurrent() const
{
    const auto user = authUser();
    // Both the user and the field must be present. With no user, or a user without the field, the
    // result is 3; a stored 0 would be returned as 0, since presence is tested and not the value.
    if (user && user->addonMaxConcurrent)
        return *user->addonMaxConcurrent;
    return kDefaultAddonMaxConcurrent;
}

// ---- start-up

void AuthenticationRepository::onReady()
{
    if (m_store->contains(kTokenKey)) {
        debugLine(QStringLiteral("--- [APP START] Token exists. Refreshing session... ---"));
        // The refresh is not awaited, so the session timer and the maintenance check below don't
        // wait for its outcome.
        launch(refreshDBToken());
        startSessionTimer();
    }
    if (auto* maintenance = m_container.findOrNull<MaintenanceCheck>())
        maintenance->checkMaintenanceStatus(false); // not awaited
}

void AuthenticationRepository::onClose()
{
    stopBackgroundTimersOnShutdown();
}

// ---- account-call errors

QString AuthenticationRepository::errorMessage(const ErrorResponse& error)
{
    return errorFailure(error).text;
}

// Picks the first usable text in order. A key with no translation, or with an empty one, falls
// through to the message: an unknown key with message "Try later" shows "Try later" as plain text.
// The error's data is handed to the translation, as an empty object when absent.
ShownFailure AuthenticationRepository::errorFailure(const ErrorResponse& error)
{
    if (!error.i18nKey.isEmpty()) {
        const auto translated = Network::translate(error.i18nKey, error.data.value_or(QJsonObject{}));
        if (translated && !translated->isEmpty())
            return ShownFailure::worded(error.i18nKey, *translated);
    }
    if (!error.message.isEmpty())
        return ShownFailure::plain(error.message);
    return somethingWentWrong();
}

ShownFailure AuthenticationRepository::accountFailure(const RequestError& error)
{
    if (!error.hasResponse())
        return connectionFailure();
    const auto object = errorOf(error);
    if (!object)
        return somethingWentWrong();
    return errorFailure(*object);
}

// Rethrows the stored exception so that it can be sorted by type. Every handler returns a failure
// to show except for an account rejection, which leaves the try block and reaches the sign-out at
// the end. An exception not derived from std::exception passes on to the caller.
QCoro::Task<std::optional<ShownFailure>> AuthenticationRepository::accountReadFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RequestError& error) {
        if (!error.hasResponse())
            co_return connectionFailure();
        std::optional<ErrorResponse> object;
        // An exception thrown inside a handler is not caught by the handlers beside it, so reading
        // the error body needs its own try to be reported as an unexpected failure.
        try {
            object = errorOf(error);
        } catch (const std::exception& e) {
            co_return unexpectedFailure(QString::fromUtf8(e.what()));
        }
        if (!object)
            co_return somethingWentWrong();
        const ShownFailure shown = errorFailure(*object);
        // The text is settled first because the rejection test looks at it as well as at the error
        // object. A rejection returns nothing here and falls through.
        if (!isAccountRejection(*object, shown.text))
            co_return shown;
    } catch (const ZExceptions& e) {
        // The client's missing-token text.
        co_return ShownFailure::plain(e.message);
    } catch (const ZApiException& e) {
        co_return ShownFailure::plain(e.message);
    } catch (const std::exception& e) {
        co_return unexpectedFailure(QString::fromUtf8(e.what()));
    }
    debugLine(QStringLiteral("User not found, logging out user..."));
    // Awaited outside the try statement because a handler cannot co_await. The empty result tells
    // the caller that the user was signed out and there is nothing to show.
    co_await handleAccountNotFound();
    co_return std::nullopt;
}

// ---- user record

QCoro::Task<AuthenticationRepository::UserInfoResult> AuthenticationRepository::getUserInfo()
{
    const UserInfoResult none{std::optional<QJsonObject>()};
    // The repository can be destroyed while the request is pending; this pointer then becomes null
    // and lets the coroutine notice.
    QPointer<AuthenticationRepository> self(this);
    if (!m_store->contains(kTokenKey)) {
        debugLine(QStringLiteral("Token not found, logging out user..."));
        co_await handleAccountNotFound();
        co_return none;
    }
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await m_client->get(QStringLiteral("auth/user-info"));
        // Must come before any member is used after the await, since m_store and m_container
        // belong to the object that may be gone.
        if (!self)
            co_return none;
        if (!response.data.isObject())
            co_return none;
        const QJsonObject body = response.data.toObject();
        const QJsonValue data = body.value(QStringLiteral("data"));
        // Only a successful reply that carries data replaces the stored user. A body such as
        // {"success": false} is still returned below, with the record left as it was, so callers
        // have to read "success" themselves.
        if (isTrue(body, "success") && isPresent(data)) {
            // The observable is not set here: the subscription made in onInit() re-reads the
            // record when the store reports this key as changed.
            m_store->write(kCurrentUserKey, data);
            const SessionHooks& hooks = Session::hooks();
            // A missing hasQuota hook does not block the fetch; a hook that is set must return
            // true.
            if (hooks.fetchQuota && (!hooks.hasQuota || hooks.hasQuota()))
                hooks.fetchQuota(true); // not awaited
            // The hook takes precedence, and the container's SessionWarmUp is looked up only when
            // no hook is set.
            if (hooks.ensureAddonMqReady)
                hooks.ensureAddonMqReady();
            else if (auto* warmUp = m_container.findOrNull<SessionWarmUp>())
                warmUp->ensureAddonMqReady(); // not awaited
        }
        co_return UserInfoResult(std::optional<QJsonObject>(body));
    } catch (...) {
        // Worded below by the account-read rule, which may sign out first.
        failure = std::current_exception();
    }
    // An empty result means the sign-out has already been handled, so the caller gets the same
    // empty answer as for a missing token.
    const std::optional<ShownFailure> shown = co_await accountReadFailure(failure);
    if (shown)
        co_return *shown;
    co_return none;
}

} // namespace zarvi
