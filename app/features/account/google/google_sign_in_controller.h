#pragma once
// Google sign-in from the sign-in and sign-up pages: browser consent, the
// identity provider's credential sign-in, the choice of the token the
// service checks, the service's identity check, then the common end of
// every sign-in (user record, screenRedirect). The two pages differ only in
// what they say: the sign-in page checks the connection first and warns when
// the browser's answer does not come in time; the sign-up page stays silent
// then and always reports failures with the failure's own text.
#include "core/controller.h"
#include "core/observable.h"
#include "utils/failures/result.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AuthenticationRepository;
class FirebaseIdentityClient;
class GoogleSignInClient;
class KeyValueStore;
class ServiceContainer;
struct IdentityProviderUser;

enum class GoogleSignInPage { signIn, signUp };

// What the flow shows; application() gives the snack bars, the toast and
// the loading indicator.
struct GoogleSignInNotices {
    std::function<void(const QString& title, const QString& message)> warning;
    std::function<void(const QString& title, const QString& message)> error;
    std::function<void(const QString& message)> toast;
    std::function<void()> stopLoading;

    static GoogleSignInNotices application();
};

// Whom the flow talks to; every unset member is the application's own.
struct GoogleSignInServices {
    GoogleSignInClient* google = nullptr; // GoogleSignInHelper::instance()
    FirebaseIdentityClient* identity = nullptr; // FirebaseIdentityClient::instance()
    AuthenticationRepository* repository = nullptr; // the registered session repository
    KeyValueStore* store = nullptr; // the repository's store, else the container's
    std::function<QCoro::Task<bool>()> isConnected; // the container's NetworkManager.isConnected
    GoogleSignInNotices notices;
};

class GoogleSignInController : public Controller {
    Q_OBJECT
public:
    static constexpr qint64 kSignOutWaitMs = 5000;
    static constexpr qint64 kBrowserWaitMs = 30000;
    static constexpr qint64 kVerifyWaitMs = 60000;
    static inline const QString kErrorTitle = QStringLiteral("Oh Snap");

    // `container` is the one of the page it runs for (its connection check).
    GoogleSignInController(ServiceContainer& container, GoogleSignInPage page, GoogleSignInServices services = {},
                           QObject* parent = nullptr);
    ~GoogleSignInController() override;

    GoogleSignInPage page() const { return m_page; }
    // True while a Google sign-in runs; the button has no action meanwhile.
    Observable<bool>& isGoogleLoading() { return m_isGoogleLoading; }
    const Observable<bool>& isGoogleLoading() const { return m_isGoogleLoading; }

    // The whole flow; never fails (failures end in a notice or in silence).
    // A call while one runs does nothing.
    QCoro::Task<> loginWithGoogle();

    // True when a failure text means the user gave up ("cancel", "aborted"
    // or "user fallback", in any letter case).
    static bool isCancellation(const QString& failureText);

protected:
    void onClose() override;

private:
    QCoro::Task<> run();
    // The flow's steps: the failure to report, or nothing when the flow
    // ended on its own (signed in, given up, or a notice already shown).
    QCoro::Task<std::optional<ShownFailure>> signInSteps();
    QCoro::Task<Result<QString>> chooseServiceToken(IdentityProviderUser user);
    QCoro::Task<> reportFailure(QString text);
    void showTimeoutNotice(bool connected);

    AuthenticationRepository* repository() const;
    KeyValueStore& store() const;
    QCoro::Task<bool> connected() const;

    ServiceContainer& m_container;
    GoogleSignInPage m_page;
    GoogleSignInServices m_services;
    Observable<bool> m_isGoogleLoading{false};
};

} // namespace zarvi
