#pragma once
// A constraint on versions, as add-ons list the client versions they
// support: "any"; "^1.2.3"; or parts such as ">=1.2.0 <2.0.0", each a bare
// version (exactly that one) or "<=", "<", ">=", ">" and a version, all of
// which must hold.
#include "utils/version/semantic_version.h"

#include <QString>
#include <optional>

namespace zarvi {

class VersionConstraint {
public:
    // None when the text is no constraint ("~1.2.3", "=1.2.3", "1.2").
    static std::optional<VersionConstraint> parse(QStringView text);

    bool allows(const SemanticVersion& version) const;
    bool isEmpty() const { return m_empty; }
    bool isAny() const { return !m_empty && !m_lower && !m_upper; }

private:
    struct Bound {
        SemanticVersion version;
        bool inclusive = true;
    };
    void addLower(const Bound& bound);
    void addUpper(const Bound& bound);
    void settle();

    std::optional<Bound> m_lower;
    std::optional<Bound> m_upper;
    bool m_empty = false;
};

} // namespace zarvi
