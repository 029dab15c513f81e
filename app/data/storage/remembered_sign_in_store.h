#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class KeyValueStore;
namespace platform {
class CredentialStore;
} // namespace platform

// The remembered sign-in of "Remember for 30 days": the trimmed e-mail and
// the moment of remembering in the key-value store, the password only in the
// operating system's protected credential storage. It counts as present when
// the save time is stored, and expires when more than 30 whole days old.
// The sign-in writes it; the password reset and change replace the password
// for the same e-mail; the sign-in and forgotten-password pages read it.
// UI thread only. A password never reaches the key-value store or a debug
// line.
class RememberedSignInStore {
public:
    static inline const QString kEmailKey = QStringLiteral("REMEMBER_ME_EMAIL");
    static inline const QString kSaveTimeKey = QStringLiteral("REMEMBER_ME_SAVE_TIME");
    static inline const QString kPasswordEntry = QStringLiteral("REMEMBER_ME_PASSWORD");
    static constexpr int kMaxAgeDays = 30;

    // The default store and the registered credential storage when none are given.
    explicit RememberedSignInStore(KeyValueStore* store = nullptr, platform::CredentialStore* credentials = nullptr);

    // Replaces the credential storage every store without its own uses
    // (tests); null goes back to the registered plugin.
    static void setDefaultCredentialStore(platform::CredentialStore* credentials);

    struct Remembered {
        QString email;
        QString password; // empty unless asked for, or when none is kept
    };

    bool isPresent() const;
    // The remembered e-mail as stored ("" when absent); no expiry check.
    QString rememberedEmail() const;

    // The remembered sign-in, after the expiry check: one older than 30
    // whole days (or with an unreadable save time) is removed, password
    // included, and none is returned. The password is read only when
    // `withPassword`; a storage failure gives an empty password.
    QCoro::Task<std::optional<Remembered>> load(bool withPassword);

    // The first half of load(), at once: the expiry check (an expired
    // record's key-value entries go now, its password in the background)
    // and the remembered e-mail ("" when absent); none when nothing valid
    // is remembered.
    std::optional<QString> checkNow();
    // The remembered password; "" when none is kept or the storage fails.
    QCoro::Task<QString> rememberedPassword();
    // Whether the last read of the password failed because the credential
    // storage could not answer (locked, absent), rather than holding none.
    bool lastReadFailed() const { return m_lastReadFailed; }

    // Remembers `email` (trimmed) and `password` (as typed), stamped now.
    // False when the password could not be kept (the e-mail is remembered
    // all the same).
    QCoro::Task<bool> remember(QString email, QString password);

    // After a password reset or change: when a sign-in is remembered for
    // `email` (both trimmed), replaces its password; a reset also renews the
    // save time (the 30 days start again), a change keeps it. True when it
    // did.
    enum class SaveTime { Renew, Keep };
    QCoro::Task<bool> updatePasswordFor(QString email, QString newPassword, SaveTime saveTime = SaveTime::Renew);

    // Removes the three items.
    QCoro::Task<> forget();

    // Whole days (fraction dropped) from `saveTime` to `now`; none when the
    // text is no local date-time.
    static std::optional<qint64> ageInDays(const QString& saveTime, const QDateTime& now);
    // The save time as stored: local time, ISO-8601, milliseconds, no zone.
    static QString formatSaveTime(const QDateTime& moment);

private:
    std::optional<QString> check(bool* expired);
    platform::CredentialStore* credentials() const;
    QCoro::Task<bool> writePassword(QString password);
    QCoro::Task<std::optional<QString>> readPassword();
    QCoro::Task<bool> deletePassword();

    KeyValueStore* m_store;
    platform::CredentialStore* m_credentials;
    bool m_lastReadFailed = false;
};

} // namespace zarvi
