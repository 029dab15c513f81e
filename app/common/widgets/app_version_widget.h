#pragma once
#include "utils/constants/enums.h"

#include <QLabel>
#include <functional>
#include <optional>

namespace zarvi {

// The line under the sign-in forms: "Version: 1.21.1" (with " (Development)"
// in a development build), or "Updating..." until the installed version is
// known. Grey, centred, 12 of space above and below; takes no taps.
class AppVersionWidget : public QLabel {
    Q_OBJECT
public:
    using VersionReader = std::function<QString()>;

    // Reads the installed version from the package information plugin.
    explicit AppVersionWidget(QWidget* parent = nullptr);
    // The same with its own source of the version and build environment (tests, tools).
    AppVersionWidget(VersionReader reader, AppEnvironment environment, QWidget* parent = nullptr);

    // The version text: the version, plus " (Development)" in a development
    // build; empty while the version is unknown or empty.
    static QString versionText(const QString& version, AppEnvironment environment);
    // The whole line for a version text.
    static QString lineFor(const QString& versionText);
    bool hasVersion() const { return m_version.has_value(); }

private:
    void start();
    void refresh();
    VersionReader m_reader;
    AppEnvironment m_environment;
    std::optional<QString> m_version;
};

} // namespace zarvi
