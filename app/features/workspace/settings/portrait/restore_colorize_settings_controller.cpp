/*
 * Combines the switches, prompt and age into one set of options and copies it into a request row
 * per image. m_switches ties each request key to its support key and value, and
 * supportedSwitches() filters it by the current add-on. Both the request and the history lookup
 * use that filter, so they agree on which switches exist. The age stays text and is parsed on
 * demand.
 */
#include "features/workspace/settings/portrait/restore_colorize_settings_controller.h"

#include "features/workspace/settings/portrait/portrait_settings_support.h"

namespace zarvi {

RestoreColorizeSettingsController::RestoreColorizeSettingsController(ServiceContainer& container)
    : m_container(container),
      m_switches{{"draw_hair", "supports_draw_hair", &drawHair},
                 {"asian", "supports_asian", &asian},
                 {"draw_clothing", "supports_draw_clothing", &drawClothing},
                 {"enhance_background", "supports_enhance_background", &enhanceBackground},
                 {"follow_face_details", "supports_follow_face_details", &followFaceDetails},
                 {"signature", "supports_signature", &signature}}
{
    relayChanges(applyValidity, {&promptField.prompt});
}

QList<const RestoreColorizeSettingsController::Switch*> RestoreColorizeSettingsController::supportedSwitches() const
{
    QList<const Switch*> offered;
    // Iterates by reference because the address of the list's own element is returned; a loop copy
    // would leave dangling pointers.
    for (const Switch& entry : m_switches)
        if (currentAddonSupports(m_container, QLatin1String(entry.supportKey)))
            offered.append(&entry);
    return offered;
}

bool RestoreColorizeSettingsController::supportsDrawHair() const
{
    return currentAddonSupports(m_container, QStringLiteral("supports_draw_hair"));
}
bool RestoreColorizeSettingsController::supportsAsian() const
{
    return currentAddonSupports(m_container, QStringLiteral("supports_asian"));
}
bool RestoreColorizeSettingsController::supportsDrawClothing() const
{
    return currentAddonSupports(m_container, QStringLiteral("supports_draw_clothing"));
}
bool RestoreColorizeSettingsController::supportsEnhanceBackground() const
{
    return currentAddonSupports(m_container, QStringLiteral("supports_enhance_background"));
}
bool RestoreColorizeSettingsController::supportsFollowFaceDetails() const
{
    return currentAddonSupports(m_container, QStringLiteral("supports_follow_face_details"));
}
bool RestoreColorizeSettingsController::supportsSignature() const
{
    return currentAddonSupports(m_container, QStringLiteral("supports_signature"));
}
bool RestoreColorizeSettingsController::supportsPrompt() const
{
    return currentAddonSupports(m_container, QStringLiteral("supports_prompt"));
}

std::optional<int> RestoreColorizeSettingsController::ageNumber() const
{
    bool ok = false;
    // Empty text, non-digits and values beyond int all fail to parse and count as no age.
    const int number = age.value().trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(number) : std::nullopt;
}

void RestoreColorizeSettingsController::incrementAge()
{
    const QString text = age.value().trimmed();
    if (text.isEmpty()) {
        age = QStringLiteral("1");
        return;
    }
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    // Widening to qint64 before adding keeps 2147483647 + 1 from overflowing. "41" becomes "42";
    // text that does not parse restarts at 1.
    age = QString::number(ok ? qint64(number) + 1 : 1);
}

void RestoreColorizeSettingsController::decrementAge()
{
    bool ok = false;
    const int number = age.value().trimmed().toInt(&ok, 10);
    // Stops at zero: "5" becomes "4", while "0", empty or unparsable text becomes "0".
    age = ok && number > 0 ? QString::number(number - 1) : QStringLiteral("0");
}

bool RestoreColorizeSettingsController::isValid() const
{
    // Without prompt support, text still held in the field cannot block Apply.
    return !supportsPrompt() || promptField.within(kPromptLimit);
}

QJsonObject RestoreColorizeSettingsController::buildItemOptions() const
{
    QJsonObject options;
    // A supported switch is sent whether true or false; an unsupported one is left out entirely.
    for (const Switch* entry : supportedSwitches())
        options.insert(QLatin1String(entry->requestKey), entry->value->value());
    const QString text = promptField.trimmed();
    if (supportsPrompt() && !text.isEmpty())
        options.insert(QStringLiteral("prompt"), text);
    // Tests for presence, not value, so an age of 0 is still sent.
    if (const std::optional<int> number = ageNumber())
        options.insert(QStringLiteral("age"), *number);
    return options;
}

std::optional<ShownFailure> RestoreColorizeSettingsController::rowsRefusal(const QList<ImageModelPtr>& images) const
{
    return portrait_rows::missingImageUrl(images, QStringLiteral("Restore Colorize"));
}

QList<QJsonObject> RestoreColorizeSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    const QJsonObject options = buildItemOptions();
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images) {
        // An image without an address throws here and ends the whole batch, not just its row;
        // rowsRefusal() finds that case beforehand.
        QJsonObject row{
            {QStringLiteral("image_url"), portrait_rows::requireImageUrl(image, QStringLiteral("Restore Colorize"))}};
        for (auto it = options.begin(); it != options.end(); ++it)
            row.insert(it.key(), it.value());
        rows.append(row);
    }
    return rows;
}

// Gives none both for an unknown key and for a switch the add-on does not support, which keeps
// "off" distinct from "not offered".
std::optional<bool> RestoreColorizeSettingsController::historyOption(const QString& key) const
{
    for (const Switch* entry : supportedSwitches())
        if (key == QLatin1String(entry->requestKey))
            return entry->value->value();
    return std::nullopt;
}

QString RestoreColorizeSettingsController::historyText(const QString& key) const
{
    if (key == QLatin1String("age")) {
        const std::optional<int> number = ageNumber();
        // Returns the parsed number rather than the typed text, so "007" reads as "7".
        return number ? QString::number(*number) : QString();
    }
    return {};
}

} // namespace zarvi
