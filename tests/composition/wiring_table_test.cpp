#include "bootstrap/app_bootstrap.h"
#include "bootstrap/app_wiring.h"
#include "config/app_config.h"
#include "tests/composition/wiring_table.h"
#include "utils/constants/enums.h"

#include <QMap>
#include <QSet>
#include <gtest/gtest.h>

using namespace zarvi;

// The table in docs/ARCHITECTURE.md is exactly the inventory's list of
// points that wait, with the same capability: a row can be neither
// forgotten when a hook is added nor left behind when it is installed (the
// composition test checks the second against the running application).
TEST(WiringTable, ListsExactlyTheInventorysWaitingPoints)
{
    QString error;
    const QList<test::WiringRow> rows = test::readWiringTable(&error);
    // Markers missing or a line that is no row are errors; no row at all is
    // the table of a bootstrap that installs every point.
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    const StartupServices none;
    QMap<QString, QString> waiting;
    QSet<QString> names;
    for (const WiringPoint& point : AppWiring::points(none)) {
        EXPECT_FALSE(names.contains(point.name)) << "listed twice in the inventory: " << point.name.toStdString();
        names.insert(point.name);
        if (!point.awaits.isEmpty())
            waiting.insert(point.name, point.awaits);
    }

    QSet<QString> inTable;
    for (const test::WiringRow& row : rows) {
        SCOPED_TRACE("docs/ARCHITECTURE.md line " + std::to_string(row.line));
        EXPECT_FALSE(inTable.contains(row.point)) << "a second row for " << row.point.toStdString();
        inTable.insert(row.point);
        EXPECT_FALSE(row.capability.isEmpty()) << row.point.toStdString();
        if (!names.contains(row.point)) {
            ADD_FAILURE() << "the table names a point the inventory (AppWiring::points) does not know: "
                          << row.point.toStdString();
            continue;
        }
        if (!waiting.contains(row.point)) {
            ADD_FAILURE() << "listed as waiting but installed today (remove the row): " << row.point.toStdString();
            continue;
        }
        EXPECT_EQ(row.capability, waiting.value(row.point)) << row.point.toStdString();
    }
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        EXPECT_TRUE(inTable.contains(it.key())) << "waits for the " << it.value().toStdString()
                                                << " but has no row in the table: " << it.key().toStdString();
}

namespace {
QStringList g_warnings;
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
}
} // namespace

// A point that should be installed and is not never passes for success:
// it is named as missing, and a development build warns about it at start.
TEST(WiringTable, AnUnsetStepIsNamedAndLoggedInDevelopmentBuilds)
{
    StartupServices unset; // as if the bootstrap had installed no step
    const QStringList missing = AppWiring::missing(unset);
    EXPECT_TRUE(missing.contains(QStringLiteral("StartupServices::openAppStorage")));
    EXPECT_TRUE(missing.contains(QStringLiteral("StartupServices::registerAuthenticationRepository")));
    EXPECT_TRUE(missing.contains(QStringLiteral("StartupServices::registerTaskManagerBadge")));

    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    AppWiring::reportUnset(unset);
    qInstallMessageHandler(previous);
    if (AppConfig::instance().environment() == AppEnvironment::dev) {
        EXPECT_TRUE(g_warnings.contains(
            QStringLiteral("[Wiring] NOT INSTALLED, its owner exists: StartupServices::openAppStorage")))
            << g_warnings.join('\n').toStdString();
    } else {
        EXPECT_TRUE(g_warnings.isEmpty()) << "production builds stay quiet";
    }
}
