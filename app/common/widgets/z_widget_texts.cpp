/*
 * Looks up the wording through t() on each call and keeps no copy, so a caller that stores a
 * returned string has to ask again after the locale changes.
 */
#include "common/widgets/z_widget_texts.h"

#include "localization/locale_settings.h"

namespace zarvi {

QString ZWidgetTexts::updating()
{
    return t().general().updating();
}

// Pass the bare version: it fills the named argument of the translated text.
QString ZWidgetTexts::version(const QString& version)
{
    return t().general().version({.version = version});
}

QString ZWidgetTexts::development()
{
    // The build kind after the version number is not translated.
    return QStringLiteral("Development");
}

QString ZWidgetTexts::retry()
{
    return t().general().retry();
}

QString ZWidgetTexts::before()
{
    return t().renderPhoto().before();
}

QString ZWidgetTexts::after()
{
    return t().renderPhoto().after();
}

QString ZWidgetTexts::privateAccountWarning()
{
    return t().profile().privateAccountWarning();
}

QString ZWidgetTexts::facesFailed()
{
    return t().edit().facesFailed();
}

QString ZWidgetTexts::facesEmpty()
{
    return t().edit().facesEmpty();
}

} // namespace zarvi
