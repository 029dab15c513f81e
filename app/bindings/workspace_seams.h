#pragma once
#include "data/repositories/local/person_repository.h"

namespace zarvi {

class ServiceContainer;

// The registrations the workspace route makes for parts built elsewhere:
// its state holder (lazy, when absent), found also as the saved-images
// zone's WorkspaceDropState and as the sidebar's WorkspaceSelection while a
// workspace is open, and the crop upload of the person store.
class WorkspaceSeams {
public:
    WorkspaceSeams() = delete;

    static void install();
    // The crop upload of the file repository in `container`, in the person
    // store's terms.
    static PersonRepository::CropUploader cropUploader(ServiceContainer& container);
};

} // namespace zarvi
