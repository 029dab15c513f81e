#include "platform/file_names.h"

#include <QRegularExpression>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace zarvi::platform {
namespace {

bool isForbidden(QChar c)
{
    if (c.category() == QChar::Other_Control)
        return true;
    switch (c.unicode()) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    // The controls of the writing direction: marks, embeddings, overrides
    // and isolates.
    case 0x061C:
    case 0x200E:
    case 0x200F:
    case 0x202A:
    case 0x202B:
    case 0x202C:
    case 0x202D:
    case 0x202E:
    case 0x2066:
    case 0x2067:
    case 0x2068:
    case 0x2069:
        return true;
    default:
        return false;
    }
}

// Outer blanks and trailing dots, repeatedly ("a . ." → "a").
QString trimmedEnds(QString text)
{
    for (;;) {
        const QString before = text;
        text = text.trimmed();
        while (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        if (text == before)
            return text;
    }
}

bool isDeviceName(const QString& stem)
{
    // U+00B9, U+00B2, U+00B3: the superscript digits one, two and three.
    static const QRegularExpression device(
        QStringLiteral(
            "^(CON|PRN|AUX|NUL|COM[0-9\u00B9\u00B2\u00B3]|LPT[0-9\u00B9\u00B2\u00B3]|CONIN\\$|CONOUT\\$|CLOCK\\$)$"),
        QRegularExpression::CaseInsensitiveOption);
    return device.match(stem.trimmed()).hasMatch();
}

// The longest prefix of whole characters (grapheme clusters) whose UTF-8
// form has at most `maxBytes` bytes.
QString cutToBytes(const QString& text, int maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype keep = 0;
    int bytes = 0;
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        const int size = int(QStringView(text).mid(previous, next - previous).toUtf8().size());
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        keep = next;
        previous = next;
    }
    return text.left(keep);
}

} // namespace

QString safeBaseName(const QString& name, const QString& extension, int roomBytes, const QString& fallback)
{
    QString text;
    text.reserve(name.size());
    for (QChar c : name)
        if (!isForbidden(c))
            text.append(c);
    while (text.contains(QStringLiteral("..")))
        text.replace(QStringLiteral(".."), QString());
    text = trimmedEnds(text);

    const int extensionBytes = extension.isEmpty() ? 0 : 1 + int(extension.toUtf8().size());
    // Room for a "_" a device name may need after the cut.
    text = trimmedEnds(cutToBytes(text, kMaxFileNameBytes - roomBytes - extensionBytes - 1));

    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? text : text.left(dot);
    if (isDeviceName(stem))
        text.insert(stem.trimmed().size(), QLatin1Char('_'));
    if (text.isEmpty())
        return fallback;
    return text;
}

} // namespace zarvi::platform
