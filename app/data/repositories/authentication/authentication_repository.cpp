#include "data/repositories/authentication/authentication_repository.h"

#include "config/app_config.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/repositories/addon_repository.h"
#include "data/repositories/authentication/firebase_exceptions.h"
#include "data/repositories/authentication/session_hooks.h"
#include "data/repositories/file_repository.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/checked_integer.h"
#include "utils/helpers/shell_services.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/network/request_error.h"
#include "utils/response/error_response.h"
#include "utils/response/json_reader.h"
#include "utils/storage/key_value_store.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

namespace zarvi {
namespace {

const QString kUserNotFoundKey = QStringLiteral("error.auth.user_not_found");
const QString kInvalidTokenKey = QStringLiteral("error.auth.invalid_token");
const QString kUserNotFoundText = QStringLiteral("Người dùng không tồn tại");
const QString kInvalidTokenText = QStringLiteral("Token không hợp lệ");

void debugLine(const QString& line)
{
    Network::debug(line);
}

QString connectionErrorText()
{
    return Network::text(
        QStringLiteral("general.connectionError"),
        QStringLiteral("Unable to connect to the server. Please check your network connection and try again."));
}

QString somethingWentWrongText()
{
    return Network::text(QStringLiteral("error.general.something_went_wrong"), QStringLiteral("Something went wrong."));
}

void errorNotice(const QString& title, const QString& message)
{
    if (Session::hooks().errorSnackBar)
        Session::hooks().errorSnackBar(title, message);
    else
        ShellServices::errorSnackBar(title, message);
}

bool isTrue(const QJsonObject& body, const char* member)
{
    const QJsonValue value = body.value(QLatin1String(member));
    return value.isBool() && value.toBool();
}

bool isPresent(const QJsonValue& value)
{
    return !value.isNull() && !value.isUndefined();
}

// A text member that must be a text when present.
std::optional<QString> textMember(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!isPresent(value))
        return std::nullopt;
    if (!value.isString())
        throw json::JsonTypeError(QStringLiteral("%1 is not a text").arg(QLatin1String(name)).toStdString());
    return value.toString();
}

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RequestError& e) {
        return e.message();
    } catch (const ZExceptions& e) {
        return e.message;
    } catch (const ZApiException& e) {
        return e.message;
    } catch (const ZFirebaseAuthException& e) {
        return e.message();
    } catch (const ZFirebaseException& e) {
        return e.message();
    } catch (const ZPlatformException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool isAccountRejection(const ErrorResponse& error, const QString& text)
{
    return error.i18nKey == kUserNotFoundKey || error.i18nKey == kInvalidTokenKey
        || text.contains(kUserNotFoundText) || text.contains(kInvalidTokenText);
}

// The "error" object of a failed reply; none when the body has none.
std::optional<ErrorResponse> errorOf(const RequestError& error)
{
    if (!error.response() || !error.response()->data.isObject())
        return std::nullopt;
    const QJsonValue member = error.response()->data.toObject().value(QStringLiteral("error"));
    if (!member.isObject())
        return std::nullopt;
    return ErrorResponse::fromJson(member.toObject());
}

// Runs a detached sign-out and keeps its failure in the debug log.
QCoro::Task<> logoutDetached(QPointer<AuthenticationRepository> repository)
{
    if (!repository)
        co_return;
    try {
        auto running = repository->logout();
        co_await running;
    } catch (...) {
        debugLine(QStringLiteral("Logout failed: ") + failureText(std::current_exception()));
    }
}

} // namespace

AuthenticationRepository::AuthenticationRepository(HttpClient* client, KeyValueStore* store, QObject* parent)
    : Service(parent),
      m_client(client ? client : &HttpClient::instance()),
      m_store(store ? store : &KeyValueStore::instance())
{
}

AuthenticationRepository::~AuthenticationRepository()
{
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
    syncUser();
    m_storeConnection = connect(m_store, &KeyValueStore::valueChanged, this, [this](const QString& key) {
        if (key == kCurrentUserKey)
            syncUser();
    });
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
    if (m_reactiveUser.hasValue())
        return m_reactiveUser.value();
    return AuthUserProfile::tryParse(m_store->read(kCurrentUserKey));
}

bool AuthenticationRepository::isAuthenticated() const
{
    return m_store->contains(kCurrentUserKey);
}

int AuthenticationRepository::addonMaxConcurrent() const
{
    const auto user = authUser();
    if (user && user->addonMaxConcurrent)
        return *user->addonMaxConcurrent;
    return kDefaultAddonMaxConcurrent;
}

// ---- token expiry

