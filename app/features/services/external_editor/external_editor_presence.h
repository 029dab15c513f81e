#pragma once
// Whether the external image editor is installed on this machine, as the
// preferences holder last found it. The export dialog's editor option
// follows the flag and reads it again when it builds the export items.
// The editor's install finder registers it in the container; while none is
// registered the editor counts as not found.
#include "core/observable.h"

namespace zarvi {

class ExternalEditorPresence {
public:
    virtual ~ExternalEditorPresence() = default;
    // True while an install was found.
    virtual Observable<bool>& editorFound() = 0;
};

} // namespace zarvi
