#include "tests/framework/framework_support.h"

namespace zarvi::test {

namespace {
QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines.append(message);
    }
    if (g_previous && type != QtDebugMsg)
        g_previous(type, context, message);
}
} // namespace

DebugLines::DebugLines()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    m_previous = qInstallMessageHandler(capture);
    g_previous = m_previous;
}

DebugLines::~DebugLines()
{
    qInstallMessageHandler(m_previous);
}

QStringList DebugLines::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

QStringList DebugLines::matching(const QString& prefix) const
{
    QStringList result;
    for (const QString& line : lines())
        if (line.startsWith(prefix))
            result.append(line);
    return result;
}

} // namespace zarvi::test
