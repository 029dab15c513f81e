/*
 * Builds the list of cache folders and shows it as a popup menu over the current navigator. Each
 * entry's tap handler passes its folder value to the controller, while the coroutine itself just
 * waits for the menu to close and ignores its result.
 */
#include "features/preferences/cache_folder_menu.h"

#include "core/navigator.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/popups/z_full_screen_loader.h"

#include <QPointer>

namespace zarvi {

QList<CacheFolderMenuEntry> cacheFolderMenuEntries()
{
    // The first string of each pair is a key that reaches startOpeningCacheFolder() unchanged, so
    // it is not free to be reworded like a label.
    return {
        {QStringLiteral("all"), QStringLiteral("Mở tất cả thư mục cache")},
        {QStringLiteral("app_cache"),
         QStringLiteral("Cache ảnh (%1)").arg(QString::fromLatin1(ZarviCacheManager::kFolderName))},
        {QStringLiteral("temp"), QStringLiteral("Thư mục tạm & preview (tmp)")},
        {QStringLiteral("merged_images"), QStringLiteral("Ảnh ghép mặt (merged_images)")},
        {QStringLiteral("addon_working"), QStringLiteral("Ảnh làm việc (remove/inpaint)")},
        {QStringLiteral("masks"), QStringLiteral("Addon Masks (remove/inpaint)")},
        {QStringLiteral("documents"),
         QStringLiteral("Cơ sở dữ liệu %1 (Documents)").arg(ZHelperFunctions::databaseFileName())},
        {QStringLiteral("photoshop"), QStringLiteral("Thư mục Photoshop Workdir")},
    };
}

QCoro::Task<> showCacheFolderMenu(QWidget* context, PreviewSettingController& controller, QPoint globalPosition)
{
    Navigator* navigator = Navigator::current();
    if (!navigator || !navigator->isVisible())
        co_return;
    (void)context;
    // The tap handlers hold a weak pointer, so a tap after the controller is gone does nothing.
    QPointer<PreviewSettingController> holder(&controller);
    QList<ZPopupMenuEntry> entries;
    const QList<CacheFolderMenuEntry> folders = cacheFolderMenuEntries();
    for (int i = 0; i < folders.size(); ++i) {
        ZPopupMenuEntry entry;
        entry.text = folders[i].label;
        // Sets the "all" entry apart from the single folders.
        entry.dividerAfter = i == 0;
        // The menu closes first; the folder opens in the holder's scope.
        entry.onTap = [holder, value = folders[i].value] {
            if (holder)
                holder->startOpeningCacheFolder(value);
        };
        entries.append(entry);
    }
    // The popup is placed in the navigator's coordinates, with the given point as the top left
    // corner of a 40 by 40 anchor.
    const QRect anchor(navigator->mapFromGlobal(globalPosition), QSize(40, 40));
    const ZDialogRef menu = ZFullScreenLoader::openCustomPopupMenu(anchor, entries);
    if (menu.isNull())
        co_return;
    auto closing = navigator->result(menu.id());
    co_await closing;
}

} // namespace zarvi
