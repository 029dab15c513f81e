#include "bootstrap/image_utilities_hooks.h"

#include "data/local/merged_image_store.h"
#include "utils/image/z_image_utils.h"

namespace zarvi {

void installImageUtilitiesHooks()
{
    MergedImageStore::instance().setComposer(&ZImageUtils::mergeMultipleFromUrlsWithFeather);
}

} // namespace zarvi
