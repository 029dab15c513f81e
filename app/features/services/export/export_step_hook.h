#pragma once
// Fault injection for tests: runs on the export's worker thread after each
// step of a local export ("decoded", "scaled", "encoded"). Empty removes it.
#include <QString>
#include <functional>

namespace zarvi {

void setExportStepHook(std::function<void(const QString& step)> hook);

} // namespace zarvi
