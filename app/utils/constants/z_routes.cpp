/*
 * Builds the sidebar's route list on the first call and hands out that same list afterwards.
 */
#include "utils/constants/z_routes.h"

namespace zarvi {

const QStringList& ZRoutes::sideMenuItems()
{
    static const QStringList items{dashboard,      addons,      addonDetail, collection,    profile,    changePassword,
                                   previewSetting, savedImages, renderPhoto, addonFavorite, userPrompts};
    return items;
}

} // namespace zarvi
