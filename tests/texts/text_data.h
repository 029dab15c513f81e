#pragma once
#include <QHash>
#include <QString>

namespace zarvi::test {

// The shipped texts of one locale ("vi", "en" or "zh") as key path -> text,
// read straight from app/i18n/<locale>/*.txt. Keys still marked #TODO are
// absent.
const QHash<QString, QString>& shippedTexts(const QString& locale);

} // namespace zarvi::test
