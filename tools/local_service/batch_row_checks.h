#pragma once
// The strict checks of the rows an add-on batch submit sends, per add-on:
// the keys allowed and required, their types, and believable values (a file
// this service stored, an address on this service, a template `order` of
// the add-on, prompts within 1 … 4000 characters, the add-on's own ranges,
// and a switch only where the add-on's configuration does not turn its
// support key off). An add-on without checks accepts any row.
#include <QJsonObject>
#include <QString>
#include <optional>

namespace zarvi::local_service {

class ServiceState;

struct BatchRowFault {
    QString key; // the offending key
    QString message; // names the key
};

class BatchRowChecks {
public:
    BatchRowChecks() = delete;

    // Whether rows sent to this add-on key are checked.
    static bool checks(const QString& addonKey);
    // The first fault of the row; none when it passes.
    static std::optional<BatchRowFault> check(const ServiceState& state, const QString& addonKey,
                                              const QJsonObject& row);
};

} // namespace zarvi::local_service
