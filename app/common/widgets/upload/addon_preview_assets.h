#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// The add-on preview pictures among the assets delivered with the
// application ("assets/images/addons/<key>/before.jpg" and the like). The
// asset list is read once per run: the pictures compiled into the module
// plus the files of the engine's asset folder.
class AddonPreviewAssets {
public:
    static constexpr const char* kBaseFolder = "assets/images/addons";

    // Reads the asset list unless it was read already; never throws. After
    // a failed read the list stays empty and the next call reads again.
    static QCoro::Task<> ensureLoaded();
    // The before (or after) picture paths of an add-on: ".jpg" then ".png";
    // once the list is read, only those it holds.
    static QStringList candidatesFor(const QString& addonKey, bool before);

    static bool isLoaded();
    // The asset folder to read instead of the engine's (tests); none goes
    // back to the engine's. Forgets what was read.
    static void setAssetFolder(std::optional<QString> folder);
    static void reset();

private:
    // Every asset path, "assets/…".
    static QStringList readManifest(const QString& folder);
};

} // namespace zarvi
