/*
 * Tells single polygon clicks from double clicks by comparing each click with the one remembered
 * before it, then asks the controller to add a vertex or commit the draft.
 */
#include "features/workspace/mask_tools/polygon_click_closer.h"

#include "core/clock.h"
#include "features/workspace/mask_tools/mask_paint_controller.h"

namespace zarvi {

void PolygonClickCloser::click(MaskPaintController& holder, const QString& uuid, MaskStrokePoint point, bool isEraser)
{
    const qint64 now = Clock::instance().monotonicMs();
    const std::optional<LastClick> last = m_last;
    m_last = LastClick{now, point};
    if (last && now - last->atMs < kDoubleClickMs && holder.selectionDraftImageKey() == uuid.trimmed() &&
        holder.selectionDraftPoints().size() >= 3) {
        const double dx = point.x - last->point.x;
        const double dy = point.y - last->point.y;
        if (dx * dx + dy * dy <= kDoubleClickDistanceSquared) {
            // Forgotten, so a third quick click cannot pair with this one.
            m_last.reset();
            holder.commitSelection(uuid, isEraser);
            return;
        }
    }
    holder.addPolygonVertex(uuid, point, isEraser);
}

} // namespace zarvi
