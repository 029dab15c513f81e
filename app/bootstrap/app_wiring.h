#pragma once
// The wiring of the running application: every hook, step and seam through
// which the start-up, the session and the shutdown reach parts built
// elsewhere, who installs it, and which ones still wait for a later
// capability. The bootstrap installs every one whose owner exists; the ones
// that wait are listed here with the capability that will install them, and
// the same list is the table in docs/ARCHITECTURE.md (the composition test
// holds both to the running application).
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

struct StartupServices;

struct WiringPoint {
    // The point as code names it ("Session::hooks().showLoading").
    QString name;
    // Whether the running application has it now.
    std::function<bool()> installed;
    // The capability that will install it; empty: installed today.
    QString awaits;
};

class AppWiring {
public:
    AppWiring() = delete;

    // Installs every hook and step whose owner exists, and fills the
    // start-up steps of `services` that belong here. Installing twice
    // changes nothing.
    static void install(StartupServices& services);

    // Every point, in the order start-up, session and shutdown use them;
    // the start-up steps are those of `services`.
    static QList<WiringPoint> points(const StartupServices& services);
    // The names of the points that are not installed but should be.
    static QStringList missing(const StartupServices& services);
    // Development builds: one line per point that is not installed, a
    // warning for one that should be. Production builds: nothing.
    static void reportUnset(const StartupServices& services);

    // The identity provider's current user's ID token (none without one):
    // the maintenance check's token when the store holds none.
    static QCoro::Task<std::optional<QString>> identityIdToken();
};

} // namespace zarvi
