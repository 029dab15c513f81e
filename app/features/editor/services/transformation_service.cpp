/*
 * Holds one view matrix, changed by gestures and by preset zoom levels alike through
 * onTransformationChange. The copy in matrix is filled once in onInit and then follows the
 * controller's change signal until onClose, so currentScale reads what rebuilding views see.
 * applyScale depends on the two sizes the zoomable view has last written.
 */
#include "features/editor/services/transformation_service.h"

#include <QVector3D>
#include <algorithm>
#include <cmath>

namespace zarvi {

TransformationService::TransformationService() = default;

void TransformationService::onInit()
{
    matrix = transformationController.value();
    m_following = connect(&transformationController, &ObservableBase::changed, this,
                          [this] { matrix = transformationController.value(); });
}

void TransformationService::onClose()
{
    disconnect(m_following);
}

void TransformationService::onTransformationChange(const QMatrix4x4& transformation)
{
    transformationController = transformation;
}

QMatrix4x4 TransformationService::centredScale(double scale, const QSizeF& boundary, const QSizeF& contained)
{
    const double W = boundary.width();
    const double H = boundary.height();
    const double w = contained.width();
    const double h = contained.height();
    // The fitted image lies at the whole-number offset a inside the
    // boundary; b is its whole-number half width (std::round takes halves
    // away from zero).
    const double a = std::round((W - w) / 2.0);
    const double b = std::round(w / 2.0);
    // Horizontally this comes to half the boundary width times (1 - scale), apart from rounding.
    // With W 400, w 300 and scale 2, a is 50 and b is 150, so tx is -100 - 300 + 200 = -200; the
    // image then spans -100 to 500, around the middle at 200.
    const double tx = (W - w * scale) / 2.0 - (w * scale) / 2.0 - (a - b) * scale;
    const double ty = (H - h * scale) / 2.0;
    QMatrix4x4 out;
    out.scale(float(scale), float(scale), float(scale));
    float* data = out.data();
    data[12] = float(tx);
    data[13] = float(ty);
    data[14] = 0;
    return out;
}

void TransformationService::applyScale(double scale)
{
    onTransformationChange(centredScale(scale, boundarySize.value(), containedImageSize.value()));
}

double TransformationService::currentScale() const
{
    const float* m = matrix.value().constData();
    double largest = 0;
    for (int column = 0; column < 3; ++column) {
        const QVector3D axis(m[column * 4], m[column * 4 + 1], m[column * 4 + 2]);
        largest = std::max(largest, double(axis.length()));
    }
    return largest;
}

} // namespace zarvi