std::optional<QDateTime> AuthenticationRepository::tokenExpiry(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray payload = parts.at(1).toLatin1();
    while (payload.size() % 4 != 0)
        payload.append('=');
    const bool urlSafe = payload.contains('-') || payload.contains('_');
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, (urlSafe ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding)
                     | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        debugLine(QStringLiteral("Error decoding token: invalid base64"));
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(*decoded);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        debugLine(QStringLiteral("Error decoding token: ") + parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        debugLine(QStringLiteral("Error decoding token: payload is not an object"));
        return std::nullopt;
    }
    const QJsonObject claims = document.object();
    if (!claims.contains(QStringLiteral("exp")))
        return std::nullopt;
    const QJsonValue exp = claims.value(QStringLiteral("exp"));
    // Only a number written as an integer counts; 1.7e9 or 1700000000.5 do not.
    if (!exp.isDouble() || exp.toVariant().typeId() != QMetaType::LongLong) {
        debugLine(QStringLiteral("Error decoding token: exp is not an integer"));
        return std::nullopt;
    }
    // Qt reads 1767261600.0 as an integer: look at how the payload wrote it.
    static const QRegularExpression literal(QStringLiteral("\"exp\"\\s*:\\s*(-?[0-9][0-9.eE+-]*)"));
    for (auto it = literal.globalMatch(text); it.hasNext();) {
        const QString written = it.next().captured(1);
        if (written.contains(QLatin1Char('.')) || written.contains(QLatin1Char('e')) || written.contains(QLatin1Char('E'))) {
            debugLine(QStringLiteral("Error decoding token: exp is not an integer"));
            return std::nullopt;
        }
    }
    const qint64 seconds = exp.toInteger();
    constexpr qint64 kLimitSeconds = 8'640'000'000'000LL; // +-100 million days
    if (seconds > kLimitSeconds || seconds < -kLimitSeconds) {
        debugLine(QStringLiteral("Error decoding token: exp out of range"));
        return std::nullopt;
    }
    const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(seconds * 1000).toLocalTime();
    if (!expiry.isValid()) {
        debugLine(QStringLiteral("Error decoding token: exp out of range"));
        return std::nullopt;
    }
    return expiry;
}

QString AuthenticationRepository::formatDuration(qint64 ms)
{
    const qint64 minutes = ms / 60000;
    return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
}

void AuthenticationRepository::logTokenExpiry(const QString& token)
{
    const auto expiry = tokenExpiry(token);
    if (!expiry)
        return;
    const qint64 left = Clock::instance().now().msecsTo(*expiry);
    debugLine(QStringLiteral("--- [TOKEN EXPIRY] %1 (Expires in: %2) ---")
                  .arg(expiry->toString(Qt::ISODate), formatDuration(left)));
}

void AuthenticationRepository::setupToken(const QString& accessToken, const std::optional<QString>& refreshToken)
{
    m_store->write(kTokenKey, accessToken);
    if (refreshToken)
        m_store->write(kRefreshTokenKey, *refreshToken);
    if (const auto expiry = tokenExpiry(accessToken)) {
        logTokenExpiry(accessToken);
        startExpiryTimer(*expiry);
    }
    startSessionTimer();
}

void AuthenticationRepository::startExpiryTimer(const QDateTime& instant)
{
    m_expiryTimer.reset();
    const qint64 d = Clock::instance().now().msecsTo(instant);
    if (d < 0) {
        logoutDetached(this); // not awaited
        return;
    }
    debugLine(QStringLiteral("--- [TOKEN TIMER] Setting automatic logout in %1 ---").arg(formatDuration(d)));
    // The clock re-arms waits longer than a QTimer can hold.
    m_expiryTimer = Clock::instance().start(d, this, [this] {
        debugLine(QStringLiteral("--- [TOKEN TIMER] Token expired. Executing automatic logout. ---"));
        logoutDetached(this); // not awaited
    });
}

void AuthenticationRepository::startSessionTimer()
{
    m_sessionTimer.reset();
    m_sessionTimer = Clock::instance().start(
        kSessionCheckIntervalMs, this, [this] { checkSession(); /* not awaited */ }, true);
}

void AuthenticationRepository::stopSessionTimer()
{
    m_sessionTimer.reset();
}

// ---- start-up

void AuthenticationRepository::onReady()
{
    if (m_store->contains(kTokenKey)) {
        debugLine(QStringLiteral("--- [APP START] Token exists. Refreshing session... ---"));
        refreshDBToken(); // not awaited
        startSessionTimer();
    }
    if (auto* maintenance = ServiceContainer::instance().findOrNull<MaintenanceCheck>())
        maintenance->checkMaintenanceStatus(false); // not awaited
}

void AuthenticationRepository::onClose()
{
    stopBackgroundTimersOnShutdown();
}

