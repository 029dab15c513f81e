#pragma once
#include <QString>

namespace zarvi {

// The one masking of secrets in diagnostic text: bearer tokens, JSON web
// tokens, the values of token, password, secret and key fields (as JSON
// members, form or query pairs and headers) and the user-info of addresses
// are replaced by "••••••". Text without secrets comes back unchanged.
// Thread-safe; the debug log runs every recorded line through it.
class ZLogMasking {
public:
    static inline const QString kMask = QStringLiteral("••••••");
    static QString mask(const QString& text);
};

} // namespace zarvi
