#pragma once
#include "platform/file_drop.h"

namespace zarvi::platform::linux_impl {

// File drops through Qt's drag and drop (XDND on X11, the data device on
// Wayland): the watched widget accepts drops, and a filter on it turns
// drag and drop events carrying local file addresses into reports.
class LinuxFileDrop final : public FileDrop {
    Q_OBJECT
public:
    using FileDrop::FileDrop;

    void watch(QWidget* area, FileDropHandlers handlers) override;
    void unwatch(QWidget* area) override;

    // The local files among the addresses of a drag's data, in order.
    static QStringList localFiles(const QList<QUrl>& urls);
};

} // namespace zarvi::platform::linux_impl
