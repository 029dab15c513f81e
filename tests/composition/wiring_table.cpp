#include "tests/composition/wiring_table.h"

#include <QFile>
#include <QStringList>

namespace zarvi::test {

namespace {
QString cell(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('`')) && text.endsWith(QLatin1Char('`')))
        text = text.mid(1, text.size() - 2);
    return text;
}
} // namespace

QList<WiringRow> readWiringTable(QString* error)
{
    QFile file(QStringLiteral(ZARVI_ARCHITECTURE_DOC));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read ") + file.fileName();
        return {};
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const int begin = lines.indexOf(QStringLiteral("<!-- wiring-table:begin -->"));
    const int end = lines.indexOf(QStringLiteral("<!-- wiring-table:end -->"));
    if (begin < 0 || end < begin) {
        *error = QStringLiteral("no wiring-table markers in ") + file.fileName();
        return {};
    }
    QList<WiringRow> rows;
    for (int i = begin + 1; i < end; ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        QStringList cells = line.split(QLatin1Char('|'));
        if (cells.size() < 4 || !cells.first().isEmpty()) {
            *error = QStringLiteral("line %1 is not a table row: %2").arg(i + 1).arg(line);
            return {};
        }
        const QString point = cell(cells.at(1));
        if (point == QLatin1String("Point") || point.startsWith(QLatin1String("---")))
            continue; // the heading and its rule
        rows.append(WiringRow{point, cell(cells.at(2)), i + 1});
    }
    return rows;
}

} // namespace zarvi::test