QCoro::Task<> AuthenticationRepository::refreshDBToken()
{
    QPointer<AuthenticationRepository> self(this);
    const bool hasToken = m_store->contains(kTokenKey);
    const QString refreshToken = m_store->readString(kRefreshTokenKey);
    if (!hasToken || !m_store->contains(kRefreshTokenKey)) {
        debugLine(QStringLiteral("--- [TOKEN REFRESH] Missing token or refresh token. Logging out. ---"));
        auto handling = handleAccountNotFound();
        co_await handling;
        co_return;
    }

    std::optional<QString> accessToken;
    std::optional<QString> newRefreshToken;
    bool failed = false;
    bool refused = false;
    try {
        auto request = m_client->post(QStringLiteral("auth/refresh-token"),
                                      RequestBody::fromJson(QJsonObject{{QStringLiteral("refreshToken"), refreshToken}}));
        const HttpResponse response = co_await request;
        if (!self)
            co_return;
        if (!response.data.isObject())
            throw std::runtime_error("Response data is null");
        const QJsonObject body = response.data.toObject();
        if (!isTrue(body, "success")) {
            debugLine(QStringLiteral("--- [TOKEN REFRESH] Refresh failed (success: false). Logging out. ---"));
            auto handling = handleAccountNotFound();
            co_await handling;
            co_return;
        }
        const QJsonObject data = body.value(QStringLiteral("data")).toObject();
        accessToken = textMember(body, "access_token");
        if (!accessToken)
            accessToken = textMember(data, "access_token");
        if (!accessToken)
            accessToken = textMember(body, "token");
        if (!accessToken)
            accessToken = textMember(data, "token");
        newRefreshToken = textMember(body, "refresh_token");
        if (!newRefreshToken)
            newRefreshToken = textMember(body, "refreshToken");
        if (!newRefreshToken)
            newRefreshToken = textMember(data, "refresh_token");
        if (!newRefreshToken)
            newRefreshToken = textMember(data, "refreshToken");
    } catch (const RequestError& error) {
        const int status = error.status();
        debugLine(QStringLiteral("--- [TOKEN REFRESH] Error refreshing token: %1 ---").arg(error.message()));
        refused = status == 401 || status == 400;
        failed = true;
    } catch (...) {
        debugLine(QStringLiteral("--- [TOKEN REFRESH] Unexpected error: %1 ---")
                      .arg(failureText(std::current_exception())));
        failed = true;
    }
    if (failed) {
        if (refused && self) {
            auto handling = handleAccountNotFound();
            co_await handling;
        }
        co_return;
    }

    if (!accessToken) {
        debugLine(QStringLiteral("--- [TOKEN REFRESH] Token not found in response. Logging out. ---"));
        auto handling = handleAccountNotFound();
        co_await handling;
        co_return;
    }

    debugLine(QStringLiteral("--- [TOKEN REFRESH] Token refreshed successfully. ---"));
    try {
        setupToken(*accessToken, newRefreshToken);
        auto userInfo = getUserInfo();
        (void)co_await userInfo;
        if (!self)
            co_return;
        debugLine(QStringLiteral("--- [TOKEN REFRESH] User info synced after refresh. ---"));
        if (Session::hooks().warmAfterLogin) {
            auto warming = Session::hooks().warmAfterLogin();
            co_await warming;
        }
    } catch (...) {
        debugLine(QStringLiteral("--- [TOKEN REFRESH] getUserInfo after refresh failed (session kept): %1 ---")
                      .arg(failureText(std::current_exception())));
    }
}

// ---- account-call errors

QString AuthenticationRepository::errorMessage(const ErrorResponse& error)
{
    if (!error.i18nKey.isEmpty()) {
        const auto translated = Network::translate(error.i18nKey, error.data.value_or(QJsonObject{}));
        if (translated && !translated->isEmpty())
            return *translated;
    }
    if (!error.message.isEmpty())
        return error.message;
    return somethingWentWrongText();
}

QString AuthenticationRepository::accountFailureText(const RequestError& error)
{
    if (!error.hasResponse())
        return connectionErrorText();
    const auto object = errorOf(error);
    if (!object)
        return somethingWentWrongText();
    return errorMessage(*object);
}

QCoro::Task<bool> AuthenticationRepository::handleAccountReadFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RequestError& error) {
        if (!error.hasResponse())
            throw ZApiException(connectionErrorText());
        std::optional<ErrorResponse> object;
        try {
            object = errorOf(error);
        } catch (const std::exception& e) {
            throw ZApiException(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(e.what()));
        }
        if (!object)
            throw ZApiException(somethingWentWrongText());
        const QString text = errorMessage(*object);
        if (!isAccountRejection(*object, text))
            throw ZApiException(text);
    } catch (const ZExceptions&) {
        throw;
    } catch (const ZApiException&) {
        throw;
    } catch (const std::exception& e) {
        throw ZApiException(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(e.what()));
    }
    debugLine(QStringLiteral("User not found, logging out user..."));
    auto handling = handleAccountNotFound();
    co_await handling;
    co_return true;
}

// ---- user record

QCoro::Task<std::optional<QJsonObject>> AuthenticationRepository::getUserInfo()
{
    QPointer<AuthenticationRepository> self(this);
    if (!m_store->contains(kTokenKey)) {
        debugLine(QStringLiteral("Token not found, logging out user..."));
        auto handling = handleAccountNotFound();
        co_await handling;
        co_return std::nullopt;
    }
    std::exception_ptr failure;
    try {
        auto request = m_client->get(QStringLiteral("auth/user-info"));
        const HttpResponse response = co_await request;
        if (!self)
            co_return std::nullopt;
        if (!response.data.isObject())
            co_return std::nullopt;
        const QJsonObject body = response.data.toObject();
        const QJsonValue data = body.value(QStringLiteral("data"));
        if (isTrue(body, "success") && isPresent(data)) {
            m_store->write(kCurrentUserKey, data);
            const SessionHooks& hooks = Session::hooks();
            if (hooks.fetchQuota && (!hooks.hasQuota || hooks.hasQuota()))
                hooks.fetchQuota(true); // not awaited
            if (hooks.ensureAddonMqReady)
                hooks.ensureAddonMqReady();
            else if (auto* warmUp = ServiceContainer::instance().findOrNull<SessionWarmUp>())
                warmUp->ensureAddonMqReady(); // not awaited
        }
        co_return body;
    } catch (...) {
        failure = std::current_exception();
    }
    auto handling = handleAccountReadFailure(failure);
    (void)co_await handling;
    co_return std::nullopt;
}

