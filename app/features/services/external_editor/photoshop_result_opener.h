#pragma once
// What the editor buttons ask of the external editor's open service: its
// busy flag and the open of one result over its original. The open service
// registers itself in the service container under this interface.
#include "core/observable.h"
#include "data/models/image_model.h"
#include "utils/failures/result.h"

#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// What a successful open gives back (nothing to read: it started).
struct PhotoshopPreparedFiles {
    bool operator==(const PhotoshopPreparedFiles&) const = default;
};

// How an open ended: started, none when another open was already running,
// or the failure the user is shown (an "error.photoshop." key and its text).
using PhotoshopOpenOutcome = Result<std::optional<PhotoshopPreparedFiles>>;

class PhotoshopResultOpener {
public:
    virtual ~PhotoshopResultOpener() = default;
    // True while an open is being prepared.
    virtual Observable<bool>& openingFlag() = 0;
    // Opens the image's result in the editor; an expected failure is the
    // outcome's, an exception is something unexpected.
    virtual QCoro::Task<PhotoshopOpenOutcome> openResult(ImageModelPtr image) = 0;
};

} // namespace zarvi
