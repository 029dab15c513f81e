#pragma once
// What the settings holders of the face and portrait add-ons share: the
// service fields of an image's request row, the add-on's support switches,
// and their registration in the service container under their kind.
#include "core/observable.h"
#include "data/models/addon_model.h"
#include "data/models/image_model.h"
#include "utils/failures/result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <initializer_list>
#include <optional>

namespace zarvi {

namespace portrait_rows {

// Why `tool` cannot build rows for `images`: the first image that is not on
// the server yet, named. A row without a server address would be refused by
// the service for a reason the user cannot see, so the slice fails with this
// text instead. None when every image has an address.
std::optional<ShownFailure> missingImageUrl(const QList<ImageModelPtr>& images, const QString& tool);
// The image's server address, for rows whose images passed missingImageUrl;
// throws ZExceptions naming the image for one that did not.
QString requireImageUrl(const ImageModelPtr& image, const QString& tool);
// The image's service file id, or null.
QJsonValue fileIdOrNull(const ImageModelPtr& image);

} // namespace portrait_rows

class ServiceContainer;

// `AddonModel::isConfigEnabled` of the current add-on of the workspace in
// `container`; true when there is no workspace or no current add-on.
bool currentAddonSupports(ServiceContainer& container, const QString& supportKey);

// Refreshes `target` after every change of a source, while `target` lives:
// one signal for whatever a holder's Apply test reads.
void relayChanges(ObservableBase& target, std::initializer_list<const ObservableBase*> sources);

} // namespace zarvi
