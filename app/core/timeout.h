#pragma once
#include <QtGlobal>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// Awaits `task` for at most `ms` on the Clock: true when it completed in
// time, false at the bound (the task is not cancelled: it runs on). A
// failure of the task within the bound is rethrown.
QCoro::Task<bool> withTimeout(QCoro::Task<> task, qint64 ms);

} // namespace zarvi