// ---- session check

QCoro::Task<> AuthenticationRepository::checkSession()
{
    if (m_isCheckingSession)
        co_return;
    const QDateTime now = Clock::instance().now();
    if (m_lastSessionCheck && m_lastSessionCheck->msecsTo(now) < kSessionCheckSpacingMs)
        co_return;
    m_isCheckingSession = true;
    m_lastSessionCheck = now;
    QPointer<AuthenticationRepository> self(this);
    if (!m_store->contains(kTokenKey)) {
        m_isCheckingSession = false;
        co_return;
    }
    std::optional<QString> invalidReason;
    try {
        auto request = m_client->get(QStringLiteral("auth/check-session"));
        const HttpResponse response = co_await request;
        if (!self)
            co_return;
        const QJsonObject body = response.data.toObject();
        const QJsonValue data = body.value(QStringLiteral("data"));
        if (isTrue(body, "success") && data.isObject()
            && data.toObject().value(QStringLiteral("session_status")) == QStringLiteral("invalid")) {
            const QJsonValue reason = data.toObject().value(QStringLiteral("reason"));
            invalidReason = reason.isString() ? reason.toString() : QString();
        }
    } catch (const RequestError& error) {
        if (error.status() == 401)
            invalidReason = QStringLiteral("expired");
    } catch (...) {
        debugLine(QStringLiteral("Error checking session: ") + failureText(std::current_exception()));
    }
    if (!self)
        co_return;
    if (invalidReason) {
        stopSessionTimer();
        showSessionInvalidMessage(*invalidReason);
        try {
            auto signingOut = logout();
            co_await signingOut;
        } catch (...) {
            debugLine(QStringLiteral("Error checking session: ") + failureText(std::current_exception()));
        }
    }
    if (self)
        m_isCheckingSession = false;
}

void AuthenticationRepository::showSessionInvalidMessage(const QString& reason)
{
    QString message;
    if (reason == QStringLiteral("user_logout"))
        message = Network::text(QStringLiteral("error.auth.session_user_logout"), QStringLiteral("You have logged out."));
    else if (reason == QStringLiteral("expired"))
        message = Network::text(QStringLiteral("error.auth.session_expired_message"),
                                QStringLiteral("Session expired. Please log in again."));
    else
        message = Network::text(QStringLiteral("error.auth.session_invalid"),
                                QStringLiteral("Session ended. Please log in again."));
    errorNotice(Network::text(QStringLiteral("error.auth.session_expired"), QStringLiteral("Session expired")), message);
}

// ---- account not found

QCoro::Task<> AuthenticationRepository::handleAccountNotFound()
{
    if (m_isHandlingAccountNotFound)
        co_return;
    m_isHandlingAccountNotFound = true;
    errorNotice(Network::text(QStringLiteral("error.general.title"), QStringLiteral("Error")),
                Network::text(kUserNotFoundKey, QStringLiteral("User not found")));
    logoutDetached(this); // not awaited
    co_return;
}

// ---- sign-out

QCoro::Task<> AuthenticationRepository::logout()
{
    if (m_isLoggingOut)
        co_return;
    m_isLoggingOut = true;
    auto running = runLogout();
    co_await running;
}

