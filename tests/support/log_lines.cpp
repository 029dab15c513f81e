#include "tests/support/log_lines.h"

#include <QMutex>

namespace zarvi::test::log_lines {
namespace {

QMutex g_mutex;
QStringList g_lines;

void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&g_mutex);
    g_lines.append(text);
}

} // namespace

QtMessageHandler install()
{
    return qInstallMessageHandler(collect);
}

void clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

QStringList all()
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

} // namespace zarvi::test::log_lines
