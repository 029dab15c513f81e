#pragma once
// The editor's zoom and pan. Its view transformation drives the zoomable
// view of the unedited image and the result layer above it, so both move
// together; the zoomable view reports the size it has and the size of the
// image fitted into it, and hands every pinch or drag back through
// onTransformationChange. The bottom bar's zoom levels go through
// applyScale, which zooms with the image centred.
//
// Matrices are QMatrix4x4, whose data() is column-major: entries 12, 13 and
// 14 are the translation along x, y and z.
#include "core/controller.h"
#include "core/observable.h"

#include <QMatrix4x4>
#include <QSizeF>

namespace zarvi {

class TransformationService : public Controller {
    Q_OBJECT
public:
    TransformationService();

    // The transformation the image views apply; it notifies only when it is
    // replaced by a different matrix.
    Observable<QMatrix4x4> transformationController;
    // A copy of it, for views that rebuild on it.
    Observable<QMatrix4x4> matrix;
    // Written by the zoomable view on every layout.
    Observable<QSizeF> boundarySize{QSizeF(0, 0)};
    Observable<QSizeF> containedImageSize{QSizeF(0, 0)};

    void onTransformationChange(const QMatrix4x4& transformation);
    // Zooms by `scale` with the fitted image centred in the boundary.
    void applyScale(double scale);
    // The largest scale of `matrix` on any of its three axes.
    double currentScale() const;

    // The matrix applyScale makes for these sizes.
    static QMatrix4x4 centredScale(double scale, const QSizeF& boundary, const QSizeF& contained);

protected:
    void onInit() override;
    void onClose() override;

private:
    QMetaObject::Connection m_following;
};

} // namespace zarvi