QCoro::Task<> AuthenticationRepository::runLogout()
{
    QPointer<AuthenticationRepository> self(this);
    const SessionHooks hooks = Session::hooks();
    bool keysRemoved = false;
    auto removeKeys = [&] {
        m_store->remove(kTokenKey);
        m_store->remove(kRefreshTokenKey);
        m_store->remove(kCurrentUserKey);
        m_expiryTimer.reset();
        stopSessionTimer();
        keysRemoved = true;
    };
    auto guarded = [](const QString& what, const std::function<void()>& step) {
        if (!step)
            return;
        try {
            step();
        } catch (...) {
            debugLine(what + failureText(std::current_exception()));
        }
    };

    std::exception_ptr failure;
    try {
        if (hooks.showLoading)
            hooks.showLoading();
        auto pause = Clock::instance().sleep(1000);
        co_await pause;
        if (!self)
            co_return;

        if (hooks.cancelProcesses) {
            try {
                auto cancelling = hooks.cancelProcesses();
                co_await cancelling;
            } catch (...) {
                debugLine(QStringLiteral("Error cancelling ProcessManagement processes on logout: ")
                          + failureText(std::current_exception()));
            }
        }
        if (hooks.cancelAddonProcesses) {
            try {
                auto cancelling = hooks.cancelAddonProcesses();
                co_await cancelling;
            } catch (...) {
                debugLine(QStringLiteral("Error cancelling Addon processes on logout: ")
                          + failureText(std::current_exception()));
            }
        }
        guarded(QStringLiteral("Error stopping polling on logout: "), hooks.stopPolling);
        guarded(QStringLiteral("Error stopping face detect polling on logout: "), hooks.stopFaceDetectPolling);
        if (hooks.disconnectBroker) {
            try {
                auto disconnecting = hooks.disconnectBroker();
                co_await disconnecting;
            } catch (...) {
                debugLine(QStringLiteral("Error disconnecting RabbitMQ on logout: ")
                          + failureText(std::current_exception()));
            }
        }
        if (!self)
            co_return;
        if (hooks.resetQueues) {
            auto resetting = hooks.resetQueues();
            co_await resetting;
        }
        if (hooks.identitySignOut) {
            auto signingOut = hooks.identitySignOut();
            co_await signingOut;
        }
        if (!self)
            co_return;
        if (hooks.clearQuota)
            hooks.clearQuota();

        if (m_store->contains(kTokenKey)) {
            try {
                auto request = m_client->post(QStringLiteral("auth/signout"),
                                              RequestBody::fromJson(QJsonObject{{QStringLiteral("platform"),
                                                                                 QStringLiteral("Windows")}}));
                (void)co_await request;
            } catch (...) {
                debugLine(QStringLiteral("Error on active signout API: ") + failureText(std::current_exception()));
            }
            if (!self)
                co_return;
        }
        if (hooks.clearCatalogue)
            hooks.clearCatalogue();

        removeKeys();
        if (hooks.closeLoading)
            hooks.closeLoading();

        if (hooks.removeSignInControllers) {
            auto removing = hooks.removeSignInControllers();
            co_await removing;
        }
        if (hooks.lockCompact) {
            auto locking = hooks.lockCompact(true);
            co_await locking;
        }
        if (!self)
            co_return;
        if (hooks.replaceAllRoutes)
            hooks.replaceAllRoutes(QStringLiteral("/login"));
        else if (Navigator* navigator = Navigator::current())
            navigator->offAllNamed(QStringLiteral("/login"));

        auto settle = Clock::instance().sleep(200);
        co_await settle;
        if (!self)
            co_return;
        if (hooks.clearRenderedPhotos)
            hooks.clearRenderedPhotos();
        if (hooks.removeSessionControllers) {
            auto removing = hooks.removeSessionControllers();
            co_await removing;
        }
        if (!self)
            co_return;
        ServiceContainer& container = ServiceContainer::instance();
        container.remove<AddonRepository>();
        container.remove<FileRepository>();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The local session ends whatever a remote step did.
        if (!keysRemoved)
            removeKeys();
        if (hooks.closeLoading)
            hooks.closeLoading();
    }
    m_isLoggingOut = false;
    m_isHandlingAccountNotFound = false;
    if (!failure)
        co_return;

    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const ZFirebaseAuthException& e) {
        text = e.message();
    } catch (const ZFirebaseException& e) {
        text = e.message();
    } catch (const json::JsonTypeError&) {
        text = QStringLiteral("An unexpected format error occurred. Please check your input.");
    } catch (const ZPlatformException& e) {
        text = e.message();
    } catch (...) {
        text = QStringLiteral("Something went wrong. Please try again");
    }
    debugLine(QStringLiteral("Logout step failed: ") + text);
    throw ZApiException(text);
}

// ---- lifecycle

void AuthenticationRepository::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive || !m_store->contains(kCurrentUserKey))
        return;
    debugLine(QStringLiteral("--- [APP RESUMED] Refreshing user info ---"));
    resumeRefresh(); // not awaited
}

QCoro::Task<> AuthenticationRepository::resumeRefresh()
{
    QPointer<AuthenticationRepository> self(this);
    try {
        auto userInfo = getUserInfo();
        (void)co_await userInfo;
        const SessionHooks& hooks = Session::hooks();
        if (self && hooks.fetchQuota && (!hooks.hasQuota || hooks.hasQuota())) {
            auto fetching = hooks.fetchQuota(true);
            co_await fetching;
        }
    } catch (...) {
        debugLine(QStringLiteral("Resume refresh failed: ") + failureText(std::current_exception()));
    }
}

void AuthenticationRepository::stopBackgroundTimersOnShutdown()
{
    m_expiryTimer.reset();
    stopSessionTimer();
}

// ---- after sign-in

