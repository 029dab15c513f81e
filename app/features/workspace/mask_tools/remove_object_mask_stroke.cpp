/*
 * Copies, flattens and snapshots one image's mask record. copyWith() starts from a full copy and
 * overwrites it field by field, so a layer list that is not replaced still points at the same
 * layers as the source. The value functions turn the pointers into plain lists, and fromState()
 * takes the three pointer lists for one undo step.
 */
#include "features/workspace/mask_tools/remove_object_mask_stroke.h"

namespace zarvi {

bool RemoveObjectMaskState::hasStrokes() const
{
    // A null entry or a stroke without points does not count, so a non-empty list can still give
    // false.
    for (const MaskStrokePtr& stroke : m_strokes) {
        if (stroke && !stroke->points.isEmpty())
            return true;
    }
    return false;
}

RemoveObjectMaskState RemoveObjectMaskState::copyWith(MaskUploadStatus status,
                                                      const RemoveObjectMaskStateChanges& changes) const
{
    RemoveObjectMaskState copy = *this;
    copy.m_uploadStatus = status;
    if (changes.strokes)
        copy.m_strokes = *changes.strokes;
    if (changes.segments)
        copy.m_segments = *changes.segments;
    if (changes.regions)
        copy.m_regions = *changes.regions;
    if (changes.localCompositePath)
        copy.m_localCompositePath = changes.localCompositePath;
    if (changes.maskFileId)
        copy.m_maskFileId = changes.maskFileId;
    if (changes.maskImageUrl)
        copy.m_maskImageUrl = changes.maskImageUrl;
    if (changes.isDirty)
        copy.m_isDirty = *changes.isDirty;
    // Must come after the assignments above: a path, id or address given in the same call is then
    // dropped too.
    if (changes.clearUpload) {
        copy.m_localCompositePath.reset();
        copy.m_maskFileId.reset();
        copy.m_maskImageUrl.reset();
    }
    copy.m_uploadError = changes.uploadError;
    return copy;
}

QList<MaskStroke> RemoveObjectMaskState::strokeValues() const
{
    QList<MaskStroke> values;
    values.reserve(m_strokes.size());
    // Each pointer is dereferenced untested, so the list must hold no null here, although
    // hasStrokes() skips one.
    for (const MaskStrokePtr& stroke : m_strokes)
        values.append(*stroke);
    return values;
}

QList<MaskSegment> RemoveObjectMaskState::segmentValues() const
{
    QList<MaskSegment> values;
    values.reserve(m_segments.size());
    for (const MaskSegmentPtr& segment : m_segments)
        values.append(*segment);
    return values;
}

QList<MaskRegion> RemoveObjectMaskState::regionValues() const
{
    QList<MaskRegion> values;
    values.reserve(m_regions.size());
    for (const MaskRegionPtr& region : m_regions)
        values.append(*region);
    return values;
}

RemoveObjectMaskLayersSnapshot RemoveObjectMaskLayersSnapshot::fromState(const RemoveObjectMaskState& state)
{
    return {state.strokes(), state.segments(), state.regions()};
}

} // namespace zarvi
