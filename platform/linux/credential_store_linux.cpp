#include "platform/linux/credential_store_linux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <dlfcn.h>
#include <qt6keychain/keychain.h>

namespace zarvi::platform::linux_impl {

namespace {

const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");
const QString kDefaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");

template <class Job>
Job* makeJob(QObject* parent, const QString& name)
{
    auto* job = new Job(QString::fromLatin1(LinuxCredentialStore::kServiceName), parent);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

CredentialResult failure(QKeychain::Job* job)
{
    CredentialResult result;
    result.ok = false;
    result.error = job->errorString();
    return result;
}

// libsecret keeps one connection to the secret service for the whole
// process, with an open session in it. When the keyring daemon restarts,
// that session is gone and every later request fails with "The session does
// not exist". Dropping the kept connection makes the next request open a new
// one. Nothing to do when the keychain library never loaded libsecret.
void forgetSecretServiceConnection()
{
    void* library = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return;
    using Disconnect = void (*)();
    if (auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "secret_service_disconnect")))
        disconnect();
    dlclose(library);
}

// Runs a keychain request; a request that failed for a reason other than
// access or a missing entry runs once more on a fresh connection (see
// forgetSecretServiceConnection).
template <class Job, class Setup, class Finish>
void runWithRetry(QObject* owner, const QString& name, Setup setup, Finish finish, bool retried = false)
{
    auto* job = makeJob<Job>(owner, name);
    setup(job);
    QObject::connect(job, &QKeychain::Job::finished, owner,
                     [owner = QPointer<QObject>(owner), name, setup, finish, retried](QKeychain::Job* finished) {
                         if (owner && !retried && finished->error() == QKeychain::OtherError) {
                             forgetSecretServiceConnection();
                             runWithRetry<Job>(owner.data(), name, setup, finish, true);
                             return;
                         }
                         finish(finished);
                     });
    job->start();
}

// Asks the secret service whether its default collection is locked; answers
// false when it cannot tell.
void isDefaultCollectionLocked(QObject* owner, std::function<void(bool)> done)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(false);
        return;
    }
    auto message = QDBusMessage::createMethodCall(
        kSecretsService, kDefaultCollection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 10000), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [done = std::move(done)](QDBusPendingCallWatcher* call) {
                         QDBusPendingReply<QDBusVariant> reply = *call;
                         done(!reply.isError() && reply.value().variant().toBool());
                         call->deleteLater();
                     });
}

} // namespace

void LinuxCredentialStore::writeSecret(const QString& name, const QString& secret, Callback done)
{
    runWithRetry<QKeychain::WritePasswordJob>(
        this, name, [secret](QKeychain::WritePasswordJob* job) { job->setTextData(secret); },
        [done = std::move(done)](QKeychain::Job* finished) {
            done(finished->error() == QKeychain::NoError ? CredentialResult{} : failure(finished));
        });
}

void LinuxCredentialStore::readSecret(const QString& name, Callback done)
{
    runWithRetry<QKeychain::ReadPasswordJob>(
        this, name, [](QKeychain::ReadPasswordJob*) {},
        [this, done = std::move(done)](QKeychain::Job* finished) {
            switch (finished->error()) {
            case QKeychain::NoError: {
                CredentialResult result;
                result.secret = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
                done(result);
                return;
            }
            case QKeychain::EntryNotFound:
                // A locked keyring hides its items: libsecret then answers
                // "not found". Telling that apart keeps a remembered password
                // from looking forgotten while the keyring is locked.
                isDefaultCollectionLocked(this, [done](bool locked) {
                    if (locked)
                        done(CredentialResult{false, std::nullopt, QStringLiteral("The keyring is locked.")});
                    else
                        done(CredentialResult{});
                });
                return;
            default:
                done(failure(finished));
                return;
            }
        });
}

void LinuxCredentialStore::deleteSecret(const QString& name, Callback done)
{
    runWithRetry<QKeychain::DeletePasswordJob>(
        this, name, [](QKeychain::DeletePasswordJob*) {},
        [done = std::move(done)](QKeychain::Job* finished) {
            const auto error = finished->error();
            done(error == QKeychain::NoError || error == QKeychain::EntryNotFound ? CredentialResult{}
                                                                                  : failure(finished));
        });
}

} // namespace zarvi::platform::linux_impl