QCoro::Task<> AuthenticationRepository::screenRedirect()
{
    QPointer<AuthenticationRepository> self(this);
    const SessionHooks hooks = Session::hooks();
    auto* maintenance = ServiceContainer::instance().findOrNull<MaintenanceCheck>();
    auto replaceAll = [&](const QString& route) {
        if (hooks.replaceAllRoutes)
            hooks.replaceAllRoutes(route);
        else if (Navigator* navigator = Navigator::current())
            navigator->offAllNamed(route);
    };
    bool failed = false;
    try {
        if (maintenance) {
            auto checking = maintenance->checkMaintenanceStatus(false);
            co_await checking;
            if (Network::maintenanceActive())
                debugLine(QStringLiteral("--- [AUTH REPO] System is in maintenance mode ---"));
        }
        if (!self)
            co_return;
        if (!m_store->contains(kCurrentUserKey))
            throw std::runtime_error("No user is currently logged in.");
        const auto user = authUser();
        debugLine(QStringLiteral("--- [AUTH REPO] screenRedirect: Authenticated as %1 ---")
                      .arg(user && user->email ? *user->email : QString()));
        try {
            if (hooks.applyCachePolicy)
                hooks.applyCachePolicy();
        } catch (...) {
            debugLine(QStringLiteral("Error applying cache policy: ") + failureText(std::current_exception()));
        }
        try {
            if (hooks.fetchQuota && (!hooks.hasQuota || hooks.hasQuota()))
                hooks.fetchQuota(false); // not awaited
            if (hooks.refreshCatalogue)
                hooks.refreshCatalogue();
        } catch (...) {
            debugLine(QStringLiteral("Error initializing user session controllers: ")
                      + failureText(std::current_exception()));
        }
        if (hooks.warmAfterLogin) {
            auto warming = hooks.warmAfterLogin();
            co_await warming;
        }
        if (hooks.expandForApp) {
            auto expanding = hooks.expandForApp();
            co_await expanding;
        }
        if (!self)
            co_return;
        replaceAll(QStringLiteral("/addons"));
        if (maintenance)
            maintenance->ensureModalShownIfActive(true);
        Clock::instance().singleShot(1000, this, [] {
            const SessionHooks& later = Session::hooks();
            if (later.fetchQuota && (!later.hasQuota || later.hasQuota()))
                later.fetchQuota(true); // not awaited
        });
        Clock::instance().singleShot(2000, this, [] {
            if (Session::hooks().maybePromptUpdate)
                Session::hooks().maybePromptUpdate();
        });
    } catch (...) {
        failed = true;
        debugLine(QStringLiteral("--- [AUTH REPO] screenRedirect error: %1 ---")
                      .arg(failureText(std::current_exception())));
    }
    if (!failed || !self)
        co_return;
    try {
        if (hooks.lockCompact) {
            auto locking = hooks.lockCompact(false);
            co_await locking;
        }
    } catch (...) {
        debugLine(QStringLiteral("[AuthWindowHelper] lockCompact error: ") + failureText(std::current_exception()));
    }
    if (!self)
        co_return;
    bool languageChosen = false;
    if (m_store->contains(QStringLiteral("has_selected_language")))
        languageChosen = m_store->readBool(QStringLiteral("has_selected_language"));
    else
        languageChosen = m_store->contains(QStringLiteral("APP_LOCALE"));
    replaceAll(languageChosen ? QStringLiteral("/login") : QStringLiteral("/selectLanguage"));
    if (maintenance)
        maintenance->ensureModalShownIfActive(true);
}

QCoro::Task<QJsonObject> AuthenticationRepository::getTokenId(QString refreshToken)
{
    RequestOptions options;
    options.authorize = false;
    options.skipResponseDataLog = true; // the reply is a token set
    const QJsonObject payload{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                              {QStringLiteral("refresh_token"), refreshToken}};
    try {
        auto request = m_client->post(tokenExchangeUrl(), RequestBody::fromJson(payload), options);
        const HttpResponse response = co_await request;
        co_return response.data.toObject();
    } catch (const RequestError& error) {
        // Reading the error object can fail too (a member of the wrong
        // type); thrown inside this handler it would pass the next one.
        std::optional<QString> text;
        try {
            text = accountFailureText(error);
        } catch (const std::exception& e) {
            throw ZApiException(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(e.what()));
        }
        throw ZApiException(*text);
    } catch (const std::exception& e) {
        throw ZApiException(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(e.what()));
    }
}

// ---- e-mail and password sign-in

QString AuthenticationRepository::signInDebugLine(const QJsonObject& body) const
{
    QJsonObject shown = body;
    if (shown.contains(QStringLiteral("password")))
        shown.insert(QStringLiteral("password"), QStringLiteral("••••••"));
    // The address without user-info: QUrl drops it when asked.
    QUrl address(m_client->fullAddress(QStringLiteral("auth/signin")), QUrl::TolerantMode);
    const QString target = address.isValid() ? address.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded)
                                             : m_client->fullAddress(QStringLiteral("auth/signin"));
    QString line = QStringLiteral("[DEBUG_PRINT] curl -X POST \"") + target + QLatin1Char('"');
    const QString version = AppConfig::instance().appVersion();
    if (!version.isEmpty())
        line += QStringLiteral(" -H \"app-version: ") + version + QLatin1Char('"');
    line += QStringLiteral(" -H \"Content-Type: application/json\" -d '")
          + QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact)) + QLatin1Char('\'');
    return line;
}

QCoro::Task<QJsonObject> AuthenticationRepository::loginDBWithEmailAndPassword(QString email, QString password)
{
    QPointer<AuthenticationRepository> self(this);
    const QJsonObject payload{{QStringLiteral("email"), email},
                              {QStringLiteral("password"), password},
                              {QStringLiteral("platform"), QStringLiteral("Windows")}};
    debugLine(signInDebugLine(payload));
    RequestOptions options;
    options.authorize = false;
    const QString version = AppConfig::instance().appVersion();
    if (!version.isEmpty())
        options.headers.append({QByteArrayLiteral("app-version"), version.toUtf8()});
    HttpResponse response;
    try {
        auto request = m_client->post(QStringLiteral("auth/signin"), RequestBody::fromJson(payload), options);
        response = co_await std::move(request);
    } catch (const RequestError& error) {
        throw feedbackError(error);
    } catch (const ZExceptions&) {
        throw;
    } catch (const std::exception& e) {
        throw ZApiException(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(e.what()));
    }
    const QJsonObject body = response.data.toObject();
    // A reply that says "success": false is a refusal like an error status.
    const QJsonValue success = body.value(QStringLiteral("success"));
    if (success.isBool() && !success.toBool())
        throw feedbackError(RequestError(RequestError::Kind::BadResponse,
                                         QStringLiteral("Sign-in refused (%1)").arg(response.status), response));
    try {
        // The token pair is read at the top of the reply, else inside "data".
        const QJsonObject data = body.value(QStringLiteral("data")).toObject();
        std::optional<QString> token = textMember(body, "token");
        if (!token)
            token = textMember(data, "token");
        if (!token)
            throw std::runtime_error("the reply carries no token");
        std::optional<QString> refreshToken = textMember(body, "refresh_token");
        if (!refreshToken)
            refreshToken = textMember(data, "refresh_token");
        if (!self)
            co_return body;
        setupToken(*token, refreshToken);
    } catch (const std::exception& e) {
        throw ZApiException(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(e.what()));
    }
    co_return body;
}

