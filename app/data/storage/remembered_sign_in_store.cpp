/*
 * Keeps one remembered e-mail and its save time in a key-value store and the matching password in
 * a platform credential storage, tied together by fixed keys. check() only judges whether the
 * record is still valid; checkNow() and load() act on the verdict, the first without waiting for
 * the password's removal, the second awaiting it. The credential storage answers through
 * callbacks, so run() turns each request into an awaitable result that the three password helpers
 * log and unpack. The save time decides whether a record exists, which is why a first save writes
 * it last.
 */
#include "data/storage/remembered_sign_in_store.h"

#include "core/clock.h"
#include "core/completer.h"
#include "platform/credential_store.h"
#include "platform/plugins.h"
#include "utils/network/network_hooks.h"
#include "utils/storage/key_value_store.h"

namespace zarvi {

namespace {

platform::CredentialStore* g_defaultCredentials = nullptr;

constexpr qint64 kDayMs = 86'400'000;

void debugLine(const QString& line)
{
    Network::debug(QStringLiteral("[RememberMe] ") + line);
}

using Request = std::function<void(platform::CredentialStore&, platform::CredentialStore::Callback)>;

// Runs one credential request and awaits its answer; a storage that is gone
// before it answers counts as a failure.
QCoro::Task<platform::CredentialResult> run(platform::CredentialStore* credentials, Request request)
{
    // A missing storage answers with an ordinary failure, so the password helpers need no null
    // check of their own.
    if (!credentials)
        co_return platform::CredentialResult{false, std::nullopt, QStringLiteral("no credential storage")};
    Completer<platform::CredentialResult> answer;
    // The callback holds its own copy of the completer, so it does not refer to this coroutine's
    // frame when the answer arrives.
    request(*credentials, [answer](platform::CredentialResult result) mutable { answer.complete(std::move(result)); });
    platform::CredentialResult result = co_await answer.future();
    co_return result;
}

} // namespace

RememberedSignInStore::RememberedSignInStore(KeyValueStore* store, platform::CredentialStore* credentials)
    : m_store(store ? store : &KeyValueStore::instance()), m_credentials(credentials)
{
}

void RememberedSignInStore::setDefaultCredentialStore(platform::CredentialStore* credentials)
{
    g_defaultCredentials = credentials;
}

// Resolved at each request rather than in the constructor, so a default set later also reaches
// stores that already exist. The order is the store's own storage, the default, then the
// registered plugin.
platform::CredentialStore* RememberedSignInStore::credentials() const
{
    if (m_credentials)
        return m_credentials;
    if (g_defaultCredentials)
        return g_defaultCredentials;
    return platform::plugin<platform::CredentialStore>();
}

bool RememberedSignInStore::isPresent() const
{
    return m_store->contains(kSaveTimeKey);
}

QString RememberedSignInStore::rememberedEmail() const
{
    return m_store->readString(kEmailKey);
}

QString RememberedSignInStore::formatSaveTime(const QDateTime& moment)
{
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<qint64> RememberedSignInStore::ageInDays(const QString& saveTime, const QDateTime& now)
{
    const QString text = saveTime.trimmed();
    QDateTime saved = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!saved.isValid())
        saved = QDateTime::fromString(text, Qt::ISODate);
    // Only a text that neither format can read gives no age, and check() then treats the record as
    // expired.
    if (!saved.isValid())
        return std::nullopt;
    // A text without a zone designator reads as local time, as the writers store it.
    const qint64 ms = saved.msecsTo(now);
    // For example, 30 days and 23 hours are 2,674,800,000 ms and give 30, which check() still
    // accepts; 31 full days give 31, which it does not. A save time later than now gives zero or a
    // negative age and passes as well.
    return ms / kDayMs; // truncates towards zero: a part of a day does not count
}

std::optional<QString> RememberedSignInStore::check(bool* expired)
{
    *expired = false;
    if (!isPresent())
        return std::nullopt;
    const QJsonValue raw = m_store->read(kSaveTimeKey);
    // A stored value that is not a text has no age either, so it takes the same way out as an
    // unreadable one.
    const std::optional<qint64> age =
        raw.isString() ? ageInDays(raw.toString(), Clock::instance().now()) : std::nullopt;
    if (!age || *age > kMaxAgeDays) {
        debugLine(age ? QStringLiteral("Remembered sign-in expired (%1 days old); removed.").arg(*age)
                      : QStringLiteral("Remembered sign-in has no readable save time; removed."));
        *expired = true;
        return std::nullopt;
    }
    return m_store->readString(kEmailKey);
}

std::optional<QString> RememberedSignInStore::checkNow()
{
    bool expired = false;
    const std::optional<QString> email = check(&expired);
    // A QCoro task runs up to its first suspension when called, so both key-value removals in
    // forget() are done before the e-mail is returned.
    if (expired)
        forget(); // not awaited: the key-value entries are gone at once, the password follows
    return email;
}

QCoro::Task<QString> RememberedSignInStore::rememberedPassword()
{
    const std::optional<QString> password = co_await readPassword();
    // A failed read and an absent password both become an empty text here; m_lastReadFailed keeps
    // the difference.
    co_return password.value_or(QString());
}

QCoro::Task<std::optional<RememberedSignInStore::Remembered>> RememberedSignInStore::load(bool withPassword)
{
    bool expired = false;
    const std::optional<QString> email = check(&expired);
    if (expired) {
        // Awaited, so the storage has answered the deletion before the caller learns that nothing
        // is remembered.
        co_await forget();
    }
    if (!email)
        co_return std::nullopt;
    Remembered remembered;
    remembered.email = *email;
    if (withPassword) {
        remembered.password = co_await rememberedPassword();
    }
    co_return remembered;
}

QCoro::Task<bool> RememberedSignInStore::remember(QString email, QString password)
{
    m_store->write(kEmailKey, email.trimmed());
    const bool kept = co_await writePassword(password);
    // Stamped whether or not the password was kept, since the record is still of use for its
    // e-mail alone.
    m_store->write(kSaveTimeKey, formatSaveTime(Clock::instance().now()));
    co_return kept;
}

QCoro::Task<bool> RememberedSignInStore::updatePasswordFor(QString email, QString newPassword, SaveTime saveTime)
{
    // Both entries must exist, so a reset or change cannot create a record for someone who never
    // asked to be remembered.
    if (!isPresent() || !m_store->contains(kEmailKey))
        co_return false;
    if (m_store->readString(kEmailKey).trimmed() != email.trimmed())
        co_return false;
    const bool kept = co_await writePassword(newPassword);
    // When the password cannot be written the save time stays as it was, so the 30 days are not
    // extended.
    if (!kept)
        co_return false;
    if (saveTime == SaveTime::Renew)
        m_store->write(kSaveTimeKey, formatSaveTime(Clock::instance().now()));
    co_return true;
}

QCoro::Task<> RememberedSignInStore::forget()
{
    // The two entries go before the password, so the record already counts as absent while the
    // deletion is pending, and also when it fails.
    m_store->remove(kEmailKey);
    m_store->remove(kSaveTimeKey);
    (void)co_await deletePassword();
}

QCoro::Task<bool> RememberedSignInStore::writePassword(QString password)
{
    auto request =
        run(credentials(), [password](platform::CredentialStore& store, platform::CredentialStore::Callback done) {
            store.writeSecret(kPasswordEntry, password, std::move(done));
        });
    const platform::CredentialResult result = co_await std::move(request);
    if (!result.ok)
        debugLine(QStringLiteral("Could not keep the password: ") + result.error);
    co_return result.ok;
}

QCoro::Task<std::optional<QString>> RememberedSignInStore::readPassword()
{
    auto request = run(credentials(), [](platform::CredentialStore& store, platform::CredentialStore::Callback done) {
        store.readSecret(kPasswordEntry, std::move(done));
    });
    const platform::CredentialResult result = co_await std::move(request);
    // Set by reads alone, on success too: a storage that answers without a secret clears an
    // earlier failure.
    m_lastReadFailed = !result.ok;
    if (!result.ok) {
        debugLine(QStringLiteral("Could not read the password: ") + result.error);
        co_return std::nullopt;
    }
    co_return result.secret;
}

QCoro::Task<bool> RememberedSignInStore::deletePassword()
{
    auto request = run(credentials(), [](platform::CredentialStore& store, platform::CredentialStore::Callback done) {
        store.deleteSecret(kPasswordEntry, std::move(done));
    });
    const platform::CredentialResult result = co_await std::move(request);
    if (!result.ok)
        debugLine(QStringLiteral("Could not delete the password: ") + result.error);
    co_return result.ok;
}

} // namespace zarvi
