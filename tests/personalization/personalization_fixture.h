#pragma once
// The local photo service with the demo user signed in: a real token in the
// test's key-value store, the user's record under "currentUser" and a
// session repository on that store and client.
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "tests/personalization/finished_task.h"
#include "tests/service_calls/service_calls_fixture.h"
#include "tools/local_service/auth_state.h"

#include <QJsonObject>

namespace zarvi::test {

class SignedInServiceTest : public ServiceCallsTest {
protected:
    void SetUp() override
    {
        ServiceCallsTest::SetUp();
        ServiceContainer::instance().clear();
        local_service::AuthState& auth = local_service::AuthState::of(service());
        demo = auth.userByEmail(QString::fromLatin1(local_service::AuthState::kDemoEmail));
        ASSERT_NE(demo, nullptr);
        // Tokens outlive every wait the tests make on the fake clock.
        auth.setAccessLifetime(30 * 86400);
        const local_service::AuthState::Tokens tokens = auth.issue(*demo);
        store.write(QStringLiteral("token"), tokens.accessToken);
        store.write(QStringLiteral("refresh_token"), tokens.refreshToken);
        signIn(demo->email);
        ServiceContainer::instance().put<AuthenticationRepository>(
            new AuthenticationRepository(ServiceContainer::instance(), client.get(), &store));
        // The repository refreshes the session once it is ready; calls sent
        // meanwhile would carry the token the refresh retires.
        ASSERT_TRUE(waitUntil([this] { return logged(QStringLiteral("User info synced after refresh")); }));
    }
    void TearDown() override
    {
        ServiceContainer::instance().clear();
        ServiceCallsTest::TearDown();
    }
    void signIn(const QString& email)
    {
        QJsonObject user{{QStringLiteral("id"), demo->id}};
        if (!email.isNull())
            user.insert(QStringLiteral("email"), email);
        store.write(QStringLiteral("currentUser"), user);
    }
    void signOut() { store.remove(QStringLiteral("currentUser")); }
    int requestsTo(const QString& path) { return int(service().requestsTo(path).size()); }

    local_service::AuthState::User* demo = nullptr;
};

} // namespace zarvi::test