// ---- account calls

QCoro::Task<AuthenticationRepository::ImageRetention> AuthenticationRepository::getImageRetention()
{
    if (!m_store->contains(kTokenKey)) {
        debugLine(QStringLiteral("Token not found, logging out user..."));
        auto handling = handleAccountNotFound();
        co_await handling;
        co_return ImageRetention{};
    }
    std::exception_ptr failure;
    try {
        auto request = m_client->get(QStringLiteral("users/me/image-retention"));
        const HttpResponse response = co_await request;
        const QJsonObject body = response.data.toObject();
        const QJsonValue data = body.value(QStringLiteral("data"));
        ImageRetention result;
        if (isTrue(body, "success") && data.isObject()) {
            const QJsonObject values = data.toObject();
            const QJsonValue allowed = values.value(QStringLiteral("allowed_values"));
            if (allowed.isArray()) {
                QList<int> options;
                for (const QJsonValue& item : allowed.toArray())
                    if (auto number = profile_readers::readInt(item); number && item.isDouble())
                        options.append(*number);
                result.options = options;
            }
            const QJsonValue days = values.value(QStringLiteral("image_retention_days"));
            if (days.isDouble() && days.toVariant().typeId() == QMetaType::LongLong)
                result.retentionDays = checkedInt(days.toDouble());
        }
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    auto handling = handleAccountReadFailure(failure);
    (void)co_await handling;
    co_return ImageRetention{};
}

QCoro::Task<bool> AuthenticationRepository::updateImageRetention(int days)
{
    if (!m_store->contains(kTokenKey)) {
        debugLine(QStringLiteral("Token not found, logging out user..."));
        auto handling = handleAccountNotFound();
        co_await handling;
        co_return false;
    }
    std::exception_ptr failure;
    try {
        auto request = m_client->send(HttpMethod::Patch, QStringLiteral("users/me/image-retention"),
                                      RequestBody::fromJson(QJsonObject{{QStringLiteral("image_retention_days"), days}}));
        const HttpResponse response = co_await request;
        co_return isTrue(response.data.toObject(), "success");
    } catch (...) {
        failure = std::current_exception();
    }
    auto handling = handleAccountReadFailure(failure);
    (void)co_await handling;
    co_return false;
}

QCoro::Task<QJsonObject> AuthenticationRepository::accountCall(int method, QString path, QJsonObject body)
{
    try {
        auto request = m_client->send(HttpMethod(method), path, RequestBody::fromJson(body));
        const HttpResponse response = co_await request;
        co_return response.data.toObject();
    } catch (const RequestError& error) {
        std::optional<QString> text;
        try {
            text = accountFailureText(error);
        } catch (const std::exception& e) {
            throw ZApiException(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(e.what()));
        }
        throw ZApiException(*text);
    } catch (const ZExceptions&) {
        throw;
    } catch (const std::exception& e) {
        throw ZApiException(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<QJsonObject> AuthenticationRepository::updateUserInfo(QString displayName, QString country)
{
    QPointer<AuthenticationRepository> self(this);
    QJsonObject payload{{QStringLiteral("display_name"), displayName}};
    if (!country.isEmpty())
        payload.insert(QStringLiteral("country"), country);
    auto call = accountCall(int(HttpMethod::Post), QStringLiteral("auth/update-user-info"), payload);
    const QJsonObject body = co_await call;
    if (!self)
        co_return body;
    const QJsonValue data = body.value(QStringLiteral("data"));
    if (isTrue(body, "success") && isPresent(data)) {
        m_store->write(kCurrentUserKey, data);
    } else {
        auto reading = getUserInfo();
        (void)co_await reading;
    }
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::sendChangeEmailVerification(QString newEmail, QString language)
{
    auto call = accountCall(int(HttpMethod::Post), QStringLiteral("auth/send-change-email-verification"),
                            QJsonObject{{QStringLiteral("new_email"), newEmail}, {QStringLiteral("language"), language}});
    QJsonObject body = co_await call;
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::sendPhoneVerification(QString phone)
{
    auto call = accountCall(int(HttpMethod::Post), QStringLiteral("auth/send-phone-verification"),
                            QJsonObject{{QStringLiteral("phone"), phone}});
    QJsonObject body = co_await call;
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::sendChangePasswordVerification(QString newPassword)
{
    auto call = accountCall(int(HttpMethod::Post), QStringLiteral("auth/send-change-password-verification"),
                            QJsonObject{{QStringLiteral("new_password"), newPassword},
                                        {QStringLiteral("type"), QStringLiteral("change-password")},
                                        {QStringLiteral("language"), ShellServices::languageCode()}});
    QJsonObject body = co_await call;
    co_return body;
}

// ---- feedback

ZApiException AuthenticationRepository::feedbackError(const RequestError& error)
{
    if (!error.hasResponse()) {
        using Kind = RequestError::Kind;
        const Kind kind = error.kind();
        if (kind == Kind::ConnectionTimeout || kind == Kind::SendTimeout || kind == Kind::ReceiveTimeout
            || kind == Kind::ConnectionError)
            return ZApiException(connectionErrorText());
        const QString message = error.message();
        if (message.contains(QStringLiteral("Failed host lookup")) || message.contains(QStringLiteral("connection error"))
            || message.contains(QStringLiteral("took longer than")))
            return ZApiException(connectionErrorText());
        return ZApiException(somethingWentWrongText());
    }
    const HttpResponse& response = *error.response();
    const int status = response.status;
    debugLine(QStringLiteral("API trả lỗi: %1 => %2").arg(status).arg(response.bodyText()));
    const QString serverError = QStringLiteral("Server Error (%1)").arg(status);
    if (response.data.isObject()) {
        const QJsonObject body = response.data.toObject();
        const QJsonValue errorValue = body.value(QStringLiteral("error"));
        if (errorValue.isObject()) {
            try {
                const ErrorResponse parsed = ErrorResponse::fromJson(errorValue.toObject());
                QString message;
                if (!parsed.i18nKey.isEmpty())
                    message = Network::translate(parsed.i18nKey, parsed.data.value_or(QJsonObject{})).value_or(QString());
                if (message.isEmpty())
                    message = parsed.message;
                if (message.isEmpty())
                    message = serverError;
                return ZApiException(message, parsed.i18nKey.isEmpty() ? std::nullopt : std::optional(parsed.i18nKey),
                                     parsed.code ? std::optional<int>(int(*parsed.code)) : std::nullopt, parsed.data);
            } catch (const std::exception&) {
                return ZApiException(serverError);
            }
        }
        if (errorValue.isString() && !errorValue.toString().isEmpty())
            return ZApiException(errorValue.toString());
        const QJsonValue message = body.value(QStringLiteral("message"));
        if (!isPresent(errorValue) && message.isString() && !message.toString().isEmpty())
            return ZApiException(message.toString());
    }
    return ZApiException(serverError);
}

QCoro::Task<QJsonObject> AuthenticationRepository::submitFeedback(QString comment, QString currentScreen,
                                                                  QStringList files, std::optional<QString> imageUrl,
                                                                  std::optional<QString> logText)
{
    MultipartBody form;
    QStringList fileParts;
    for (const QString& path : files) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QString fileName = slash < 0 ? path : path.mid(slash + 1);
        form.files.append({QStringLiteral("files"), path, fileName, {}});
        fileParts << QStringLiteral("files=@") + fileName;
    }
    // The log goes out as a file part; it is written to a private folder
    // that lives until the request is done.
    QTemporaryDir logFolder;
    if (logText && !logText->isEmpty()) {
        const QString fileName =
            QStringLiteral("error_%1.txt").arg(Clock::instance().nowMsSinceEpoch());
        const QString path = logFolder.filePath(fileName);
        QFile file(path);
        if (!logFolder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(logText->toUtf8()) < 0)
            throw ZApiException(QStringLiteral("Unexpected error occurred: the log could not be attached"));
        file.close();
        form.files.append({QStringLiteral("log_file"), path, fileName, QByteArrayLiteral("text/plain")});
        fileParts << QStringLiteral("log_file=@") + fileName;
    }
    form.fields.append({QStringLiteral("current_screen"), currentScreen});
    form.fields.append({QStringLiteral("comment"), comment});
    const QString trimmedUrl = imageUrl ? imageUrl->trimmed() : QString();
    if (!trimmedUrl.isEmpty()) {
        const QJsonObject payload{{QStringLiteral("current_screen"), currentScreen},
                                  {QStringLiteral("comment"), comment},
                                  {QStringLiteral("file"), QJsonObject{{QStringLiteral("image_url"), trimmedUrl}}}};
        form.fields.append(
            {QStringLiteral("payload"), QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))});
    }

    RequestOptions options;
    options.authorize = false;
    if (const auto token = m_client->storedToken())
        options.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()});
    const QString version = m_client->appVersion();
    if (!version.isEmpty())
        options.headers.append({QByteArrayLiteral("app-version"), version.toUtf8()});
    options.showSuccess = true;
    options.successMessage = Network::text(QStringLiteral("success.feedback.submitSuccess"),
                                           QStringLiteral("Feedback submitted successfully"));

    QStringList parts;
    for (const auto& field : form.fields)
        parts << field.name + QLatin1Char('=') + field.value;
    parts << fileParts;
    QString line = QStringLiteral("[DEBUG_PRINT] curl -X POST \"%1\" ").arg(m_client->fullAddress(QStringLiteral("feedback")));
    if (!version.isEmpty())
        line += QStringLiteral("-H \"app-version: %1\" ").arg(version);
    line += QStringLiteral("-H \"Content-Type: multipart/form-data\" -d \"%1\"").arg(parts.join(QStringLiteral(", ")));
    debugLine(line);

    try {
        auto request = m_client->post(QStringLiteral("feedback"), RequestBody::fromMultipart(form), options);
        const HttpResponse response = co_await request;
        co_return response.data.toObject();
    } catch (const RequestError& error) {
        throw feedbackError(error);
    } catch (const std::exception& e) {
        throw ZApiException(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace zarvi
