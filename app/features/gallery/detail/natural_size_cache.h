#pragma once
// Pixel sizes of result pictures for the whole run, by trimmed address, so
// the detail page lays a picture out before it has loaded. A size is probed
// on the picture's 512 × 512 thumbnail (its proportions are the picture's)
// and read from the file's header, never by decoding it. The map only grows.
// UI thread only.
#include "core/completer.h"

#include <QHash>
#include <QSizeF>
#include <QString>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class NaturalSizeCache {
public:
    static constexpr int kProbeEdge = 512;

    static NaturalSizeCache& instance();

    // The stored size, else the probed one (stored when both sides are
    // above 0); none when the address is blank or the probe failed. Calls
    // for one address while its probe runs share that probe.
    QCoro::Task<std::optional<QSizeF>> resolve(QString url);
    std::optional<QSizeF> get(const QString& url) const;
    bool contains(const QString& url) const;
    // Ignored for a blank address and for a side of 0, below 0 or NaN.
    void set(const QString& url, QSizeF size);

    int probesRunning() const { return int(m_probes.size()); }
    int size() const { return int(m_sizes.size()); }
    // Forgets everything; the run never does, tests start from nothing.
    void resetForTests();

private:
    QHash<QString, QSizeF> m_sizes;
    QHash<QString, Completer<std::optional<QSizeF>>> m_probes;
};

} // namespace zarvi
