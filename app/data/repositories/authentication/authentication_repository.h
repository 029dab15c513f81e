#pragma once
#include "core/controller.h"
#include "core/observable.h"
#include "core/shell_services.h"
#include "data/models/auth_user_profile.h"
#include "data/repositories/authentication/account_result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ClockTimer;
class HttpClient;
class KeyValueStore;
class RequestError;
class ServiceContainer;
struct ErrorResponse;

// The signed-in session: the token pair and the user record in the
// key-value store, the observable current user, the start-up token refresh,
// the one-shot sign-out at the token's expiry, the periodic session check,
// the reaction to an unknown account or a rejected token, the sign-out that
// stops all per-user work, and the account calls of the profile, password,
// preferences and feedback pages. One instance lives for the whole run.
class AuthenticationRepository : public Service, public SessionState {
    Q_OBJECT
public:
    static constexpr qint64 kSessionCheckIntervalMs = 300000;
    static constexpr qint64 kSessionCheckSpacingMs = 120000;
    static constexpr int kDefaultAddonMaxConcurrent = 3;
    static inline const QString kTokenKey = QStringLiteral("token");
    static inline const QString kRefreshTokenKey = QStringLiteral("refresh_token");
    static inline const QString kCurrentUserKey = QStringLiteral("currentUser");

    // `container` is the one the repository is registered in: the session's
    // neighbours (the maintenance check, the broker warm-up, the
    // repositories that end with the session) are found there. The shared
    // REST client and the default store when none are given.
    explicit AuthenticationRepository(ServiceContainer& container, HttpClient* client = nullptr,
                                      KeyValueStore* store = nullptr, QObject* parent = nullptr);
    ~AuthenticationRepository() override;

    // The registered instance, or none.
    static AuthenticationRepository* find();

    // ---- the session record
    std::optional<AuthUserProfile> authUser() const;
    const NullableObservable<AuthUserProfile>& authUserObservable() const { return m_reactiveUser; }
    bool isAuthenticated() const;
    int addonMaxConcurrent() const;
    bool isLoggingOut() const { return m_isLoggingOut; }
    bool isCheckingSession() const { return m_isCheckingSession; }
    bool isHandlingAccountNotFound() const { return m_isHandlingAccountNotFound; }
    bool hasExpiryTimer() const;
    bool hasSessionTimer() const;

    // SessionState
    bool isSigningOut() const override { return m_isLoggingOut; }
    KeyValueStore& sessionStore() const override { return *m_store; }
    QCoro::Task<> checkSession() override;

    // The identity provider's token-exchange address; the configured one
    // (AppConfig.firebaseTokenUrl) unless set.
    void setTokenExchangeUrl(const QString& url) { m_tokenExchangeUrl = url; }
    QString tokenExchangeUrl() const;

    // ---- session
    void setupToken(const QString& accessToken, const std::optional<QString>& refreshToken);
    QCoro::Task<> refreshDBToken();
    // The user record's reply: its body, or none (no body, or the user was
    // signed out), or the failure the user is shown.
    using UserInfoResult = Result<std::optional<QJsonObject>>;
    QCoro::Task<UserInfoResult> getUserInfo();
    QCoro::Task<> handleAccountNotFound();
    QCoro::Task<> logout();
    void stopBackgroundTimersOnShutdown();
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    // The last step of every sign-in; never fails.
    QCoro::Task<> screenRedirect();
    // Exchanges an identity-provider refresh token: the decoded reply, or
    // the failure's text.
    QCoro::Task<AccountResult> getTokenId(QString refreshToken);

    // ---- e-mail and password sign-in
    // POST "auth/signin" without a bearer token; on success stores the
    // token pair (setupToken) and gives the reply body. A failure gives its
    // text (the service's translated error, the connection text, or
    // "Unexpected error occurred: ..." for a reply without a token).
    QCoro::Task<AccountResult> loginDBWithEmailAndPassword(QString email, QString password);
    // The request echo of the sign-in, password masked.
    QString signInDebugLine(const QJsonObject& body) const;

