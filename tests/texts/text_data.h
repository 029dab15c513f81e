#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

namespace zarvi::test {

// The shipped texts of one locale ("vi", "en" or "zh") as key path -> text,
// read straight from app/i18n/<locale>/*.txt. Keys still marked #TODO are
// absent.
const QHash<QString, QString>& shippedTexts(const QString& locale);

// One shipped text, empty when absent or still #TODO.
QString textOf(const char* locale, const QString& key);
QString textOf(const char* locale, const char* key);

// The raw lines of one group file of one locale, empty lines left out.
QStringList groupLines(const char* locale, const char* group);

// The key of a text line, or of a "#TODO <key>" line.
QString keyOfLine(const QString& line);

// The {name} placeholders of a text, sorted.
QStringList placeholdersOf(const QString& text);

} // namespace zarvi::test
