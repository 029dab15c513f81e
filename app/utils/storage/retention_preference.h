#pragma once
// The user's retention period as the preferences holder has it, for the
// saved-image store's expiry. The holder registers itself under this
// interface (an alias of its registration); the store reads it only while
// a holder is live, and falls back to the stored key otherwise.
#include <QString>

namespace zarvi {

class RetentionPreference {
public:
    virtual ~RetentionPreference() = default;
    // The period last loaded from the service or saved; 0 when unknown.
    virtual int preferredRetentionDays() const = 0;
    // The period's label as shown; only its first run of digits counts.
    virtual QString preferredRetentionText() const = 0;
};

} // namespace zarvi
