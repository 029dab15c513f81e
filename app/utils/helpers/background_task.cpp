#include "utils/helpers/background_task.h"

namespace zarvi {

namespace {
Q_GLOBAL_STATIC(QThreadPool, g_backgroundPool)
} // namespace

QThreadPool* backgroundPool()
{
    return g_backgroundPool();
}

} // namespace zarvi
