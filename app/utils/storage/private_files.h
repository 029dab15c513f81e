#pragma once
// Owner-only files and folders for what the application keeps about its
// user (the key-value store with the session's tokens, its backup, the local
// database). On Linux files get mode 0600 and the folders the application
// makes get 0700; where the platform has no such modes these do nothing.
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

} // namespace zarvi::private_files
