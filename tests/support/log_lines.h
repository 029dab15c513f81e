#pragma once
// Every message the process logs, kept for a test to read: the handler
// replaces Qt's while a test runs and the test puts the previous one back.
#include <QStringList>
#include <QtGlobal>

namespace zarvi::test::log_lines {

// Installs the collecting handler; returns the one it replaced.
QtMessageHandler install();
// Forgets what was collected so far.
void clear();
// What was collected so far, oldest first.
QStringList all();

} // namespace zarvi::test::log_lines
