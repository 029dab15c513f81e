#pragma once
// The protected credential storage kept in memory, for tests: CI machines
// have no secret service. Answers on the next turn of the event loop, as the
// real storages do; can be told to fail.
#include "platform/credential_store.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <utility>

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
        auto reply = [this, done = std::move(done), apply = std::move(apply)] {
            if (!failWith.isEmpty()) {
                done(platform::CredentialResult{false, std::nullopt, failWith});
                return;
            }
            done(apply());
        };
        if (m_holding)
            m_held.append(std::move(reply));
        else
            QTimer::singleShot(0, this, std::move(reply));
    }

public:
    // While held, requests wait unanswered (a storage that asks the user to
    // unlock it); release() answers them in order, on the next loop turn.
    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        for (auto& reply : std::exchange(m_held, {}))
            QTimer::singleShot(0, this, std::move(reply));
    }
    qsizetype heldRequests() const { return m_held.size(); }

private:
    bool m_holding = false;
    QList<std::function<void()>> m_held;
};

} // namespace zarvi::test
