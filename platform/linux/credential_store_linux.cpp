#include "platform/linux/credential_store_linux.h"

#include <qt6keychain/keychain.h>

namespace zarvi::platform::linux_impl {

namespace {

template <class Job>
Job* makeJob(QObject* parent, const QString& name)
{
    auto* job = new Job(QString::fromLatin1(LinuxCredentialStore::kServiceName), parent);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

} // namespace

void LinuxCredentialStore::writeSecret(const QString& name, const QString& secret, Callback done)
{
    auto* job = makeJob<QKeychain::WritePasswordJob>(this, name);
    job->setTextData(secret);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* finished) {
        CredentialResult result;
        result.ok = finished->error() == QKeychain::NoError;
        if (!result.ok)
            result.error = finished->errorString();
        done(result);
    });
    job->start();
}

void LinuxCredentialStore::readSecret(const QString& name, Callback done)
{
    auto* job = makeJob<QKeychain::ReadPasswordJob>(this, name);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* finished) {
        CredentialResult result;
        switch (finished->error()) {
        case QKeychain::NoError:
            result.secret = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
            break;
        case QKeychain::EntryNotFound:
            break;
        default:
            result.ok = false;
            result.error = finished->errorString();
            break;
        }
        done(result);
    });
    job->start();
}

void LinuxCredentialStore::deleteSecret(const QString& name, Callback done)
{
    auto* job = makeJob<QKeychain::DeletePasswordJob>(this, name);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* finished) {
        CredentialResult result;
        const auto error = finished->error();
        result.ok = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        if (!result.ok)
            result.error = finished->errorString();
        done(result);
    });
    job->start();
}

} // namespace zarvi::platform::linux_impl
