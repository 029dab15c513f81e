#pragma once
#include <QList>
#include <QString>

namespace zarvi::test {

// One row of the wiring table: the point and the capability that will
// install it.
struct WiringRow {
    QString point;
    QString capability;
    int line = 0;
};

// The rows between the table's markers in docs/ARCHITECTURE.md; `error`
// names what is wrong with the file when it cannot be read.
QList<WiringRow> readWiringTable(QString* error);

} // namespace zarvi::test
