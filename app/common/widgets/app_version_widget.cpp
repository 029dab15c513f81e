/*
 * Shows the installed version in a label that starts out with the waiting text. The constructor
 * draws the line once, then queues a single read of the version; the answer is stored in m_version
 * and the line is rebuilt from it. A language change goes through the same refresh(), so it reuses
 * the stored version instead of reading it again.
 */
#include "common/widgets/app_version_widget.h"

#include "common/widgets/z_widget_texts.h"
#include "config/app_config.h"
#include "localization/locale_settings.h"
#include "platform/package_info.h"
#include "platform/plugins.h"
#include "utils/theme/z_app_theme.h"

#include <QPointer>

namespace zarvi {

namespace {
QString installedVersion()
{
    // Without the plugin the version is empty, which lineFor() shows as the waiting text.
    auto* info = platform::plugin<platform::PackageInfo>();
    return info ? info->version() : QString();
}
} // namespace

AppVersionWidget::AppVersionWidget(QWidget* parent)
    : AppVersionWidget(&installedVersion, AppConfig::instance().environment(), parent)
{
}

AppVersionWidget::AppVersionWidget(VersionReader reader, AppEnvironment environment, QWidget* parent)
    : QLabel(parent), m_reader(std::move(reader)), m_environment(environment)
{
    setAlignment(Qt::AlignCenter);
    setContentsMargins(0, 12, 0, 12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextInteractionFlags(Qt::NoTextInteraction);
    const ZTextStyle style = zText().bodySmall.withColor(zPalette().textMuted);
    setFont(style.font());
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, style.color);
    setPalette(pal);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &AppVersionWidget::refresh);
    refresh();
    start();
}

QString AppVersionWidget::versionText(const QString& version, AppEnvironment environment)
{
    if (version.isEmpty())
        return {};
    if (environment == AppEnvironment::dev)
        return version + QStringLiteral(" (") + ZWidgetTexts::development() + QStringLiteral(")");
    // Every environment other than dev shows the bare version.
    return version;
}

QString AppVersionWidget::lineFor(const QString& versionText)
{
    return versionText.isEmpty() ? ZWidgetTexts::updating() : ZWidgetTexts::version(versionText);
}

void AppVersionWidget::start()
{
    // The package information is asked on the next turn of the event loop,
    // so the line shows "Updating..." until the answer is there.
    QPointer<AppVersionWidget> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // Even an empty answer sets m_version, so hasVersion() then means that the read has
            // happened, not that a version is on show.
            self->m_version = self->m_reader ? self->m_reader() : QString();
            self->refresh();
        },
        Qt::QueuedConnection);
}

void AppVersionWidget::refresh()
{
    // A version not read yet and an empty one take the same path here and give the same line.
    setText(lineFor(versionText(m_version.value_or(QString()), m_environment)));
}

} // namespace zarvi
