#pragma once
// The one writer of files the user keeps (exports, saved results, 4K
// downloads): the name is made safe, the bytes go to a temporary file in the
// target folder, are flushed and synced, and the temporary takes the first
// free name of "name.ext", "name (1).ext", "name (2).ext", … by a rename
// that never replaces (Linux: renameat2 with RENAME_NOREPLACE, a hard link
// where the file system lacks it; Windows: MoveFileExW without
// MOVEFILE_REPLACE_EXISTING). A clash is settled by the rename itself, so a
// file made meanwhile by someone else is never overwritten, and two writers
// of one name get two files. Nothing stays behind on failure or cancel.
//
// Blocking: run it on the thread pool.
#include "platform/file_names.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

namespace zarvi::kept_files {

// A file that could not be written; the message carries the system's text.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

// Raised when `isCancelled` said so before the rename; nothing was kept.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("the write was cancelled") {}
};

// The longest file name, in bytes of UTF-8.
inline constexpr int kMaxNameBytes = platform::kMaxFileNameBytes;
// The highest number tried in " (n)" before giving up.
inline constexpr int kMaxNumber = 99999;
// The base name used when nothing is left of the given one.
inline constexpr const char* kFallbackBaseName = "export";

// A base name (without extension) fit for any file system, by the one set
// of name rules (platform::safeBaseName: forbidden, control and
// writing-direction characters and ".." removed, outer blanks and trailing
// dots trimmed, a Windows device name such as CON, COM1, COM¹ or CONIN$,
// also before a dot, followed by "_"), cut at whole characters so that the
// name, " (99999)", the dot and `extension` fit kMaxNameBytes; "export"
// when nothing is left.
QString sanitizeBaseName(const QString& name, const QString& extension);

// A lower-case extension of 1 to 10 ASCII letters or digits; empty when the
// given one is not such.
QString plainExtension(const QString& extension);

// "name.ext" for 0, "name (n).ext" otherwise.
QString numberedName(const QString& baseName, const QString& extension, int number);

struct Options {
    // Polled after the bytes are on disk and before the rename.
    std::function<bool()> isCancelled;
    // Fault injection for tests: runs once the temporary file is complete
    // and synced, with its path, before the rename.
    std::function<void(const QString& temporaryPath)> beforeRename;
};

// Writes `bytes` into the existing absolute `folder` under the sanitised
// `baseName` and `extension` (plainExtension; a refused one throws), the
// first free numbered name. The full path of the file written. Throws
// WriteError (folder missing or not writable, disk full, a failed sync or
// rename) or Cancelled.
QString writeNew(const QString& folder, const QString& baseName, const QString& extension, const QByteArray& bytes,
                 const Options& options = {});

// True when `path` names an entry directly inside `folder`.
bool isDirectlyInside(const QString& path, const QString& folder);

} // namespace zarvi::kept_files
