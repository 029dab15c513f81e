/*
 * Records an editor tool's settings as versioned JSON and puts them back, through one table that
 * pairs a tool with a capture, a restore and a reset function. The three are closures built from a
 * small description of the tool's slider, template and gender, and they look the holder up at
 * every call, so a panel that was never opened makes them do nothing. Capture wraps the payload of
 * the makeup tool with the version. Restore checks that version before the payload reaches a
 * holder, and stored text goes through fromJsonString first.
 */
#include "features/services/tool_state/tool_state_snapshot_service.h"

#include "features/services/tool_state/tool_settings_holders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>
#include <exception>
#include <type_traits>

namespace zarvi {

Q_LOGGING_CATEGORY(lcToolState, "zarvi.editor.tool_state")

namespace {

const QString kSelectedTemplate = QStringLiteral("selectedTemplate");
const QString kSelectedGender = QStringLiteral("selectedGender");

// One value as compact JSON text: strings escaped by Qt's writer; a
// floating-point number without a fraction with ".0".
QString jsonValueText(const QJsonValue& value, bool floating = false)
{
    // A whole number such as 100 becomes "100.0"; 62.5, or a magnitude from 1e15 up, falls through
    // to Qt's writer.
    if (floating && value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
            return QString::number(number, 'f', 1);
    }
    // QJsonDocument takes an array or an object as its root, not a bare value. The value is
    // therefore written as a one-element array and the brackets are cut off: ["face"] gives
    // "face", quotes included.
    QJsonArray holder;
    holder.append(value);
    const QByteArray text = QJsonDocument(holder).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// What one tool's row of the table says: which holder, which slider under
// which payload name and its value when the payload has none, whether a
// template and (makeup) a gender go with it.
template <class H>
struct ToolFields {
    QString sliderKey;
    Observable<double> H::*slider;
    // Reset writes this value too.
    double restoreDefault;
    // Null for a tool without templates; capture, restore and reset then pass over the template.
    Observable<QString> H::*selectedTemplate = nullptr;
    // Read only where H is MakeupController.
    bool withGender = false;
};

// Each closure keeps its own copy of `fields`, so the mapper stays usable after this call returns.
template <class H>
ToolStateMapper mapperFor(ToolFields<H> fields)
{
    ToolStateMapper mapper;
    mapper.capture = [fields](ServiceContainer& holders) {
        OrderedJsonObject payload;
        H* holder = findEditorHolder<H>(holders);
        if (!holder)
            return payload;
        // The order of these inserts is the order of the members in the stored text.
        payload.insertDouble(fields.sliderKey, (holder->*fields.slider).value());
        if (fields.selectedTemplate)
            payload.insert(kSelectedTemplate, QJsonValue((holder->*fields.selectedTemplate).value()));
        // Has to be a compile-time test: the other holder types have no selectedGender, so a plain
        // `if` would not compile for them.
        if constexpr (std::is_same_v<H, MakeupController>) {
            if (fields.withGender)
                payload.insert(kSelectedGender, QJsonValue(genderOptionName(holder->selectedGender.value())));
        }
        return payload;
    };
    mapper.restore = [fields](ServiceContainer& holders, const QJsonObject& payload) {
        H* holder = findEditorHolder<H>(holders);
        if (!holder)
            return;
        // The slider first: a value of the wrong kind ends the restore
        // before anything of the tool changed.
        const QJsonValue stored = payload.value(fields.sliderKey);
        double amount = fields.restoreDefault;
        // A payload without the slider, or with null for it, gives the default: makeup goes to
        // 100, an eye section to 50.
        if (!stored.isUndefined() && !stored.isNull()) {
            if (!stored.isDouble())
                return;
            amount = stored.toDouble();
        }
        (holder->*fields.slider) = std::clamp(amount, 0.0, 100.0);
        // Unlike the slider, a template that is absent or not a string keeps the current choice
        // instead of falling back to a default.
        if (fields.selectedTemplate) {
            const QJsonValue chosen = payload.value(kSelectedTemplate);
            if (chosen.isString())
                (holder->*fields.selectedTemplate) = chosen.toString();
        }
        if constexpr (std::is_same_v<H, MakeupController>) {
            if (fields.withGender) {
                const QJsonValue gender = payload.value(kSelectedGender);
                if (gender.isString()) {
                    // The match is exact, so "Male" finds no option and the gender stays as it is.
                    if (const auto option = genderOptionFromName(gender.toString()))
                        holder->setGender(*option);
                }
            }
        }
    };
    mapper.reset = [fields](ServiceContainer& holders) {
        H* holder = findEditorHolder<H>(holders);
        if (!holder)
            return;
        (holder->*fields.slider) = fields.restoreDefault;
        if (fields.selectedTemplate)
            (holder->*fields.selectedTemplate) = QString();
        if constexpr (std::is_same_v<H, MakeupController>) {
            if (fields.withGender)
                holder->setGender(GenderOption::face);
        }
    };
    return mapper;
}

// The pointers name members inherited from EyeToolController; they convert to pointers to members
// of H, while the lookup still goes by the section's own type.
template <class H>
ToolStateMapper eyeMapper()
{
    return mapperFor<H>(
        {QStringLiteral("sliderAmount"), &H::sliderAmount, EyeToolController::kDefaultSlider, &H::selectedTemplate});
}

} // namespace

// The nested object is held as shared and const, so copying the outer object does not copy it, and
// `value` stays null. Nothing looks for an earlier member of the same key; callers give each key
// once.
void OrderedJsonObject::insert(const QString& key, OrderedJsonObject object)
{
    m_members.append({key, QJsonValue(), std::make_shared<const OrderedJsonObject>(std::move(object)), false});
}

QStringList OrderedJsonObject::keys() const
{
    QStringList out;
    for (const Member& member : m_members)
        out.append(member.key);
    return out;
}

// Converts nested objects recursively. Insertion order and the floating mark do not survive, so
// text for storage comes from toJsonString.
QJsonObject OrderedJsonObject::toJsonObject() const
{
    QJsonObject out;
    for (const Member& member : m_members)
        out.insert(member.key, member.object ? QJsonValue(member.object->toJsonObject()) : member.value);
    return out;
}

// A makeup snapshot comes out as
// {"v":1,"payload":{"sliderMakeup":100.0,"selectedTemplate":"m3","selectedGender":"face"}}.
QString OrderedJsonObject::toJsonString() const
{
    QString out = QStringLiteral("{");
    bool first = true;
    for (const Member& member : m_members) {
        if (!first)
            out += QLatin1Char(',');
        first = false;
        // The key takes the same path as a string value, which adds its quotes and escapes.
        out += jsonValueText(QJsonValue(member.key));
        out += QLatin1Char(':');
        out += member.object ? member.object->toJsonString() : jsonValueText(member.value, member.floating);
    }
    out += QLatin1Char('}');
    return out;
}

ToolStateSnapshotService& ToolStateSnapshotService::instance()
{
    static ToolStateSnapshotService service;
    return service;
}

// The row order is what tools() returns. The four skin tools share one SkinRetouchController, and
// each row touches only its own slider there, so restoring or resetting one leaves the other three
// alone.
ToolStateSnapshotService::ToolStateSnapshotService()
{
    const QString amount = QStringLiteral("sliderAmount");
    mappers = {
        {FunctionTool::makeup,
         mapperFor<MakeupController>({QStringLiteral("sliderMakeup"), &MakeupController::sliderMakeup,
                                      MakeupController::kDefaultSlider, &MakeupController::selectedTemplate, true})},
        {FunctionTool::eyeLashes, eyeMapper<EyeLashesController>()},
        {FunctionTool::skinSmooth, mapperFor<SkinRetouchController>({QStringLiteral("sliderSkinSmooth"),
                                                                     &SkinRetouchController::sliderSkinSmooth, 0.0})},
        {FunctionTool::skinLightening,
         mapperFor<SkinRetouchController>(
             {QStringLiteral("sliderLightening"), &SkinRetouchController::sliderLightening, 0.0})},
        {FunctionTool::skinWhitePink, mapperFor<SkinRetouchController>({QStringLiteral("sliderWhitePink"),
                                                                        &SkinRetouchController::sliderWhitePink, 0.0})},
        {FunctionTool::facialDetail,
         mapperFor<SkinRetouchController>({QStringLiteral("sliderDetail"), &SkinRetouchController::sliderDetail, 0.0})},
        {FunctionTool::bodyShape, mapperFor<BodyShapeController>({amount, &BodyShapeController::sliderAmount,
                                                                  BodyShapeController::kDefaultSlider})},
        {FunctionTool::lip,
         mapperFor<LipController>(
             {amount, &LipController::sliderAmount, LipController::kDefaultSlider, &LipController::selectedTemplate})},
        {FunctionTool::eyeBrows, eyeMapper<EyeBrowsController>()},
        {FunctionTool::eyeShadow, eyeMapper<EyeShadowController>()},
        {FunctionTool::eyeLiner, eyeMapper<EyeLinerController>()},
    };
}

// The pointer leads into `mappers`, which is filled in the constructor and not changed afterwards,
// so it holds as long as the service does.
const ToolStateMapper* ToolStateSnapshotService::mapperOf(FunctionTool tool) const
{
    for (const auto& [member, mapper] : mappers) {
        if (member == tool)
            return &mapper;
    }
    return nullptr;
}

QList<FunctionTool> ToolStateSnapshotService::tools() const
{
    QList<FunctionTool> out;
    for (const auto& entry : mappers)
        out.append(entry.first);
    return out;
}

bool ToolStateSnapshotService::hasMapper(FunctionTool tool) const
{
    return mapperOf(tool) != nullptr;
}

// The version goes in through insert, not insertDouble, so it is written as 1 and not 1.0.
OrderedJsonObject ToolStateSnapshotService::_wrapVersion(OrderedJsonObject payload)
{
    OrderedJsonObject snapshot;
    snapshot.insert(QStringLiteral("v"), QJsonValue(kVersion));
    snapshot.insert(QStringLiteral("payload"), std::move(payload));
    return snapshot;
}

// Takes no tool because it records makeup alone, whichever tool the caller is working with.
OrderedJsonObject ToolStateSnapshotService::capture(ServiceContainer& holders) const
{
    const ToolStateMapper* makeup = mapperOf(FunctionTool::makeup);
    return _wrapVersion(makeup ? makeup->capture(holders) : OrderedJsonObject());
}

void ToolStateSnapshotService::restore(ServiceContainer& holders, FunctionTool tool, const QJsonObject& snapshot) const
{
    const ToolStateMapper* mapper = mapperOf(tool);
    if (!mapper)
        return;
    try {
        // JSON numbers arrive as doubles, so 1 and 1.0 both pass; "1" as a string, 1.5 and 2 are
        // turned away before the holder is touched.
        const QJsonValue version = snapshot.value(QStringLiteral("v"));
        if (version.isUndefined())
            return;
        // Only the integer 1 is a version this reader knows.
        if (!version.isDouble() || version.toDouble() != std::trunc(version.toDouble()))
            return;
        const QJsonValue payload = snapshot.value(QStringLiteral("payload"));
        if (version.toDouble() != kVersion || !payload.isObject())
            return;
        mapper->restore(holders, payload.toObject());
    } catch (const std::exception& error) {
        // A snapshot that cannot be applied leaves the tool as it was.
        qCWarning(lcToolState) << "[ToolStateSnapshotService] restore failed:" << error.what();
    }
}

void ToolStateSnapshotService::resetToDefaults(ServiceContainer& holders, FunctionTool tool) const
{
    const ToolStateMapper* mapper = mapperOf(tool);
    if (!mapper)
        return;
    try {
        mapper->reset(holders);
    } catch (const std::exception& error) {
        // A tool that cannot be reset keeps its values.
        qCWarning(lcToolState) << "[ToolStateSnapshotService] reset failed:" << error.what();
    }
}

// The empty object returned for unusable text has no "v", so passing it on to restore changes
// nothing.
QJsonObject ToolStateSnapshotService::fromJsonString(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    // An array such as [1] parses without error, hence the separate test for an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

} // namespace zarvi
