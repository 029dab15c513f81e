#pragma once
// The mask record of one workspace image as the mask tools keep it, and one
// step of its undo history.
//
// Strokes, segments and regions never change once made, so the record and
// the history hold them by shared pointer: a history step copies three
// lists of pointers, and fifty steps over a large picture keep one copy of
// each segment's mask bytes and preview, not fifty. A layer goes when the
// last record or step that holds it goes.
#include "utils/image/mask_layers.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace zarvi {

using MaskStrokePtr = std::shared_ptr<const MaskStroke>;
using MaskSegmentPtr = std::shared_ptr<const MaskSegment>;
using MaskRegionPtr = std::shared_ptr<const MaskRegion>;

// What a copy of a mask record changes; an absent field keeps its value.
struct RemoveObjectMaskStateChanges {
    std::optional<QList<MaskStrokePtr>> strokes;
    std::optional<QList<MaskSegmentPtr>> segments;
    std::optional<QList<MaskRegionPtr>> regions;
    std::optional<QString> localCompositePath;
    std::optional<QString> maskFileId;
    std::optional<QString> maskImageUrl;
    std::optional<bool> isDirty;
    // Drops the composite path, file id and address whatever else is given.
    bool clearUpload = false;
    // The copy's error text; never carried over from the original.
    std::optional<QString> uploadError;
};

// One image's mask: its layers and where its composite stands on the way
// to the service. Immutable; every change is a new record.
class RemoveObjectMaskState {
public:
    RemoveObjectMaskState() = default;

    const QList<MaskStrokePtr>& strokes() const { return m_strokes; }
    const QList<MaskSegmentPtr>& segments() const { return m_segments; }
    const QList<MaskRegionPtr>& regions() const { return m_regions; }
    const std::optional<QString>& localCompositePath() const { return m_localCompositePath; }
    const std::optional<QString>& maskFileId() const { return m_maskFileId; }
    const std::optional<QString>& maskImageUrl() const { return m_maskImageUrl; }
    bool isDirty() const { return m_isDirty; }
    MaskUploadStatus uploadStatus() const { return m_uploadStatus; }
    const std::optional<QString>& uploadError() const { return m_uploadError; }

    // A stroke with at least one point.
    bool hasStrokes() const;
    bool hasSegments() const { return !m_segments.isEmpty(); }
    bool hasRegions() const { return !m_regions.isEmpty(); }
    bool hasMaskContent() const { return hasStrokes() || hasSegments() || hasRegions(); }

    // A new record with `status` and the given changes.
    RemoveObjectMaskState copyWith(MaskUploadStatus status, const RemoveObjectMaskStateChanges& changes = {}) const;

    // The layers as plain values (cheap: their point lists, bytes and
    // previews are shared), for painting and composing.
    QList<MaskStroke> strokeValues() const;
    QList<MaskSegment> segmentValues() const;
    QList<MaskRegion> regionValues() const;

private:
    QList<MaskStrokePtr> m_strokes;
    QList<MaskSegmentPtr> m_segments;
    QList<MaskRegionPtr> m_regions;
    std::optional<QString> m_localCompositePath;
    std::optional<QString> m_maskFileId;
    std::optional<QString> m_maskImageUrl;
    bool m_isDirty = false;
    MaskUploadStatus m_uploadStatus = MaskUploadStatus::idle;
    std::optional<QString> m_uploadError;
};

// One history step of one image: its three layer lists as they were before
// the edit the step undoes.
struct RemoveObjectMaskLayersSnapshot {
    QList<MaskStrokePtr> strokes;
    QList<MaskSegmentPtr> segments;
    QList<MaskRegionPtr> regions;

    static RemoveObjectMaskLayersSnapshot fromState(const RemoveObjectMaskState& state);
};

} // namespace zarvi
