#pragma once
// What the export queue asks of the external image editor: a layered PSD
// written beside a finished export. The editor's open service registers
// itself in the service container under this interface; without one no
// PSD is written.
#include "data/models/image_model.h"

#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ExportPsdSidecar {
public:
    virtual ~ExportPsdSidecar() = default;
    virtual QCoro::Task<> exportPsdAlongside(ImageModelPtr image, QString savedPath, QString psdPath) = 0;
};

} // namespace zarvi