    // ---- account calls (the profile's in authentication_repository_profile.cpp
    // give the reply or the failure's text, as the account pages' calls do)
    struct ImageRetention {
        std::optional<QList<int>> options;
        std::optional<int> retentionDays;
        bool operator==(const ImageRetention&) const = default;
    };
    // The retention calls and the feedback give their failure as the value:
    // no reply, an error reply (but a rejected token or an unknown user, which
    // sign the user out and give the empty answer) or anything unexpected.
    QCoro::Task<Result<ImageRetention>> getImageRetention();
    // The reply's "success".
    QCoro::Task<Result<bool>> updateImageRetention(int days);
    QCoro::Task<AccountResult> updateUserInfo(QString displayName, QString country);
    QCoro::Task<AccountResult> sendChangeEmailVerification(QString newEmail, QString language);
    QCoro::Task<AccountResult> sendPhoneVerification(QString phone);
    QCoro::Task<AccountResult> sendChangePasswordVerification(QString newPassword);
    QCoro::Task<AccountResult> submitFeedback(QString comment, QString currentScreen, QStringList files,
                                              std::optional<QString> imageUrl, std::optional<QString> logText);

    // ---- sign-up, e-mail codes, password reset and confirmed account changes
    // (authentication_repository_account.cpp). Each gives the decoded reply
    // body (callers read its "success") or the failure's text: no reply
    // gives the connection-error text, an error reply the service's
    // translated error, anything else "Unexpected error occurred: …".
    // The signed-out calls send no bearer token.
    QCoro::Task<AccountResult> registerDBWithEmailAndPassword(QString email, QString password, QString displayName,
                                                              QString phoneNumber);
    QCoro::Task<AccountResult> sendCodeVerification(QString email);
    QCoro::Task<AccountResult> verifyVerificationCode(QString email, QString code);
    QCoro::Task<AccountResult> resendVerifyCode(QString email);
    QCoro::Task<AccountResult> resetPassword(QString email);
    QCoro::Task<AccountResult> confirmResetPassword(QString email, QString newPassword);
    // The signed-in confirmations; a missing token fails before any request.
    QCoro::Task<AccountResult> confirmChangePassword(QString code, QString newPassword);
    // Both refresh the stored user after a reply with a success status.
    QCoro::Task<AccountResult> confirmChangeEmail(QString newEmail, QString code);
    QCoro::Task<AccountResult> confirmUpdatePhone(QString phoneNumber, QString code);

    // ---- Google sign-in (authentication_repository_google.cpp)
    // Hands the identity provider's token to the service, which answers with
    // its own token pair; the pair is set up as the session. The decoded
    // reply body, or the failure as for the sign-in calls (a reply whose
    // "success" is false is one).
    QCoro::Task<AccountResult> verifyUserGoogle(QString token, QString email, QString phoneNumber);

    // ---- helpers, public for their tests
    // The token's "exp" as a local time; none for anything but three parts,
    // a payload that is no JSON object, or an "exp" that is not an integer.
    static std::optional<QDateTime> tokenExpiry(const QString& token);
    // "{H}h {M}m" of a duration.
    static QString formatDuration(qint64 ms);
    // Translated i18nKey, else the message, else the general text.
    static QString errorMessage(const ErrorResponse& error);
    static ShownFailure errorFailure(const ErrorResponse& error);
    // A failed feedback or sign-in request as the failure the caller shows.
    static ShownFailure feedbackError(const RequestError& error);

protected:
    void onInit() override;
    void onReady() override;
    void onClose() override;

private:
    void logTokenExpiry(const QString& token);
    void startExpiryTimer(const QDateTime& instant);
    void startSessionTimer();
    void stopSessionTimer();
    void showSessionInvalidMessage(const QString& reason);
    void syncUser();
    QCoro::Task<> resumeRefresh();
    QCoro::Task<> runLogout();
    QCoro::Task<AccountResult> accountCall(int method, QString path, QJsonObject body);
    // The account-call rule of the user record and the retention reads: the
    // failure to show, or none when the user was signed out for a rejected
    // token or an unknown user.
    QCoro::Task<std::optional<ShownFailure>> accountReadFailure(std::exception_ptr failure);
    static ShownFailure accountFailure(const RequestError& error);
    // ---- account pages (authentication_repository_account.cpp)
    QCoro::Task<AccountResult> accountPageCall(QString path, QJsonObject body, bool authorize);
    QCoro::Task<AccountResult> confirmContactChange(QString path, QJsonObject body);

    ServiceContainer& m_container;
    HttpClient* m_client;
    KeyValueStore* m_store;
    std::unique_ptr<ClockTimer> m_expiryTimer;
    std::unique_ptr<ClockTimer> m_sessionTimer;
    std::optional<QDateTime> m_lastSessionCheck;
    bool m_isCheckingSession = false;
    bool m_isLoggingOut = false;
    bool m_isHandlingAccountNotFound = false;
    NullableObservable<AuthUserProfile> m_reactiveUser;
    QString m_tokenExchangeUrl;
    QMetaObject::Connection m_storeConnection;
    QMetaObject::Connection m_lifecycleConnection;
};

} // namespace zarvi
