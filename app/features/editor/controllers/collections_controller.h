#pragma once
// The state holder of the local collections as the editor uses it: the
// collection open in the editor, the drag flag of a drop over the editor,
// and the import of dropped image files into a collection.
#include "core/controller.h"
#include "core/observable.h"
#include "data/local/stored_records.h"

#include <QStringList>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class CollectionsController : public Controller {
    Q_OBJECT
public:
    static inline const QStringList kDropExtensions{"jpg", "jpeg", "png", "gif", "bmp", "webp", "tiff", "heic"};

    explicit CollectionsController(QObject* parent = nullptr);

    // The registered controller; null when none is registered.
    static CollectionsController* instance();

    ObservableList<CollectionEntity> collections;
    NullableObservable<CollectionEntity> selectedCollection;
    Observable<bool> isDragging{false};

#ifndef Q_MOC_RUN
    // Adds the dropped paths with an image extension to `collectionId`.
    QCoro::Task<> onDropImages(QStringList paths, std::optional<qint64> collectionId = std::nullopt);
#endif
};

} // namespace zarvi
