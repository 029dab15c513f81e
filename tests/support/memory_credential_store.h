#pragma once
// The protected credential storage kept in memory, for tests: CI machines
// have no secret service. Answers on the next turn of the event loop, as the
// real storages do; can be told to fail.
#include "platform/credential_store.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace zarvi::test {

class MemoryCredentialStore final : public platform::CredentialStore {
public:
    using platform::CredentialStore::CredentialStore;

    void writeSecret(const QString& name, const QString& secret, Callback done) override
    {
        ++writes;
        answer(std::move(done), [this, name, secret] {
            secrets.insert(name, secret);
            return platform::CredentialResult{};
        });
    }
    void readSecret(const QString& name, Callback done) override
    {
        ++reads;
        answer(std::move(done), [this, name] {
            platform::CredentialResult result;
            if (secrets.contains(name))
                result.secret = secrets.value(name);
            return result;
        });
    }
    void deleteSecret(const QString& name, Callback done) override
    {
        ++deletes;
        answer(std::move(done), [this, name] {
            secrets.remove(name);
            return platform::CredentialResult{};
        });
    }

    QHash<QString, QString> secrets;
    // While set, every request fails with this text and changes nothing.
    QString failWith;
    int writes = 0;
    int reads = 0;
    int deletes = 0;

private:
    template <class Fn>
    void answer(Callback done, Fn apply)
    {
        QTimer::singleShot(0, this, [this, done = std::move(done), apply = std::move(apply)] {
            if (!failWith.isEmpty()) {
                done(platform::CredentialResult{false, std::nullopt, failWith});
                return;
            }
            done(apply());
        });
    }
};

} // namespace zarvi::test
