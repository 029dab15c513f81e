#pragma once
#include "core/timeout.h"

#include <QtGlobal>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// Awaits `task` for at most `ms` on the Clock: true when it ended in time,
// false at the bound. The bound ends the wait, not the work: the task runs
// on in the background. A failure within the bound is rethrown. The
// shutdown's name for the framework's withTimeout.
inline QCoro::Task<bool> boundedWait(QCoro::Task<> task, qint64 ms)
{
    return withTimeout(std::move(task), ms);
}

} // namespace zarvi
