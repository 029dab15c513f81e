#pragma once
// The one place that knows which file names the file systems we write to
// take. Files written on Linux are copied to Windows, so every name follows
// Windows' rules too, on every platform: the kept-file writer, the updater's
// download and every writer that builds a name from outside text use it.
#include <QString>

namespace zarvi::platform {

// The longest file name most file systems take, in bytes of UTF-8.
inline constexpr int kMaxFileNameBytes = 255;

// `name`, a base name without its extension, made into one that every file
// system keeps and shows as it is:
// - removed: control characters (U+0000–U+001F, U+007F–U+009F),
//   \ / : * ? " < > |, the controls of the writing direction (U+061C,
//   U+200E, U+200F, U+202A–U+202E, U+2066–U+2069; with U+202E before it,
//   "gpj.exe" shows as "exe.jpg"), and "..";
// - trimmed: outer blanks and trailing dots (Windows drops trailing dots and
//   blanks, so "a." and "a" would be one file);
// - cut at whole characters (grapheme clusters) so that the name,
//   `roomBytes` more bytes and "." with `extension` fit kMaxFileNameBytes;
// - a Windows device name before the first dot, in any letter case and with
//   any blanks after it, gets a "_" right after it: CON, PRN, AUX, NUL,
//   COM0–COM9, LPT0–LPT9, COM¹ COM² COM³ LPT¹ LPT² LPT³ (the superscript
//   digits Windows reads as digits), CONIN$, CONOUT$ and CLOCK$ ("CON" →
//   "CON_", "con.tar" → "con_.tar", "Con " → "Con_"). The name is mapped,
//   never refused, so nothing the user meant to keep is lost, and the "_"
//   goes after the device name so the name still begins with what was
//   typed. CLOCK$ is no device on current Windows but was one on earlier
//   ones; a "_" costs nothing there;
// - `fallback` when nothing is left.
// A name already safe is returned unchanged, so applying it again changes
// nothing.
QString safeBaseName(const QString& name, const QString& extension, int roomBytes, const QString& fallback);

} // namespace zarvi::platform
