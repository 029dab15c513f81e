#include "tests/texts/text_data.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

namespace zarvi::test {

const QHash<QString, QString>& shippedTexts(const QString& locale)
{
    static QMap<QString, QHash<QString, QString>> cache;
    if (cache.contains(locale))
        return cache[locale];
    QHash<QString, QString>& texts = cache[locale];
    const QDir folder(QStringLiteral(ZARVI_I18N_DIR) + QLatin1Char('/') + locale);
    for (const QString& name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& rawLine : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(rawLine);
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const qsizetype space = line.indexOf(QLatin1Char(' '));
            if (space <= 0)
                continue;
            // The text is a JSON string literal: parse it inside an array.
            const QJsonDocument document =
                QJsonDocument::fromJson(QByteArray("[") + line.mid(space + 1).toUtf8() + QByteArray("]"));
            if (document.isArray() && document.array().size() == 1 && document.array().at(0).isString())
                texts.insert(line.left(space), document.array().at(0).toString());
        }
    }
    return texts;
}

} // namespace zarvi::test
