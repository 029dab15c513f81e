/*
 * Turns a rendered photo's record into what an information panel shows. Values such as the prompt,
 * amount, level and age come from the record's own field first and from its loose settings map
 * otherwise. The service name, brought to one spelling, decides which add-on sections may apply,
 * and sectionsWithData() keeps those that have something to show. The formatters then turn single
 * values into localized text, with "--" standing for several kinds of missing value. No state is
 * kept between calls, so each answer depends on the arguments and the current translations.
 */
#include "features/gallery/detail/render_photo_info.h"

#include "features/gallery/detail/render_photo_detail_controller.h"
#include "localization/locale_settings.h"
#include "utils/formatters/z_formatter.h"
#include "utils/helpers/checked_integer.h"

#include <QDateTime>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>

namespace zarvi {

namespace {

// Asked for anew at each use, so texts follow the translations current at that moment.
const Translations& texts()
{
    return LocaleSettings::instance().currentTranslations();
}

// A missing map and a missing key both give Undefined, so callers need no check of their own. A
// key stored as null gives Null instead.
QJsonValue setting(const RenderPhotoModel& photo, const QString& key)
{
    return photo.settings ? photo.settings->value(key) : QJsonValue(QJsonValue::Undefined);
}

// Gives text for strings, numbers and booleans; null, undefined, arrays and objects become an
// empty string, which callers treat as no value.
QString valueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers print without a fraction or exponent: 3.0 gives "3" and 2.5 gives "2.5".
        // The bound keeps the cast within the range of qint64; from 1e15 on the general form is
        // used, as in "1e+15".
        return d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

// The names must be written in lower case with hyphens, since the photo's service is brought to
// that form before the exact comparison.
bool serviceIn(const RenderPhotoModel& photo, std::initializer_list<const char*> names)
{
    const QString service = RenderPhotoInfo::normalisedService(photo);
    for (const char* name : names)
        if (service == QLatin1String(name))
            return true;
    return false;
}

// Folds towards underscores, while normalisedService() folds towards hyphens, so results of the
// two must not be compared with each other. " Head-Swap" becomes "head_swap".
QString keyNormalised(QString text)
{
    return text.trimmed()
        .toLower()
        .replace(QLatin1Char('-'), QLatin1Char('_'))
        .replace(QLatin1Char(' '), QLatin1Char('_'));
}

} // namespace

// ---- values --------------------------------------------------------------------

QString RenderPhotoInfo::serviceName(const RenderPhotoModel& photo)
{
    return photo.serviceName;
}

QString RenderPhotoInfo::prompt(const RenderPhotoModel& photo)
{
    // A field that is set decides even when it is blank: the settings entry is read only when the
    // record has no prompt field at all.
    if (photo.prompt)
        return photo.prompt->trimmed();
    return valueText(setting(photo, QStringLiteral("prompt"))).trimmed();
}

QString RenderPhotoInfo::effectAmount(const RenderPhotoModel& photo)
{
    if (photo.amount)
        return photo.amount->trimmed();
    return valueText(setting(photo, QStringLiteral("amount"))).trimmed();
}

std::optional<qint64> RenderPhotoInfo::slimmingLevel(const RenderPhotoModel& photo)
{
    if (photo.level)
        return photo.level;
    // The settings may hold the level as a number or as text. A number goes through the exact
    // conversion first; otherwise the text is parsed, so " 3 " gives 3, while "high" or a missing
    // entry gives none.
    const QJsonValue value = setting(photo, QStringLiteral("level"));
    const std::optional<qint64> whole = value.isDouble() ? exactInt64(value.toDouble()) : std::nullopt;
    if (whole)
        return whole;
    bool ok = false;
    const qint64 parsed = valueText(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

QString RenderPhotoInfo::referenceImage(const RenderPhotoModel& photo)
{
    return photo.referenceImageUrl.value_or(QString()).trimmed();
}

QString RenderPhotoInfo::lightPosition(const RenderPhotoModel& photo)
{
    return photo.lightPosition.value_or(QString()).trimmed();
}

bool RenderPhotoInfo::hasAge(const RenderPhotoModel& photo)
{
    // A field holding JSON null counts as absent and lets the settings entry speak. This tests
    // presence, not content: an empty string in the settings still counts as an age here, though
    // age() then returns empty text.
    if (photo.age && !photo.age->isNull() && !photo.age->isUndefined())
        return true;
    const QJsonValue value = setting(photo, QStringLiteral("age"));
    return !value.isNull() && !value.isUndefined();
}

QString RenderPhotoInfo::age(const RenderPhotoModel& photo)
{
    // The same condition as in hasAge(); the two must change together, or the presence test and
    // the shown text would draw on different sources.
    if (photo.age && !photo.age->isNull() && !photo.age->isUndefined())
        return valueText(*photo.age).trimmed();
    return valueText(setting(photo, QStringLiteral("age"))).trimmed();
}

bool RenderPhotoInfo::settingIs(const RenderPhotoModel& photo, const QString& key, bool value)
{
    const QJsonValue entry = setting(photo, key);
    // The type is checked first because toBool() gives false for anything that is not a boolean. A
    // missing key, the text "true" or the number 1 therefore matches neither true nor false.
    return entry.isBool() && entry.toBool() == value;
}

QString RenderPhotoInfo::settingText(const RenderPhotoModel& photo, const QString& key)
{
    return valueText(setting(photo, key)).trimmed();
}

bool RenderPhotoInfo::settingPresent(const RenderPhotoModel& photo, const QString& key)
{
    const QJsonValue entry = setting(photo, key);
    return !entry.isNull() && !entry.isUndefined();
}

// ---- add-on tests --------------------------------------------------------------

QString RenderPhotoInfo::normalisedService(const RenderPhotoModel& photo)
{
    // Case, outer blanks and underscores are evened out, so " Body_Shape" becomes "body-shape".
    // Inner spaces stay as they are.
    return photo.serviceName.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

bool RenderPhotoInfo::_isRestoreColorize(const RenderPhotoModel& p)
{
    return serviceIn(p, {"restore-colorize"});
}
bool RenderPhotoInfo::_isProductRetouch(const RenderPhotoModel& p)
{
    return serviceIn(p, {"product-retouch"});
}
bool RenderPhotoInfo::_isBackgroundReplace(const RenderPhotoModel& p)
{
    // Four services share this test, which lets each of them show its reference image.
    return serviceIn(p, {"background-replace", "product-background", "fashion-tryon", "head-swap"});
}
bool RenderPhotoInfo::_isVisualEffect(const RenderPhotoModel& p)
{
    return serviceIn(p, {"visual-effect"});
}
bool RenderPhotoInfo::_isBodyShape(const RenderPhotoModel& p)
{
    // Both spellings are listed because normalising cannot add a missing hyphen.
    return serviceIn(p, {"bodyshape", "body-shape"});
}
bool RenderPhotoInfo::_isSkinRetouch(const RenderPhotoModel& p)
{
    return serviceIn(p, {"skin-retouch"});
}
bool RenderPhotoInfo::_isLightingEffect(const RenderPhotoModel& p)
{
    return serviceIn(p, {"lighting-effect"});
}
bool RenderPhotoInfo::_isIdPhoto(const RenderPhotoModel& p)
{
    return serviceIn(p, {"id-photo"});
}

// ---- sections --------------------------------------------------------------------

QStringList RenderPhotoInfo::restoreOptions(const RenderPhotoModel& photo)
{
    // Only the record's fields count here, and an unset one is taken as false; the settings map is
    // not read.
    const auto& a = texts().addons();
    QStringList options;
    if (photo.drawHair.value_or(false))
        options << a.restoreDrawHair();
    if (photo.asian.value_or(false))
        options << a.restoreAsianFace();
    if (photo.drawClothing.value_or(false))
        options << a.restoreDrawClothing();
    if (photo.enhanceBackground.value_or(false))
        options << a.restoreEnhanceBackground();
    if (photo.followFaceDetails.value_or(false))
        options << a.restoreFollowFaceDetails();
    return options;
}

QStringList RenderPhotoInfo::productRetouchOptions(const RenderPhotoModel& photo)
{
    // The reverse of restoreOptions(): these switches are read from the settings map alone and
    // must be real booleans there.
    const auto& o = texts().addons().productRetouch().options();
    QStringList options;
    if (settingIs(photo, QStringLiteral("remove_scratches"), true))
        options << o.removeScratches();
    if (settingIs(photo, QStringLiteral("remove_dust"), true))
        options << o.removeDust();
    if (settingIs(photo, QStringLiteral("polish_surface"), true))
        options << o.polishSurface();
    return options;
}

QStringList RenderPhotoInfo::skinOptions(const RenderPhotoModel& photo)
{
    const auto& a = texts().addons();
    // Either source can switch an option on: the field being true, or any of the keys being true
    // in the settings. A false field does not overrule a true setting, unlike in idPhotoOptions(),
    // where the map has the last word.
    auto flag = [&](const std::optional<bool>& field, std::initializer_list<const char*> keys) {
        if (field.value_or(false))
            return true;
        for (const char* key : keys)
            if (settingIs(photo, QLatin1String(key), true))
                return true;
        return false;
    };
    QStringList options;
    if (flag(photo.smoothSkin, {"smooth_skin"}))
        options << a.smoothSkin();
    // Two key spellings are accepted for this option; one being true is enough.
    if (flag(photo.skinLightening, {"skin_lightening", "skin_lighting"}))
        options << a.skinLighting();
    if (flag(photo.whitePinkSkin, {"white_pink_skin"}))
        options << a.whitePinkSkin();
    if (flag(photo.skinTone, {"skin_tone"}))
        options << a.evenSkinTone();
    if (flag(photo.facialDetail, {"facial_detail"}))
        options << a.enhanceDetail();
    return options;
}

// The map's own entries decide; the record's fields count only where the
// map lacks the key.
QStringList RenderPhotoInfo::idPhotoOptions(const RenderPhotoModel& photo)
{
    // Compares with a wanted value instead of testing for true, so an unknown choice matches
    // neither. A key that is in the map but not a boolean also gives no match, and the field is
    // not asked.
    auto exactly = [&](const QString& key, const std::optional<bool>& field, bool value) {
        if (photo.settings && photo.settings->contains(key))
            return settingIs(photo, key, value);
        return field.has_value() && *field == value;
    };
    const auto& a = texts().addons();
    QStringList options;
    // The key's mere presence counts here, even with a null value, whereas a null template_id does
    // not count as a template.
    const bool hasClothes = photo.settings && photo.settings->contains(QStringLiteral("keep_clothes"));
    const bool hasTemplate = photo.templateId.has_value() || settingPresent(photo, QStringLiteral("template_id"));
    // Keeping the outfit is also the default: it is listed when neither source says anything about
    // clothes and no template or prompt is given. An explicit false for keep_clothes rules it out.
    if (exactly(QStringLiteral("keep_clothes"), photo.keepClothes, true) ||
        (!hasClothes && !photo.keepClothes && !hasTemplate && prompt(photo).isEmpty()))
        options << a.keepOriginalOutfit();
    if (exactly(QStringLiteral("keep_glasses"), photo.keepGlasses, false))
        options << a.keepGlasses();
    if (exactly(QStringLiteral("keep_blemishes"), photo.keepBlemishes, true))
        options << a.keepBlemishes();
    return options;
}

QString RenderPhotoInfo::ageLabel()
{
    // ASCII and full-width brackets ("Age (Optional)", "年龄（可选）").
    static const QRegularExpression parenthesised(QStringLiteral("\\s*(\\([^)]*\\)|\uFF08[^\uFF09]*\uFF09)"));
    // A copy, because replace() changes the string in place. Blanks before a bracket go with it,
    // and each kind of bracket ends at its own closing sign.
    QString label = texts().addons().restoreAgeLabel();
    return label.replace(parenthesised, QString()).trimmed();
}

// The order of the checks is the order of the returned sections. Most need both the matching
// service and some data. A restoration photo with nothing but a prompt gives two sections,
// restoration and prompt.
QList<RenderPhotoInfo::Section> RenderPhotoInfo::sectionsWithData(const RenderPhotoModel& photo)
{
    QList<Section> sections;
    const bool hasPrompt = !prompt(photo).isEmpty();
    if (_isRestoreColorize(photo) && (!restoreOptions(photo).isEmpty() || hasAge(photo) || hasPrompt))
        sections << Section::restoration;
    if (_isProductRetouch(photo) && !productRetouchOptions(photo).isEmpty())
        sections << Section::productRetouch;
    if (_isBackgroundReplace(photo) && !referenceImage(photo).isEmpty())
        sections << Section::referenceImage;
    if (_isVisualEffect(photo) && !effectAmount(photo).isEmpty())
        sections << Section::effectAmount;
    // Tests that a level exists, not its size, so level 0 still gets its section.
    if (_isBodyShape(photo) && slimmingLevel(photo))
        sections << Section::slimming;
    if (_isSkinRetouch(photo) && !skinOptions(photo).isEmpty())
        sections << Section::skin;
    if (_isLightingEffect(photo) &&
        (photo.noRunray.value_or(false) || settingIs(photo, QStringLiteral("no_runray"), true)))
        sections << Section::lighting;
    // The prompt section is open to every service but the ID photo, whose prompt counts towards
    // its own section below.
    if (hasPrompt && !_isIdPhoto(photo))
        sections << Section::prompt;
    if (_isIdPhoto(photo)) {
        // The optionals are tested for being set, not for being true: a recorded "false" is data
        // as well and opens the section.
        bool data = hasPrompt || photo.keepGlasses || photo.keepBlemishes || photo.keepClothes;
        for (const char* key : {"size", "color", "keep_glasses", "keep_blemishes", "keep_clothes"})
            data = data || settingPresent(photo, QLatin1String(key));
        if (data)
            sections << Section::idPhoto;
    }
    return sections;
}

// ---- formatters -------------------------------------------------------------------

QString RenderPhotoInfo::_fallback(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Text made only of blanks counts as missing.
    return trimmed.isEmpty() ? QStringLiteral("--") : trimmed;
}

// Returns the first add-on in list order that matches in either way, skipping null entries. The
// resolved key is compared without regard to case but with its separators kept; the plain name is
// compared with case, hyphens, spaces and underscores evened out, so "Skin Retouch" finds the key
// "skin-retouch".
AddonModelPtr RenderPhotoInfo::findAddon(const QString& serviceName, const QList<AddonModelPtr>& catalogue)
{
    const std::optional<QString> resolved = RenderPhotoDetailController::resolveAddonFunction(serviceName);
    const QString wanted = keyNormalised(serviceName);
    for (const AddonModelPtr& addon : catalogue) {
        if (!addon)
            continue;
        const QString key = addon->key.trimmed().toLower();
        if ((resolved && key == resolved->toLower()) || keyNormalised(addon->key) == wanted)
            return addon;
    }
    return nullptr;
}

QString RenderPhotoInfo::_formatAddonName(const QString& serviceName, const QList<AddonModelPtr>* catalogue,
                                          const QString& languageCode)
{
    const QString trimmed = serviceName.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("--");
    // Without a catalogue, or when it has no such add-on, the trimmed service name itself is
    // shown.
    if (catalogue)
        if (const AddonModelPtr addon = findAddon(trimmed, *catalogue))
            return addon->getLocalizedName(languageCode);
    return trimmed;
}

QString RenderPhotoInfo::_formatTemplateName(const QString& serviceName, std::optional<qint64> templateId,
                                             const QList<AddonModelPtr>* catalogue, const QString& languageCode)
{
    if (!templateId)
        return QStringLiteral("--");
    if (catalogue)
        if (const AddonModelPtr addon = findAddon(serviceName, *catalogue); addon && addon->templates)
            for (const AddonTemplateModel& item : *addon->templates)
                if (item.order == *templateId)
                    return item.getLocalizedName(languageCode);
    return QLatin1Char('#') + QString::number(*templateId);
}

QString RenderPhotoInfo::_formatStatus(const QString& status)
{
    const QString trimmed = status.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("--");
    // Only success is translated; another status appears as it was received, trimmed but with its
    // case kept.
    if (trimmed.compare(QLatin1String("success"), Qt::CaseInsensitive) == 0)
        return texts().renderPhoto().success();
    return trimmed;
}

QString RenderPhotoInfo::_formatRenderTime(std::optional<double> seconds)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative times.
    if (!seconds || !(*seconds > 0))
        return QStringLiteral("--");
    const auto& g = texts().general();
    const double s = *seconds;
    auto shown = [](double value) { return QString::number(qint64(std::round(value))); };
    // The unit is chosen from the unrounded seconds, then the value is rounded to a whole number:
    // 90 seconds is 1.5 minutes and shows as 2, and 3600 is the first value shown in hours.
    if (s < 60)
        return shown(s) + QLatin1Char(' ') + g.second();
    if (s < 3600)
        return shown(s / 60) + QLatin1Char(' ') + g.minute();
    return shown(s / 3600) + QLatin1Char(' ') + g.hour();
}

QString RenderPhotoInfo::_formatCreateTime(const std::optional<QString>& createdAt)
{
    const QString text = createdAt.value_or(QString()).trimmed();
    if (text.isEmpty())
        return QStringLiteral("--");
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The plain ISO form is a second try, made only when the form with milliseconds refuses the
    // text. Text that neither accepts is shown as "--", not raw.
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return QStringLiteral("--");
    return ZFormatter::formatDateTimeLocale(parsed);
}

QString RenderPhotoInfo::_formatEffectAmount(const QString& amount)
{
    const QString word = amount.trimmed().toLower();
    const auto& a = texts().addons();
    if (word == QLatin1String("low"))
        return a.effectAmountLow();
    if (word == QLatin1String("medium"))
        return a.effectAmountMedium();
    if (word == QLatin1String("high"))
        return a.effectAmountHigh();
    // An unknown word comes back exactly as passed in, neither trimmed nor lowered.
    return amount;
}

QString RenderPhotoInfo::_formatBodyShapeLevel(qint64 level)
{
    const auto& b = texts().addons().bodyShape();
    // Levels 1 to 4 have a name and a subtitle of their own, joined as "name (subtitle)". Any
    // other number, zero and negatives included, goes through the general text with the level
    // filled in.
    switch (level) {
    case 1:
        return b.level1() + QStringLiteral(" (") + b.level1Sub() + QLatin1Char(')');
    case 2:
        return b.level2() + QStringLiteral(" (") + b.level2Sub() + QLatin1Char(')');
    case 3:
        return b.level3() + QStringLiteral(" (") + b.level3Sub() + QLatin1Char(')');
    case 4:
        return b.level4() + QStringLiteral(" (") + b.level4Sub() + QLatin1Char(')');
    default:
        return b.levelN({.level = level});
    }
}

// Accepts 3, 6 or 8 hexadecimal digits, with or without "#", and gives none for any other length
// or sign.
std::optional<QColor> RenderPhotoInfo::_parseColor(const QString& text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    digits = digits.trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    // This check must stay ahead of part(), which ignores conversion errors and would read a bad
    // digit pair as 0.
    if (!hex.match(digits).hasMatch())
        return std::nullopt;
    auto part = [&](int from, int length) { return digits.mid(from, length).toInt(nullptr, 16); };
    if (digits.size() == 6)
        return QColor(part(0, 2), part(2, 2), part(4, 2));
    // Eight digits are read with alpha first: "80FF0000" is red 255 at alpha 128. QColor takes
    // alpha last, hence the order of the parts.
    if (digits.size() == 8)
        return QColor(part(2, 2), part(4, 2), part(6, 2), part(0, 2));
    // Multiplying by 17 doubles a digit: "8" becomes 136, which is 0x88, and "F" becomes 255.
    if (digits.size() == 3)
        return QColor(part(0, 1) * 17, part(1, 1) * 17, part(2, 1) * 17);
    return std::nullopt;
}

} // namespace zarvi
