#pragma once
// What the editor buttons ask of the external editor's open service: its
// busy flag and the open of one result over its original. The open service
// registers itself in the service container under this interface.
#include "core/observable.h"
#include "data/models/image_model.h"

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class PhotoshopResultOpener {
public:
    virtual ~PhotoshopResultOpener() = default;
    // True while an open is being prepared.
    virtual Observable<bool>& openingFlag() = 0;
    // Opens the image's result in the editor; fails with a ValidationFailure
    // whose message is an "error.photoshop." key, or with another error.
    virtual QCoro::Task<> openResult(ImageModelPtr image) = 0;
};

} // namespace zarvi
