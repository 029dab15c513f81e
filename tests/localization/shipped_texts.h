#pragma once
// The text data files read on their own (not through the generator), so the
// generated tree can be held against them.
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace zarvi::test {

struct ShippedLocale {
    QStringList keys; // tree keys, in file order
    QHash<QString, std::optional<QString>> texts; // nothing for "#TODO <key>"
    QHash<QString, QString> flatOnly;
};

// "vi", "en" or "zh".
const ShippedLocale& shippedLocale(const QString& folder);

} // namespace zarvi::test
