#pragma once
#include "core/clock.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/account/google/firebase_identity_client.h"
#include "features/account/google/google_sign_in_controller.h"
#include "features/account/google/google_sign_in_helper.h"
#include "tests/google_sign_in/fake_oauth_services.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "utils/network/http_client.h"
#include "utils/storage/key_value_store.h"

#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace zarvi::test {

struct Notice {
    QString kind; // "warning", "error" or "toast"
    QString title;
    QString message;
    bool operator==(const Notice&) const = default;
};

inline void PrintTo(const Notice& notice, std::ostream* out)
{
    *out << notice.kind.toStdString() << " [" << notice.title.toStdString() << "] " << notice.message.toStdString();
}

// A coroutine started by a test, with its end recorded.
struct FlowRun {
    bool done = false;
    std::exception_ptr error;
    std::optional<QCoro::Task<>> runner;
};

// Everything a Google sign-in talks to, on 127.0.0.1: the fake consent page
// and code exchange, the fake identity provider, the local photo service.
// The browser is the test's: the launcher keeps the consent address and the
// test opens it (or not) when it wants. Time is a fake clock.
class GoogleSignInTest : public LocalServiceFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    GoogleSignInSettings googleSettings() const;
    // A flow whose connection check answers `online`.
    std::unique_ptr<GoogleSignInController> makeController(GoogleSignInPage page);
    // A flow of `container`'s page: its connection check asks that
    // container's monitor.
    std::unique_ptr<GoogleSignInController> makeController(GoogleSignInPage page, ServiceContainer& container);

    std::shared_ptr<FlowRun> launch(QCoro::Task<> task);
    // Real I/O until `done`, the clock standing still.
    bool settle(const std::function<bool()>& done, int timeoutMs = kHangGuardMs);
    // Waits until the consent page was handed to the browser.
    bool consentOpened(int count = 1)
    {
        return settle([&] { return launcher.opened.size() >= count; });
    }
    // The user finishes the consent in the browser: the status of the page
    // the loopback listener answered.
    int finishConsent();

    bool logged(const QString& fragment) const;
    QJsonObject lastVerifyBody();

    FakeClock clock;
    TempDir folder;
    KeyValueStore store;
    FakeGoogle google;
    FakeIdentityProvider identityProvider;
    CapturingUrlLauncher launcher;
    TestBrowser browser;
    // The clients' loopback port: 0, any free one at each sign-in, so that
    // tests running side by side never reach for the same port.
    quint16 redirectPort = 0;
    bool online = true;

    std::unique_ptr<HttpClient> client;
    std::unique_ptr<AuthenticationRepository> repository;
    std::unique_ptr<GoogleSignInClient> googleClient;
    std::unique_ptr<FirebaseIdentityClient> identity;

    QStringList debugLines;
    QList<Notice> notices;
    QStringList routes;
    int loaderStops = 0;
};

} // namespace zarvi::test
