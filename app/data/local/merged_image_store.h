#pragma once
// Merged face images: the service's new face pictures drawn onto the base
// picture, written as a PNG named by a new UUID in the merged-images folder,
// and indexed by a MergedImageEntity so that an undo step can point at it.
#include "data/local/stored_records.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

class MergedImageRepository;

// One returned face picture and its box (left, top, right, bottom).
struct MergedFace {
    QString imageUrl;
    QList<double> xyxy;
};

class MergedImageStore {
public:
    // Draws each picture (downloaded from its address) into its box on the
    // base picture with a feathered edge and answers with the PNG bytes of
    // the result; a failed download or decode throws.
    using Composer =
        std::function<QCoro::Task<QByteArray>(QByteArray base, QList<QList<double>> boxes, QStringList urls)>;

    static MergedImageStore& instance();
    explicit MergedImageStore(MergedImageRepository& repository);

    // The image utilities' merge, installed at start-up (installImageUtilitiesHooks).
    void setComposer(Composer composer) { m_composer = std::move(composer); }
    bool hasComposer() const { return bool(m_composer); }

    // Merges, writes and indexes; the stored record, or absent when it cannot
    // be read back. Without a composer nothing is merged: the failure is
    // logged and the answer is absent. Any other failure throws; a failure
    // after the file was written removes the file again.
    QCoro::Task<std::optional<MergedImageEntity>> mergeFaceSaveAndIndex(QList<MergedFace> photos,
                                                                        QString baseImagePath);

    // The merged-images folder, created when missing.
    static QString rootDir();

private:
    MergedImageRepository& m_repository;
    Composer m_composer;
};

} // namespace zarvi
