/*
 * Parses the shipped text files into one ShippedLocale per folder, to be compared with the
 * generated tree. shippedLocale takes the group names from groups.txt and reads the group files in
 * that order, so the key list follows the files. The flat-only texts are read last and kept apart.
 * Unreadable files and malformed lines are skipped in silence and show up as missing keys.
 */
#include "tests/localization/shipped_texts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

namespace zarvi::test {

namespace {

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

// Reads `<key> <JSON string>` and `#TODO <key>` lines.
void readFile(const QString& path, QStringList* keys, QHash<QString, std::optional<QString>>& texts)
{
    for (QString line : readLines(path)) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Must come before the comment test below, which would drop these lines because they start
        // with # too.
        if (line.startsWith(QStringLiteral("#TODO "))) {
            if (keys)
                keys->append(line.mid(6));
            texts.insert(line.mid(6), std::nullopt);
            continue;
        }
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype space = line.indexOf(u' ');
        // The bare JSON string is wrapped in brackets, as QJsonDocument holds an array or an
        // object at its root, and is read back as element 0.
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray("[") + line.mid(space + 1).toUtf8() + QByteArray("]"));
        if (space <= 0 || !document.isArray() || document.array().size() != 1 || !document.array().at(0).isString())
            continue;
        if (keys)
            keys->append(line.left(space));
        texts.insert(line.left(space), document.array().at(0).toString());
    }
}

} // namespace

const ShippedLocale& shippedLocale(const QString& folder)
{
    // Filled once per folder and never emptied; QMap leaves its nodes in place on insertion, so
    // references handed out earlier stay valid.
    static QMap<QString, ShippedLocale> cache;
    if (cache.contains(folder))
        return cache[folder];
    ShippedLocale& locale = cache[folder];
    const QString root = QStringLiteral(ZARVI_I18N_DIR);
    for (QString group : readLines(root + QStringLiteral("/groups.txt"))) {
        group = group.trimmed();
        if (!group.isEmpty())
            readFile(root + u'/' + folder + u'/' + group + QStringLiteral(".txt"), &locale.keys, locale.texts);
    }
    QHash<QString, std::optional<QString>> flat;
    readFile(root + u'/' + folder + QStringLiteral("/_flat_only.txt"), nullptr, flat);
    for (auto it = flat.cbegin(); it != flat.cend(); ++it) {
        if (it.value())
            locale.flatOnly.insert(it.key(), *it.value());
    }
    return locale;
}

} // namespace zarvi::test
