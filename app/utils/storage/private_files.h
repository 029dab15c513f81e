#pragma once
// Owner-only files and folders for what the application keeps about its
// user (the key-value store with the session's tokens, its backup, the local
// database, the work files of the temporary folder). On Linux files get mode
// 0600 and the folders the application makes get 0700; where the platform
// has no such modes these do nothing.
#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace zarvi::private_files {

inline constexpr QFileDevice::Permissions kFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates `path` and its missing parents; every folder created here is
// owner-only, existing ones keep their mode. True when `path` is a folder
// afterwards.
bool makeFolder(const QString& path);
// Makes the existing folder `path` owner-only (a folder the application owns).
void restrictFolder(const QString& path);
// Makes the existing file `path` owner-only; nothing when it does not exist.
void restrictFile(const QString& path);
// Creates `path` empty and owner-only when it does not exist yet, so that
// nothing ever sees it with wider permissions; an existing file is
// restricted instead.
bool createFile(const QString& path);

// Writes `bytes` to `path` atomically (a temporary file renamed into place)
// as an owner-only file. False when anything failed; the old file then stays.
bool writeFile(const QString& path, const QByteArray& bytes);

// Takes `path` as a private folder of the running user, creating it
// owner-only when missing. True only when it is then a real folder (not a
// link), owned by the running user and writable by no one else; it is made
// owner-only. A folder that fails is left as it is: it may be somebody
// else's, planted where the application looks (a shared temporary folder).
bool claimFolder(const QString& path);

// Makes a new owner-only folder with a unique name, `prefix` followed by six
// random characters, inside `parent`; its path, or empty on failure.
QString makeUniqueFolder(const QString& parent, const QString& prefix);

// True when the entry at `path` (not followed when it is a link) belongs to
// the running user; always true where the platform has no file owners.
bool ownedByUser(const QString& path);

} // namespace zarvi::private_files
