#pragma once
// The developer menu of the cache row's folder button: one entry per cache
// folder, the chosen one opened in the file manager.
#include <QList>
#include <QPoint>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace zarvi {

class PreviewSettingController;

struct CacheFolderMenuEntry {
    QString value; // what openCacheFolderByType takes
    QString label;
};
// The entries in menu order (labels are the same in every language).
QList<CacheFolderMenuEntry> cacheFolderMenuEntries();

// Shows the menu anchored at `globalPosition` and, once a folder is chosen,
// opens it; nothing when the menu closes without a choice or there is no
// navigator to show it in.
QCoro::Task<> showCacheFolderMenu(QWidget* context, PreviewSettingController& controller, QPoint globalPosition);

} // namespace zarvi
