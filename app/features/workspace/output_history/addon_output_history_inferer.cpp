/*
 * Builds the record of how a result image was produced, by one of two routes.
 * inferFromActiveSettings() walks the rows of activeRows() until a key and a settings holder fit,
 * and readActiveRow() then copies what that kind offers. inferFromPayload() reads a JSON row
 * instead, and turns to the holders or the open add-on for some values the row leaves out or gives
 * as bare ids. Both turn ids into display text through the resolve functions, which is why the
 * language code is handed down. Holders are read at the moment of the call, so the result reflects
 * their state then.
 */
#include "features/workspace/output_history/addon_output_history_inferer.h"

#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "localization/locale_settings.h"
#include "utils/helpers/checked_integer.h"
#include "utils/helpers/shell_services.h"
#include "utils/image/z_image_utils.h"
#include "utils/response/json_reader.h"

#include <QFileInfo>
#include <QJsonArray>

namespace zarvi {

namespace {

using Kind = AddonSettingsHolderKind;

// Blank text becomes an absent value, so a field holding only spaces is treated like one never
// filled in. Other text comes back trimmed.
std::optional<QString> nonEmpty(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The texts of a language code ("vi", "en", "zh", "zh-CN").
const Translations& textsFor(const QString& languageCode)
{
    return LocaleSettings::instance().translations(AppLocaleUtils::instance().parseLocaleTag(languageCode));
}

QString templateNumber(const QString& languageCode, qint64 number)
{
    return textsFor(languageCode).addons().templateNumber({.number = number});
}

QString faceIndex(const QString& languageCode, const QString& index)
{
    return textsFor(languageCode).addons().swapFaceIndex({.index = index});
}

// Gives none both for a missing controller and for a controller with no add-on open; callers need
// not tell the two apart.
std::optional<AddonModel> openAddon(const AddonDetailController* holder)
{
    return holder ? holder->currentAddon.value() : std::nullopt;
}

// The open add-on's key, lower-cased and trimmed; empty without a workspace.
QString openAddonKey(const AddonDetailController* holder)
{
    if (!holder)
        return {};
    QString key = holder->currentAddonKey.value().value_or(QString()).trimmed();
    // The separately held key wins; the add-on's own key is used only when that one is blank. The
    // result is lower-cased because the row table and the key tests compare exact lower-case
    // spellings: " Head-Swap " becomes "head-swap".
    if (key.isEmpty() && holder->currentAddon.value())
        key = holder->currentAddon.value()->key;
    return key.trimmed().toLower();
}

QList<AddonTemplateModel> openAddonTemplates(const AddonDetailController* holder)
{
    // An empty list stands for no controller, no open add-on and an add-on without templates
    // alike.
    const std::optional<AddonModel> addon = openAddon(holder);
    return addon && addon->templates ? *addon->templates : QList<AddonTemplateModel>{};
}

bool addonSupports(const AddonDetailController* holder, const QString& switchName)
{
    const std::optional<AddonModel> addon = openAddon(holder);
    // With no add-on open nothing can rule a switch out, so the answer is true. RestoreColorize
    // and ProductRetouch then record their fields as if supported.
    return !addon || addon->isConfigEnabled(switchName);
}

QString valueText(const QJsonValue& value)
{
    // Missing and null both give an empty string, so callers test a field with isEmpty() alone.
    // Text holding only spaces ends up empty as well.
    if (value.isUndefined() || value.isNull())
        return {};
    return json::textForm(value).trimmed();
}

std::optional<bool> rowBool(const QJsonObject& row, const QString& key)
{
    const QJsonValue value = row.value(key);
    // Only a real JSON boolean counts. The text "true" or the number 1 gives none, which keeps
    // "not stated" apart from a stated false.
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

// True when either key holds true; else false when the first, then the
// second holds false; else none.
std::optional<bool> rowBool(const QJsonObject& row, const QString& first, const QString& second)
{
    const std::optional<bool> a = rowBool(row, first);
    const std::optional<bool> b = rowBool(row, second);
    // True is tested first so that one key holding true wins over the other holding false. False
    // needs at least one key present; with neither present the answer stays absent.
    if ((a && *a) || (b && *b))
        return true;
    if (a || b)
        return false;
    return std::nullopt;
}

// Reads a whole number from a JSON number or from text, and gives none instead of clamping when it
// does not fit an int. The text " 30 " gives 30, while "30.5", "abc" and an empty string give
// none.
std::optional<int> rowInt(const QJsonValue& value)
{
    if (value.isDouble()) {
        const std::optional<qint64> whole = checkedInt64(value.toDouble());
        // The range is tested on the 64-bit value, before the cast; 3000000000 would otherwise
        // turn into an unrelated int.
        if (whole && *whole >= std::numeric_limits<int>::min() && *whole <= std::numeric_limits<int>::max())
            return int(*whole);
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const int parsed = value.toString().trimmed().toInt(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

std::optional<int> sizeInt(const std::optional<qint64>& value)
{
    // A negative size or one above the int range is treated as unknown. Zero passes through as 0.
    if (!value || *value < 0 || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

bool onlyTrue(const std::optional<bool>& value)
{
    return value && *value;
}

// Folds false into absent. Displays leave out absent rows, so a switch that is off takes no row
// there.
std::optional<bool> trueOrNone(const std::optional<bool>& value)
{
    if (onlyTrue(value))
        return true;
    return std::nullopt;
}

// Fills a missing file size and pixel size from the file at the record's
// reference path, when one exists there: only the missing side, or both
// sides when `bothSides` and one is missing.
void completeFromFile(AddonOutputHistory& record, bool bothSides)
{
    const QString path = record.referenceImagePath.value_or(QString());
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // A web address or a path whose file has gone stops here, and the record keeps the sizes it
    // already had.
    if (!info.isFile())
        return;
    if (!record.referenceFileSize)
        record.referenceFileSize = AddonOutputHistory::formatFileSize(info.size());
    if (!record.referenceImageWidth || !record.referenceImageHeight) {
        // The file is opened for its pixel size only when a side is missing. Take a record with
        // width 800 and no height over a file of 1600 by 1200: with `bothSides` it becomes 1600 by
        // 1200, without it 800 by 1200. When the size cannot be read, the sides stay as they were.
        if (const std::optional<QSize> size = ZImageUtils::readImagePixelSizeSync(path)) {
            if (bothSides || !record.referenceImageWidth)
                record.referenceImageWidth = size->width();
            if (bothSides || !record.referenceImageHeight)
                record.referenceImageHeight = size->height();
        }
    }
}

// The 1-based position of a person among an image's persons, "?" when absent.
QString personNumber(const ImageModelPtr& image, const QString& personId)
{
    // The person at index 0 is shown as 1. A null image, an empty id and an id not in the list
    // share the "?" result, so a pair with an unknown side is still listed.
    if (image && !personId.isEmpty())
        for (int i = 0; i < image->persons.size(); ++i)
            if (image->persons.at(i).id == personId)
                return QString::number(i + 1);
    return QStringLiteral("?");
}

std::optional<QStringList> swapPairsFrom(AddonHistorySettings* swap, const QString& languageCode)
{
    if (!swap)
        return std::nullopt;
    const ImageModelPtr source = swap->historyPrimarySourceImage();
    const ImageModelPtr target = swap->historyTargetImage();
    QStringList pairs;
    // The pairs follow the order of the source ids, and each number is a position in its own
    // image. A source face that is second there and mapped to the first target face reads as face
    // 2 → face 1, worded in the given language.
    for (const QString& sourceFace : swap->historySourceFaceIds()) {
        const QString targetFace = swap->historyTargetFaceFor(sourceFace);
        pairs.append(faceIndex(languageCode, personNumber(source, sourceFace)) + QStringLiteral("  →  ") +
                     faceIndex(languageCode, personNumber(target, targetFace)));
    }
    // An absent value, not an empty list, is what inferFromPayload() tests before it builds pairs
    // from the row.
    if (pairs.isEmpty())
        return std::nullopt;
    return pairs;
}

std::optional<QString> templateNameOf(AddonApplySettings* apply, AddonHistorySettings* history,
                                      const QString& languageCode)
{
    // Without `history` the lookup runs on an empty list, so the selected id still comes back as a
    // numbered template label or as its own text.
    if (!apply)
        return std::nullopt;
    return AddonOutputHistoryInferer::resolveTemplateName(
        history ? history->historyTemplates() : QList<AddonTemplateModel>{}, apply->selectedTemplateId(), languageCode);
}

// The per-group lines of a retouch holder; none when no choice is left.
std::optional<QString> groupLines(const AddonDetailController* workspace, AddonHistorySettings* history,
                                  const QString& languageCode)
{
    if (!history)
        return std::nullopt;
    const QList<AddonTemplateModel> templates = history->historyTemplates();
    QStringList lines;
    for (const auto& [category, value] : history->historyGroupChoices()) {
        // A group without a choice gets no line. When this removes every group the function gives
        // none, not an empty text.
        if (value.trimmed().isEmpty())
            continue;
        lines.append(AddonOutputHistoryInferer::resolveCategoryLabel(workspace, category.trimmed(), languageCode) +
                     QStringLiteral(": ") +
                     AddonOutputHistoryInferer::resolveTemplateValLabel(workspace, category.trimmed(), value.trimmed(),
                                                                        languageCode, templates));
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

// The rows of the active inference: which keys read which holder.
struct ActiveRow {
    // The accepted spellings of one add-on key, in lower case, because openAddonKey() lower-cases
    // what is looked up here.
    QStringList keys;
    Kind kind;
};

// The order matters when no add-on key is known: inferFromActiveSettings() then takes the first
// row whose kind has a holder. No key stands in two rows, so a known key selects at most one. Body
// shape has no row here because it is read separately after the loop.
const QList<ActiveRow>& activeRows()
{
    static const QList<ActiveRow> rows{
        {{QStringLiteral("id-photo")}, Kind::IDPhoto},
        {{QStringLiteral("lighting-effect")}, Kind::LightingEffect},
        {{QStringLiteral("background-replace")}, Kind::BackgroundReplace},
        {{QStringLiteral("product-background")}, Kind::ProductBackground},
        {{QStringLiteral("weather-effect")}, Kind::WeatherEffect},
        {{QStringLiteral("visual-effect"), QStringLiteral("visual_effect")}, Kind::VisualEffect},
        {{QStringLiteral("fashion-tryon")}, Kind::FashionTryon},
        {{QStringLiteral("head-swap"), QStringLiteral("head_swap")}, Kind::HeadSwap},
        {{QStringLiteral("portrait")}, Kind::Portrait},
        {{QStringLiteral("swapface"), QStringLiteral("swap-face"), QStringLiteral("swap_face")}, Kind::SwapFace},
        {{QStringLiteral("remove-object"), QStringLiteral("remove_object")}, Kind::RemoveObject},
        {{QStringLiteral("inpaint-white-mask"), QStringLiteral("inpaint_white_mask")}, Kind::InpaintWhiteMask},
        {{QStringLiteral("prompt-edit"), QStringLiteral("prompt_edit")}, Kind::PromptEdit},
        {{QStringLiteral("restore-colorize")}, Kind::RestoreColorize},
        {{QStringLiteral("face-retouch"), QStringLiteral("face_retouch")}, Kind::FaceRetouch},
        {{QStringLiteral("style-transfer"), QStringLiteral("style_transfer")}, Kind::StyleTransfer},
        {{QStringLiteral("makeup-retouch"), QStringLiteral("makeup_retouch")}, Kind::MakeupRetouch},
        {{QStringLiteral("skin-retouch"), QStringLiteral("skin_retouch")}, Kind::SkinRetouch},
        {{QStringLiteral("beautify-house")}, Kind::BeautifyHouse},
        {{QStringLiteral("beautify-surface")}, Kind::BeautifySurface},
        {{QStringLiteral("product-retouch")}, Kind::ProductRetouch},
        {{QStringLiteral("upscale")}, Kind::Upscale},
    };
    return rows;
}

bool isBodyShapeKey(const QString& key)
{
    return key == QLatin1String("bodyshape") || key == QLatin1String("body-shape") ||
           key == QLatin1String("body_shape");
}

// Tab 0 template, tab 1 prompt (kept as read when `trimPrompt` is false).
void templateOrPrompt(AddonOutputHistory& record, AddonApplySettings* apply, AddonHistorySettings* history,
                      const QString& language, bool trimPrompt)
{
    // Any tab other than 1 counts as the template tab. The mode is set even when templateNameOf()
    // finds no label, and the prompt is stored even when it is empty.
    if (apply->tab() == 1) {
        record.prompt = trimPrompt ? apply->prompt().trimmed() : apply->prompt();
        record.mode = QStringLiteral("prompt");
    } else {
        record.templateLabel = templateNameOf(apply, history, language);
        record.mode = QStringLiteral("template");
    }
}

// Tab 0 template, tab 1 reference image, tab 2 prompt.
void templateImageOrPrompt(AddonOutputHistory& record, AddonApplySettings* apply, AddonHistorySettings* history,
                           const QString& language)
{
    switch (apply->tab()) {
    case 0:
        record.templateLabel = templateNameOf(apply, history, language);
        record.mode = QStringLiteral("template");
        break;
    case 1:
        AddonOutputHistoryInferer::extractTargetImage(record, apply->referenceImage());
        record.mode = QStringLiteral("device_image");
        break;
    // Takes tab 2 and also any value outside 0 to 2, so the mode is set whatever the tab is.
    default:
        record.prompt = apply->prompt().trimmed();
        record.mode = QStringLiteral("prompt");
        break;
    }
}

// Face and makeup retouch: the prompt in both tabs; tab 0 a template mode
// labelled by the group lines or the selected template.
void retouchRecord(const AddonDetailController* workspace, AddonOutputHistory& record, AddonApplySettings* apply,
                   AddonHistorySettings* history, const QString& language)
{
    record.prompt = nonEmpty(apply->prompt());
    if (apply->tab() == 1) {
        record.mode = QStringLiteral("prompt");
        return;
    }
    record.mode = QStringLiteral("template");
    // The group choices decide by being there at all. If the list has entries but each value is
    // blank, groupLines() gives none and the selected template is not tried, so the label stays
    // absent while the mode remains "template".
    if (history && !history->historyGroupChoices().isEmpty())
        record.templateLabel = groupLines(workspace, history, language);
    else if (nonEmpty(apply->selectedTemplateId().value_or(QString())))
        record.templateLabel = templateNameOf(apply, history, language);
}

// A missing holder and an option the holder does not state both give none, so the callers below
// can ask without a null test.
std::optional<bool> optionOf(AddonHistorySettings* history, const QString& key)
{
    return history ? history->historyOption(key) : std::nullopt;
}

// Copies one kind's settings into `record`, leaving alone the fields that kind does not use.
// `apply` must not be null, which the caller checks; `history` may be, and then the values it
// would supply are absent or take their default.
void readActiveRow(const AddonDetailController* workspace, AddonOutputHistory& record, Kind kind,
                   AddonApplySettings* apply, AddonHistorySettings* history, const QString& language)
{
    switch (kind) {
    case Kind::IDPhoto: {
        // The mode is set only together with a prompt or label that was found. In the template
        // tab, keep_clothes being on rules the template out, so label and mode both stay absent
        // and only the options below describe the result.
        if (apply->tab() == 1) {
            record.prompt = nonEmpty(apply->prompt());
            if (record.prompt)
                record.mode = QStringLiteral("prompt");
        } else if (!onlyTrue(optionOf(history, QStringLiteral("keep_clothes"))) &&
                   nonEmpty(apply->selectedTemplateId().value_or(QString()))) {
            record.templateLabel = templateNameOf(apply, history, language);
            if (record.templateLabel)
                record.mode = QStringLiteral("template");
        }
        if (history) {
            record.photoSize = nonEmpty(history->historyText(QStringLiteral("size")));
            record.backgroundColor = nonEmpty(history->historyText(QStringLiteral("color")));
        }
        // These three record only a switch that is on; one that is off stays absent.
        record.removeGlasses = trueOrNone(optionOf(history, QStringLiteral("remove_glasses")));
        record.keepBlemishes = trueOrNone(optionOf(history, QStringLiteral("keep_blemishes")));
        record.keepClothes = trueOrNone(optionOf(history, QStringLiteral("keep_clothes")));
        break;
    }
    case Kind::LightingEffect:
        templateOrPrompt(record, apply, history, language, true);
        record.noRunray = apply->noRunray();
        break;
    case Kind::BackgroundReplace:
    case Kind::ProductBackground:
    case Kind::FashionTryon:
        templateImageOrPrompt(record, apply, history, language);
        break;
    case Kind::WeatherEffect:
    case Kind::Portrait:
    case Kind::StyleTransfer:
    case Kind::BeautifySurface:
        templateOrPrompt(record, apply, history, language, false);
        break;
    case Kind::VisualEffect:
        templateOrPrompt(record, apply, history, language, false);
        if (history)
            record.effectAmount = nonEmpty(history->historyText(QStringLiteral("amount")));
        break;
    case Kind::HeadSwap:
        AddonOutputHistoryInferer::extractTargetImage(record, apply->referenceImage());
        record.mode = QStringLiteral("device_image");
        break;
    case Kind::SwapFace:
        // For a face swap the reference image is the swap's target. With no holder a null image is
        // passed, which leaves the reference fields untouched, and the mode is still set.
        AddonOutputHistoryInferer::extractTargetImage(record, history ? history->historyTargetImage() : nullptr);
        record.mode = QStringLiteral("device_image");
        record.swapPairs = swapPairsFrom(history, language);
        break;
    case Kind::RemoveObject:
    case Kind::InpaintWhiteMask:
        record.mode = QStringLiteral("brush");
        break;
    case Kind::PromptEdit:
        record.prompt = apply->prompt().trimmed();
        record.mode = QStringLiteral("prompt");
        break;
    case Kind::RestoreColorize: {
        // The prompt counts only if the add-on takes one and it is not blank. Otherwise no mode is
        // set, since this kind has no template to fall back on.
        if (addonSupports(workspace, QStringLiteral("supports_prompt")) && nonEmpty(apply->prompt())) {
            record.prompt = nonEmpty(apply->prompt());
            record.mode = QStringLiteral("prompt");
        }
        // Keeps three cases apart: a switch the add-on lacks is absent, a supported one that the
        // holder does not state is false, and a stated one keeps its value. The name is also the
        // tail of the support switch, so "asian" is checked as "supports_asian". The plain name
        // then reads the option.
        const auto supported = [&](const QString& name) -> std::optional<bool> {
            if (!addonSupports(workspace, QStringLiteral("supports_") + name))
                return std::nullopt;
            return optionOf(history, name).value_or(false);
        };
        record.drawHair = supported(QStringLiteral("draw_hair"));
        record.asian = supported(QStringLiteral("asian"));
        record.drawClothing = supported(QStringLiteral("draw_clothing"));
        record.enhanceBackground = supported(QStringLiteral("enhance_background"));
        record.followFaceDetails = supported(QStringLiteral("follow_face_details"));
        record.signature = supported(QStringLiteral("signature"));
        // The age is held as text, so it goes through the string branch of rowInt(): "30" gives
        // 30, and an empty or non-numeric text leaves the age absent.
        if (history)
            record.age = rowInt(QJsonValue(history->historyText(QStringLiteral("age")).trimmed()));
        break;
    }
    case Kind::FaceRetouch:
        retouchRecord(workspace, record, apply, history, language);
        break;
    case Kind::MakeupRetouch:
        retouchRecord(workspace, record, apply, history, language);
        record.smoothSkin = trueOrNone(optionOf(history, QStringLiteral("smooth_skin")));
        record.skinLightening = trueOrNone(optionOf(history, QStringLiteral("skin_lightening")));
        record.whitePinkSkin = trueOrNone(optionOf(history, QStringLiteral("white_pink_skin")));
        record.facialDetail = trueOrNone(optionOf(history, QStringLiteral("facial_detail")));
        break;
    case Kind::SkinRetouch:
        // A selected template outranks the prompt here, and the tab is not consulted. When both
        // are blank the mode stays absent.
        if (nonEmpty(apply->selectedTemplateId().value_or(QString()))) {
            record.templateLabel = templateNameOf(apply, history, language);
            record.mode = QStringLiteral("template");
        } else if (nonEmpty(apply->prompt())) {
            record.prompt = nonEmpty(apply->prompt());
            record.mode = QStringLiteral("prompt");
        }
        record.smoothSkin = trueOrNone(optionOf(history, QStringLiteral("smooth_skin")));
        record.skinLightening = trueOrNone(optionOf(history, QStringLiteral("skin_lightening")));
        record.whitePinkSkin = trueOrNone(optionOf(history, QStringLiteral("white_pink_skin")));
        record.facialDetail = trueOrNone(optionOf(history, QStringLiteral("facial_detail")));
        record.skinTone = trueOrNone(optionOf(history, QStringLiteral("skin_tone")));
        break;
    case Kind::BeautifyHouse:
        // Any non-blank prompt makes this a prompt result. Otherwise the mode is "template"
        // without a label, as no template is looked up for this kind.
        if (nonEmpty(apply->prompt())) {
            record.prompt = nonEmpty(apply->prompt());
            record.mode = QStringLiteral("prompt");
        } else {
            record.mode = QStringLiteral("template");
        }
        break;
    case Kind::ProductRetouch: {
        // When prompts are supported the mode is "prompt" even if the text is blank, and the
        // prompt is then stored as an empty string, not as absent.
        if (addonSupports(workspace, QStringLiteral("supports_prompt"))) {
            record.prompt = apply->prompt().trimmed();
            record.mode = QStringLiteral("prompt");
        }
        // One setting may be stored under either of two names, and one of them being on is enough.
        // An empty second name is skipped, which lets remove_dust use the same helper.
        const auto either = [&](const QString& a, const QString& b) -> std::optional<bool> {
            if (onlyTrue(optionOf(history, a)) || (!b.isEmpty() && onlyTrue(optionOf(history, b))))
                return true;
            return std::nullopt;
        };
        record.removeScratches = either(QStringLiteral("remove_scratches"), QStringLiteral("remove_scratch"));
        record.removeDust = either(QStringLiteral("remove_dust"), QString());
        record.polishSurface = either(QStringLiteral("polish_surface"), QStringLiteral("surface_shine"));
        break;
    }
    case Kind::Upscale:
        record.scale = nonEmpty(apply->scaleChoice());
        break;
    // Kinds not handled above leave the record as it came in.
    default:
        break;
    }
}

} // namespace

QString AddonOutputHistoryInferer::defaultLanguage()
{
    const QString code = ShellServices::languageCode().trimmed();
    // A blank code from the shell gives "vi", so callers get a usable language in any case.
    return code.isEmpty() ? QStringLiteral("vi") : code;
}

// Turns the selected template's id or number into the text to show. The first template in list
// order that matches decides, and the fallbacks below mean only a blank selection gives none.
std::optional<QString> AddonOutputHistoryInferer::resolveTemplateName(const QList<AddonTemplateModel>& templates,
                                                                      const std::optional<QString>& selected,
                                                                      const QString& languageCode)
{
    if (!selected)
        return std::nullopt;
    const QString value = selected->trimmed();
    if (value.isEmpty())
        return std::nullopt;
    for (const AddonTemplateModel& candidate : templates) {
        // The selection may hold an id or the template's order number. The text "12" matches a
        // template with id "12" as well as one whose order is 12.
        if (candidate.id != value && QString::number(candidate.order) != value)
            continue;
        // Tried in turn: the localized name, the prompt, then a numbered label. Returning from
        // within the loop means a nameless first match is never replaced by a later match.
        const QString name = candidate.getLocalizedName(languageCode).trimmed();
        if (!name.isEmpty())
            return name;
        const QString prompt = candidate.prompt.value_or(QString()).trimmed();
        if (!prompt.isEmpty())
            return prompt;
        return templateNumber(languageCode, candidate.order);
    }
    bool isNumber = false;
    // Nothing in the list matched. "12" still becomes the numbered label for 12, while text that
    // is not a number, such as "studio", is returned as it stands.
    const qint64 number = value.toLongLong(&isNumber);
    if (isNumber)
        return templateNumber(languageCode, number);
    return value;
}

QString AddonOutputHistoryInferer::resolveTemplateValLabel(const AddonDetailController* workspace,
                                                           const QString& categoryValue, const QString& templateValue,
                                                           const QString& languageCode,
                                                           const QList<AddonTemplateModel>& given)
{
    QList<AddonTemplateModel> templates = given;
    // The template list comes from the first source that has one: the caller's list, the face
    // retouch holder, then the open add-on. The sources are not merged, so a match missing from
    // the chosen list is not looked for in the others.
    if (templates.isEmpty())
        if (AddonHistorySettings* faceRetouch = historySettingsOf(Kind::FaceRetouch))
            templates = faceRetouch->historyTemplates();
    if (templates.isEmpty())
        templates = openAddonTemplates(workspace);
    if (templates.isEmpty())
        return templateValue;
    const auto matches = [&](const AddonTemplateModel& candidate) {
        return QString::number(candidate.order) == templateValue || candidate.id == templateValue;
    };
    // First pass: the template must also belong to the category. If order 3 is used once under
    // each of two categories, this picks the one in the asked category. An empty category switches
    // that test off.
    for (const AddonTemplateModel& candidate : templates) {
        if (!matches(candidate))
            continue;
        if (!categoryValue.isEmpty() && !candidate.categories().contains(categoryValue))
            continue;
        const QString name = candidate.getLocalizedName(languageCode).trimmed();
        if (!name.isEmpty())
            return name;
        // The first match with the right category settles this pass. If it has no name, the second
        // pass gets its turn.
        break;
    }
    // Second pass: the category is ignored, so a choice whose template does not list that category
    // still gets a name. If the first match has none, the raw value is returned.
    for (const AddonTemplateModel& candidate : templates) {
        if (!matches(candidate))
            continue;
        const QString name = candidate.getLocalizedName(languageCode).trimmed();
        if (!name.isEmpty())
            return name;
        break;
    }
    return templateValue;
}

QString AddonOutputHistoryInferer::resolveCategoryLabel(const AddonDetailController* workspace,
                                                        const QString& categoryValue, const QString& languageCode)
{
    // Only the exact code "vi" selects the Vietnamese label; any other code, "zh" included, asks
    // for the English one first.
    const QString language = languageCode == QLatin1String("vi") ? QStringLiteral("vi") : QStringLiteral("en");
    const std::optional<AddonModel> addon = openAddon(workspace);
    if (addon && addon->templateFilterSchema) {
        for (const QJsonValue& entry : *addon->templateFilterSchema) {
            // The schema is free-form JSON, so an entry of another shape is skipped without ending
            // the search.
            if (!entry.isObject() || !entry.toObject().value(QStringLiteral("allowed_values")).isArray())
                continue;
            for (const QJsonValue& allowed : entry.toObject().value(QStringLiteral("allowed_values")).toArray()) {
                if (!allowed.isObject())
                    continue;
                const QJsonObject option = allowed.toObject();
                // The option's value is compared in its text form, since the category arrives as
                // text, and the match is exact, including case.
                if (json::textForm(option.value(QStringLiteral("value"))) != categoryValue)
                    continue;
                const QJsonValue label = option.value(QStringLiteral("label"));
                QString text;
                if (label.isObject()) {
                    const QJsonObject names = label.toObject();
                    // The asked language comes first, then "vi", then "en". For an English request
                    // with only a "vi" label, the Vietnamese text is used. The first code holding
                    // a string ends the loop, even if that string is blank.
                    for (const QString& code : {language, QStringLiteral("vi"), QStringLiteral("en")})
                        if (names.value(code).isString()) {
                            text = names.value(code).toString();
                            break;
                        }
                } else if (label.isString()) {
                    text = label.toString();
                }
                // A blank label does not end the search; later options and entries can still
                // supply one.
                if (!text.trimmed().isEmpty())
                    return text.trimmed();
            }
        }
    }
    // No label was found, so one is made from the category itself: "skin_tone" becomes "Skin
    // Tone". Only the first letter of each word is changed.
    QStringList words;
    for (const QString& word :
         QString(categoryValue).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.append(word.left(1).toUpper() + word.mid(1));
    const QString joined = words.join(QLatin1Char(' '));
    // A category made up only of underscores or spaces leaves no words, and is returned as given.
    return joined.isEmpty() ? categoryValue : joined;
}

void AddonOutputHistoryInferer::extractTargetImage(AddonOutputHistory& record, const ImageModelPtr& image)
{
    // A null image leaves whatever the record already holds; a non-null one replaces name, path
    // and both sides, even with absent values.
    if (!image)
        return;
    // The original file name is preferred, and the stored one is used only when that is blank.
    record.referenceImageName = nonEmpty(image->originalFileName.value_or(QString()));
    if (!record.referenceImageName)
        record.referenceImageName = nonEmpty(image->fileName.value_or(QString()));
    record.referenceImagePath = nonEmpty(image->fullPath);
    record.referenceImageWidth = sizeInt(image->imageWidth);
    record.referenceImageHeight = sizeInt(image->imageHeight);
    // With `true`, one missing side makes both come from the file, so width and height belong to
    // the same reading.
    completeFromFile(record, true);
}

AddonOutputHistory AddonOutputHistoryInferer::inferFromActiveSettings(const AddonDetailController* workspace,
                                                                      const QString& addonName,
                                                                      const std::optional<QString>& languageCode)
{
    // A blank code counts as not given. The code is handed on untrimmed, since only the emptiness
    // test trims.
    const QString language = languageCode && !languageCode->trimmed().isEmpty() ? *languageCode : defaultLanguage();
    const QString key = openAddonKey(workspace);
    AddonOutputHistory record;
    for (const ActiveRow& row : activeRows()) {
        // A blank key lets every row through, so the first kind in table order that has an apply
        // holder is read. A known key passes only its own row.
        if (!key.isEmpty() && !row.keys.contains(key))
            continue;
        // If the matching kind has no holder, the remaining rows fail the key test and no row is
        // read.
        AddonApplySettings* apply = applySettingsOf(row.kind);
        if (!apply)
            continue;
        readActiveRow(workspace, record, row.kind, apply, historySettingsOf(row.kind), language);
        break;
    }
    // Runs after the loop on purpose. With a blank key the loop may already have filled the record
    // from another kind; a body shape holder then adds its level and removes that mode.
    if (key.isEmpty() || isBodyShapeKey(key)) {
        if (AddonHistorySettings* bodyShape = historySettingsOf(Kind::BodyShape)) {
            record.level = bodyShape->historyLevel();
            record.mode.reset();
        }
    }
    record.addonName = addonName;
    return record;
}

AddonOutputHistory AddonOutputHistoryInferer::inferFromPayload(const AddonDetailController* workspace,
                                                               const QString& addonKey, const QString& addonName,
                                                               const std::optional<QString>& languageCode,
                                                               const QJsonObject& row)
{
    const QString language = languageCode && !languageCode->trimmed().isEmpty() ? *languageCode : defaultLanguage();
    const QString key = addonKey.trimmed().toLower();
    AddonOutputHistory record;

    // A row may name its template in two ways: "template" as plain text or as an object of
    // category and choice, or "template_id" as an id or number. They are told apart below.
    const QJsonValue templateValue = row.value(QStringLiteral("template"));
    const QJsonValue templateId = row.value(QStringLiteral("template_id"));
    const QString prompt = valueText(row.value(QStringLiteral("prompt")));

    AddonHistorySettings* swap = historySettingsOf(Kind::SwapFace);
    const ImageModelPtr swapTarget = swap ? swap->historyTargetImage() : nullptr;
    // The first non-blank source wins, in the order tried: the address, the path, "image_target",
    // then the first entry of "target_image". The swap holder's target comes last, so the row's
    // own values outrank live settings.
    QString referencePath = valueText(row.value(QStringLiteral("reference_image_url")));
    if (referencePath.isEmpty())
        referencePath = valueText(row.value(QStringLiteral("reference_image_path")));
    if (referencePath.isEmpty())
        referencePath = valueText(row.value(QStringLiteral("image_target")));
    if (referencePath.isEmpty()) {
        // toArray() gives an empty array when the field is missing or of another type, so the test
        // below covers those cases as well.
        const QJsonArray targets = row.value(QStringLiteral("target_image")).toArray();
        if (!targets.isEmpty() && targets.first().isObject())
            referencePath = valueText(targets.first().toObject().value(QStringLiteral("url")));
    }
    if (referencePath.isEmpty() && swapTarget) {
        referencePath = swapTarget->imageUrl.value_or(QString()).trimmed();
        if (referencePath.isEmpty())
            referencePath = swapTarget->fullPath.trimmed();
    }

    // Label and mode.
    if (templateValue.isObject() && !templateValue.toObject().isEmpty()) {
        QStringList lines;
        const QJsonObject choices = templateValue.toObject();
        // QJsonObject keeps its keys sorted, so the lines come out in key order, whatever order
        // the row was written in.
        for (auto it = choices.begin(); it != choices.end(); ++it) {
            const QString value = valueText(it.value());
            if (value.isEmpty())
                continue;
            const QString category = it.key().trimmed();
            // No template list is passed, so resolveTemplateValLabel() looks for one itself,
            // starting with the face retouch holder.
            lines.append(resolveCategoryLabel(workspace, category, language) + QStringLiteral(": ") +
                         resolveTemplateValLabel(workspace, category, value, language));
        }
        if (!lines.isEmpty())
            record.templateLabel = lines.join(QLatin1Char('\n'));
        // Set even when each choice was blank; the label then stays absent.
        record.mode = QStringLiteral("template");
    } else if (!valueText(templateId).isEmpty()) {
        QList<AddonTemplateModel> templates;
        // The cast gives null for a missing holder and for one without the history interface.
        // Either way the list stays empty and the open add-on's templates are used.
        if (AddonHistorySettings* holder =
                dynamic_cast<AddonHistorySettings*>(AddonSettingsHolders::forSlug(openAddonKey(workspace))))
            templates = holder->historyTemplates();
        if (templates.isEmpty())
            templates = openAddonTemplates(workspace);
        record.templateLabel = resolveTemplateName(templates, valueText(templateId), language);
        record.mode = QStringLiteral("template");
    } else if (!valueText(templateValue).isEmpty() && !templateValue.isObject() && !templateValue.isArray()) {
        // Plain template text is shown as it is, without a lookup.
        record.templateLabel = valueText(templateValue);
        record.mode = QStringLiteral("template");
    } else if (!prompt.isEmpty()) {
        // Reached only when the row names no template, so a template outranks a prompt and a
        // prompt outranks a reference image. A row with both a prompt and a reference image
        // therefore has mode "prompt".
        record.mode = QStringLiteral("prompt");
    } else if (!referencePath.isEmpty()) {
        record.mode = QStringLiteral("device_image");
    } else if (key == QLatin1String("remove-object") || key == QLatin1String("remove_object") ||
               key == QLatin1String("inpaint-white-mask") || key == QLatin1String("inpaint_white_mask")) {
        // From here on the row itself says nothing about the mode, so the add-on key alone
        // decides. A key not listed leaves the mode absent.
        record.mode = QStringLiteral("brush");
    } else if (key == QLatin1String("prompt-edit") || key == QLatin1String("prompt_edit")) {
        record.mode = QStringLiteral("prompt");
    } else if (key == QLatin1String("swapface") || key == QLatin1String("swap-face") ||
               key == QLatin1String("swap_face")) {
        record.mode = QStringLiteral("device_image");
    }
    // Stored whatever the mode is, so a template result that also had a prompt keeps both.
    record.prompt = nonEmpty(prompt);

    // Reference image.
    if (!referencePath.isEmpty()) {
        record.referenceImageName = nonEmpty(valueText(row.value(QStringLiteral("reference_image_name"))));
        // The row's path is preferred over `referencePath`, which may be an address, because
        // completeFromFile() can only measure a local file.
        record.referenceImagePath = nonEmpty(valueText(row.value(QStringLiteral("reference_image_path"))));
        // Stricter than rowInt() alone: a dimension given as text, such as "800", is treated as
        // absent and may then be filled in from the file.
        const auto dimension = [&](const QString& name) -> std::optional<int> {
            const QJsonValue value = row.value(name);
            return value.isDouble() ? rowInt(value) : std::nullopt;
        };
        record.referenceImageWidth = dimension(QStringLiteral("reference_image_width"));
        record.referenceImageHeight = dimension(QStringLiteral("reference_image_height"));
        record.referenceFileSize = nonEmpty(valueText(row.value(QStringLiteral("reference_file_size"))));
        if (!record.referenceImagePath)
            record.referenceImagePath = referencePath;
        if (!record.referenceImageName) {
            // The query part is cut first so that a slash inside it cannot be taken for a folder
            // separator. "img/face.png?v=a/b" becomes "img/face.png" and then "face.png". The
            // backslash cut does the same for Windows paths.
            QString last = referencePath.section(QLatin1Char('?'), 0, 0);
            last = last.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
            record.referenceImageName = nonEmpty(last);
        }
        // With `false` the sides the row states are kept, and only a missing one comes from the
        // file.
        completeFromFile(record, false);
    } else if (swapTarget) {
        record.referenceImagePath = nonEmpty(swapTarget->fullPath);
        record.referenceImageName = nonEmpty(swapTarget->originalFileName.value_or(QString()));
        if (!record.referenceImageName)
            record.referenceImageName = nonEmpty(swapTarget->fileName.value_or(QString()));
        record.referenceImageWidth = sizeInt(swapTarget->imageWidth);
        record.referenceImageHeight = sizeInt(swapTarget->imageHeight);
        const QFileInfo file(swapTarget->fullPath);
        if (!swapTarget->fullPath.isEmpty() && file.isFile())
            record.referenceFileSize = AddonOutputHistory::formatFileSize(file.size());
    }

    // Options.
    const QString scale = valueText(row.value(QStringLiteral("scale")));
    // The suffix is added only when absent: "2" becomes "2x" and "4x" stays as it is.
    if (!scale.isEmpty())
        record.scale = scale.endsWith(QLatin1Char('x')) ? scale : scale + QLatin1Char('x');
    record.photoSize = nonEmpty(valueText(row.value(QStringLiteral("size"))));
    record.backgroundColor = nonEmpty(valueText(row.value(QStringLiteral("color"))));
    // Unlike the switches read through trueOrNone(), a false in the row is kept as false here, so
    // absent means the row gave no boolean for it.
    record.keepBlemishes = rowBool(row, QStringLiteral("keep_blemishes"));
    record.keepClothes = rowBool(row, QStringLiteral("keep_clothes"));
    record.drawHair = rowBool(row, QStringLiteral("draw_hair"));
    record.asian = rowBool(row, QStringLiteral("asian"));
    record.drawClothing = rowBool(row, QStringLiteral("draw_clothing"));
    record.enhanceBackground = rowBool(row, QStringLiteral("enhance_background"));
    record.followFaceDetails = rowBool(row, QStringLiteral("follow_face_details"));
    record.signature = rowBool(row, QStringLiteral("signature"));
    // Two names are accepted for the same option; true under either wins.
    record.removeScratches = rowBool(row, QStringLiteral("remove_scratches"), QStringLiteral("remove_scratch"));
    record.removeDust = rowBool(row, QStringLiteral("remove_dust"));
    record.polishSurface = rowBool(row, QStringLiteral("polish_surface"), QStringLiteral("surface_shine"));
    record.smoothSkin = rowBool(row, QStringLiteral("smooth_skin"));
    record.skinLightening = rowBool(row, QStringLiteral("skin_lightening"), QStringLiteral("skin_lighting"));
    record.whitePinkSkin = rowBool(row, QStringLiteral("white_pink_skin"));
    record.facialDetail = rowBool(row, QStringLiteral("facial_detail"));
    record.skinTone = rowBool(row, QStringLiteral("skin_tone"));
    record.noRunray = rowBool(row, QStringLiteral("no_runray"));
    // The row states the opposite of the record's field: keep_glasses false gives removeGlasses
    // true. Without the key nothing is assigned, so the field stays absent and is not taken as
    // false.
    if (const std::optional<bool> keepGlasses = rowBool(row, QStringLiteral("keep_glasses")))
        record.removeGlasses = !*keepGlasses;
    record.age = rowInt(row.value(QStringLiteral("age")));

    if (key == QLatin1String("swapface") || key == QLatin1String("swap-face")) {
        // The live holder is asked first because it knows which face went to which.
        record.swapPairs = swapPairsFrom(swap, language);
        const QJsonValue source = row.value(QStringLiteral("source_image"));
        // Without pairs from the holder, the row's id list supplies only a count. The mapping is
        // not read, so each face is paired with its own number: two ids give face 1 → face 1 and
        // face 2 → face 2.
        if (!record.swapPairs && source.isObject() && source.toObject().value(QStringLiteral("ids")).isArray()) {
            const qsizetype n = source.toObject().value(QStringLiteral("ids")).toArray().size();
            QStringList pairs;
            for (qsizetype k = 1; k <= n; ++k) {
                const QString face = faceIndex(language, QString::number(k));
                pairs.append(face + QStringLiteral("  →  ") + face);
            }
            // An empty id list leaves the pairs absent and not an empty list.
            if (!pairs.isEmpty())
                record.swapPairs = pairs;
        }
    }
    if (key == QLatin1String("visual-effect") || key == QLatin1String("visual_effect")) {
        record.effectAmount = nonEmpty(valueText(row.value(QStringLiteral("amount"))));
        // The holder's current amount is only a stand-by for a row that states none or a blank
        // one.
        if (!record.effectAmount)
            if (AddonHistorySettings* visual = historySettingsOf(Kind::VisualEffect))
                record.effectAmount = nonEmpty(visual->historyText(QStringLiteral("amount")));
    }
    if (isBodyShapeKey(key)) {
        // Presence of the key decides, not its content. A "level" that is null or not a whole
        // number gives an absent level, and the holder is not asked in that case.
        if (row.contains(QStringLiteral("level")))
            record.level = rowInt(row.value(QStringLiteral("level")));
        else if (AddonHistorySettings* bodyShape = historySettingsOf(Kind::BodyShape))
            record.level = bodyShape->historyLevel();
        // Body shape results carry no mode, so one derived above from a template, prompt or
        // reference image is removed. inferFromActiveSettings() does the same once it finds the
        // holder.
        record.mode.reset();
    }
    record.addonName = addonName;
    return record;
}

} // namespace zarvi
