#pragma once
// The account pages on a real local photo service: a navigator over the
// application's route table in a window, a private key-value store, the
// session repository registered like at start-up, a fake clock, a
// connectivity report, and an in-memory credential storage for the
// remembered sign-in.
#include "core/clock.h"
#include "core/navigator.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "platform/connectivity.h"
#include "platform/credential_store.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/local_service/auth_state.h"
#include "utils/network/http_client.h"
#include "utils/storage/key_value_store.h"

#include <QHash>
#include <QStringList>
#include <QTimer>
#include <memory>

class QAbstractButton;
class QLineEdit;

namespace zarvi {
class OtpCodeForm;
class ZTextFormField;
} // namespace zarvi

namespace zarvi::test {

class FakeConnectivity final : public platform::Connectivity {
public:
    QList<platform::ConnectivityKind> kinds{platform::ConnectivityKind::wifi};
    QList<platform::ConnectivityKind> checkConnectivity() const override { return kinds; }
    QString backendName() const override { return QStringLiteral("test"); }
};

class AccountTest : public LocalServiceFixture {
public:
    // A second account whose address the client's e-mail check accepts
    // (the demo account's ".local" is longer than the check allows).
    static inline const QString kPatEmail = QStringLiteral("pat.doe@example.com");
    static inline const QString kPatPassword = QStringLiteral("Pat#1234");

protected:
    void SetUp() override;
    void TearDown() override;

    local_service::AuthState& auth() { return local_service::AuthState::of(service()); }

    void addPat();
    // Signs a user in at the service and stores the session.
    void signIn(const QString& email = kPatEmail, const QString& password = kPatPassword);
    // Opens `route` (replacing the stack) with `arguments`.
    void open(const QString& route, const QVariant& arguments = {});
    // The remembered sign-in: e-mail and save time in the store, password in
    // the credential storage.
    void remember(const QString& email, const QString& password, int daysAgo = 0);

    // Runs events and posted deletions.
    static void settle();
    // Real I/O and fake time until `done`: `steps` slices of fake time, each
    // after a short real wait, then real waiting alone; false when it never
    // came.
    bool drive(const std::function<bool()>& done, int steps = 200);
    // Real I/O only.
    bool until(const std::function<bool()>& done) { return waitUntil(done); }

    QStringList routeNames() const;
    QString topPageName() const;
    QVariantMap topPageArguments() const;
    QWidget* topWidget() const;
    QWidget* topPage() const;
    template <class T>
    T* find(const QString& name) const
    {
        for (QWidget* root : {topWidget(), topPage()})
            if (root)
                if (T* found = root->findChild<T*>(name))
                    return found;
        return nullptr;
    }
    ZTextFormField* field(const QString& name) const;
    // Types into a field as a user does (formatters and validation run).
    void type(const QString& fieldName, const QString& text);
    void click(const QString& buttonName);
    OtpCodeForm* codeForm() const;
    // Types the six characters of `code` into the boxes of the form on top.
    void typeCode(const QString& code);
    QStringList noticeTitles() const;
    bool loaderOpen() const;
    int requests(const QString& path) const
    {
        return int(const_cast<AccountTest*>(this)->service().requestsTo(path).size());
    }
    QJsonObject lastBody(const QString& path) const;
    // The debug log mentions `text`.
    bool logged(const QString& text) const;

    FakeClock clock;
    TempDir folder;
    KeyValueStore store;
    FakeConnectivity connectivity;
    MemoryCredentialStore credentials;
    std::unique_ptr<HttpClient> client;
    AuthenticationRepository* repository = nullptr;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    QStringList debugLines;
};

} // namespace zarvi::test
