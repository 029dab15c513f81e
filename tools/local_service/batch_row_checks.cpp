/*
 * Checks one batch row, a JSON map of options, against the rules of the add-on it is meant for,
 * and reports the first fault with the key concerned and a readable message. The rules sit in one
 * table from add-on key to fields, built at first use; small factory functions supply the check
 * for each field's value. A check runs in fixed stages: the keys present, then the required keys,
 * then a choice of exactly one key, then a rule over the whole row. Later stages can therefore
 * rely on values that have already passed. Service state is only read, to look up addresses,
 * uploaded files, templates and add-on configuration.
 */
#include "tools/local_service/batch_row_checks.h"

#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/service_state.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QRegularExpression>
#include <QSize>
#include <cmath>
#include <functional>

namespace zarvi::local_service {

namespace {

// Counted after trimming, in QString's UTF-16 units, so a character outside the basic plane counts
// as two.
constexpr int kPromptMax = 4000;

// What value checks may look at besides the value itself. It borrows from the service state for
// the length of one check call; addon may be null, so checks must test it before use.
struct Context {
    const ServiceState& state;
    const ServiceState::Addon* addon;
};

// A check of one present value: empty when it passes, else what is wrong.
using ValueCheck = std::function<QString(const QJsonValue&, const Context&)>;

// One allowed option of an add-on. "required" is about presence alone: a key holding null counts
// as present, and its check decides whether null is acceptable.
struct Field {
    QString key;
    bool required;
    ValueCheck check;
    // The add-on's configuration key that switches this option off when it
    // holds false; empty for none.
    QString supportKey{};
};

// JSON has a single number type, so whole numbers are recognised by value: 2 and 2.0 pass, while
// 2.5 and the text "2" give nothing.
std::optional<qint64> integral(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number))
        return std::nullopt;
    return qint64(number);
}

// Compares only the beginning of the text with the service's own base address. Whether a file
// stands behind the address is not looked up here.
ValueCheck imageUrl()
{
    return [](const QJsonValue& value, const Context& context) -> QString {
        if (!value.isString())
            return QStringLiteral("must be a text");
        const QString base = context.state.address(QString());
        if (!value.toString().startsWith(base))
            return QStringLiteral("must be an address on this service");
        return {};
    };
}

// "nullable" decides about null, Field::required about a missing key, and add-ons combine them
// differently: "upscale" wants the key but takes null, "id-photo" lets the key be left out but
// refuses null.
ValueCheck fileId(bool nullable)
{
    return [nullable](const QJsonValue& value, const Context& context) -> QString {
        if (value.isNull())
            return nullable ? QString() : QStringLiteral("must not be null");
        if (!value.isString())
            return QStringLiteral("must be a text or null");
        if (!context.state.file(value.toString()))
            return QStringLiteral("names no uploaded file");
        return {};
    };
}

ValueCheck oneOf(QList<qint64> allowed)
{
    // The list is copied into the check, which outlives this call because it is kept in the rules
    // table.
    return [allowed](const QJsonValue& value, const Context&) -> QString {
        const std::optional<qint64> number = integral(value);
        if (!number)
            return QStringLiteral("must be an integer");
        if (!allowed.contains(*number)) {
            QStringList texts;
            for (qint64 entry : allowed)
                texts.append(QString::number(entry));
            // With 2 and 4 allowed, a value of 3 gives "must be one of 2, 4".
            return QStringLiteral("must be one of ") + texts.join(QStringLiteral(", "));
        }
        return {};
    };
}

// Sets no upper limit; with a minimum of 0, the value -1 is refused and 0 passes.
ValueCheck atLeast(qint64 minimum)
{
    return [minimum](const QJsonValue& value, const Context&) -> QString {
        const std::optional<qint64> number = integral(value);
        if (!number)
            return QStringLiteral("must be an integer");
        if (*number < minimum)
            return QStringLiteral("must be at least %1").arg(minimum);
        return {};
    };
}

// Numbers and texts such as 1 or "true" are refused; there is no conversion.
ValueCheck boolean()
{
    return [](const QJsonValue& value, const Context&) -> QString {
        return value.isBool() ? QString() : QStringLiteral("must be true or false");
    };
}

// Measures the trimmed text, so a prompt of blanks alone is refused and outer spaces do not count
// towards the limit. The row itself stays unchanged.
ValueCheck promptText()
{
    return [](const QJsonValue& value, const Context&) -> QString {
        if (!value.isString())
            return QStringLiteral("must be a text");
        const qsizetype length = value.toString().trimmed().size();
        if (length < 1 || length > kPromptMax)
            return QStringLiteral("must hold 1 to %1 characters").arg(kPromptMax);
        return {};
    };
}

ValueCheck templateOrder()
{
    return [](const QJsonValue& value, const Context& context) -> QString {
        const std::optional<qint64> number = integral(value);
        if (!number)
            return QStringLiteral("must be an integer");
        // The number is matched with a template's own order, not its position in the list. Without
        // an add-on there is nothing to match, so each number is refused.
        if (context.addon)
            for (const ServiceState::Template& preset : context.addon->templates)
                if (preset.order == *number)
                    return {};
        return QStringLiteral("is no template order of this add-on");
    };
}

// Like promptText but without the lower limit, for add-ons where the key must be present and may
// be blank. Null is still refused.
ValueCheck promptTextOrEmpty()
{
    return [](const QJsonValue& value, const Context&) -> QString {
        if (!value.isString())
            return QStringLiteral("must be a text");
        if (value.toString().trimmed().size() > kPromptMax)
            return QStringLiteral("must hold at most %1 characters").arg(kPromptMax);
        return {};
    };
}

// Null stands for "no prompt" here; an empty text does not and fails in promptText.
ValueCheck promptTextOrNull()
{
    return [](const QJsonValue& value, const Context& context) -> QString {
        return value.isNull() ? QString() : promptText()(value, context);
    };
}

// {original_file, file_id, xyxy}: a stored file, its address, and face boxes
// of four numbers inside the picture.
ValueCheck sourceImage()
{
    return [](const QJsonValue& value, const Context& context) -> QString {
        if (!value.isObject())
            return QStringLiteral("must be a map");
        const QJsonObject source = value.toObject();
        // An unknown key is refused before the known ones are looked at, so a misspelt key is
        // named as such rather than reported as a missing one.
        for (auto it = source.begin(); it != source.end(); ++it)
            if (it.key() != QLatin1String("original_file") && it.key() != QLatin1String("file_id") &&
                it.key() != QLatin1String("xyxy"))
                return QStringLiteral("holds the unknown key \"%1\"").arg(it.key());
        // A missing "original_file" reads as an undefined value, which is no string, so imageUrl
        // refuses it without a separate test for presence.
        if (const QString wrong = imageUrl()(source.value(QStringLiteral("original_file")), context); !wrong.isEmpty())
            return QStringLiteral("original_file ") + wrong;
        const QJsonValue id = source.value(QStringLiteral("file_id"));
        if (!id.isString() || !context.state.file(id.toString()))
            return QStringLiteral("file_id names no uploaded file");
        // The file was found just above, so the pointer can be followed. An empty list of boxes
        // passes the checks below.
        const QSize pixels = context.state.file(id.toString())->pixels;
        const QJsonValue boxes = source.value(QStringLiteral("xyxy"));
        if (!boxes.isArray())
            return QStringLiteral("xyxy must be a list of boxes");
        for (const QJsonValue& box : boxes.toArray()) {
            const QJsonArray corners = box.toArray();
            if (!box.isArray() || corners.size() != 4)
                return QStringLiteral("xyxy must hold boxes of four numbers");
            for (const QJsonValue& corner : corners)
                if (!corner.isDouble())
                    return QStringLiteral("xyxy must hold boxes of four numbers");
            const double x1 = corners.at(0).toDouble(), y1 = corners.at(1).toDouble();
            const double x2 = corners.at(2).toDouble(), y2 = corners.at(3).toDouble();
            // Corners run from top left to bottom right, and a box without width or height is
            // refused. The far edges may touch the border: in an 800 x 600 picture, 0, 0, 800, 600
            // passes, while 700, 10, 801, 50 does not. When the picture's size is unknown, the
            // upper limits are skipped.
            const bool inside = x1 >= 0 && y1 >= 0 && x1 < x2 && y1 < y2 &&
                                (!pixels.isValid() || (x2 <= pixels.width() && y2 <= pixels.height()));
            if (!inside)
                return QStringLiteral("xyxy holds a box outside the picture");
        }
        return {};
    };
}

// Category of the add-on's templates to the `order` of one of its templates
// in that category.
ValueCheck templatesByCategory()
{
    return [](const QJsonValue& value, const Context& context) -> QString {
        if (!value.isObject())
            return QStringLiteral("must be a map of categories to template orders");
        const QJsonObject chosen = value.toObject();
        // An empty map passes; whether that is enough is left to the add-on's rule over the whole
        // row.
        for (auto it = chosen.begin(); it != chosen.end(); ++it) {
            const std::optional<qint64> order = integral(it.value());
            if (!order)
                return QStringLiteral("must map \"%1\" to an integer").arg(it.key());
            bool found = false;
            if (context.addon)
                for (const ServiceState::Template& preset : context.addon->templates)
                    if (preset.category == it.key() && preset.order == *order)
                        found = true;
            if (!found)
                return QStringLiteral("maps \"%1\" to no template of that category").arg(it.key());
        }
        return {};
    };
}

// An aspect ratio among the add-on's "ratio_data" values.
ValueCheck ratioOfTheAddon()
{
    return [](const QJsonValue& value, const Context& context) -> QString {
        if (!value.isString())
            return QStringLiteral("must be a text");
        const QJsonArray ratios =
            context.addon ? context.addon->config.value(QStringLiteral("ratio_data")).toArray() : QJsonArray{};
        // Spaces are trimmed from the configured value but not from the sent one, so a configured
        // " 3x4" accepts "3x4", while a sent "3x4 " matches nothing.
        for (const QJsonValue& ratio : ratios)
            if (ratio.toObject().value(QStringLiteral("value")).toString().trimmed() == value.toString())
                return {};
        return QStringLiteral("is no ratio of this add-on");
    };
}

ValueCheck colourCode()
{
    return [](const QJsonValue& value, const Context&) -> QString {
        // Static, so the pattern is compiled once. Capital letters are demanded: "#1A2B3C" passes
        // and "#1a2b3c" does not.
        static const QRegularExpression code(QStringLiteral("^#[0-9A-F]{6}$"));
        if (!value.isString() || !code.match(value.toString()).hasMatch())
            return QStringLiteral("must be a colour code #RRGGBB");
        return {};
    };
}

// All that is known about one add-on's rows. Empty exactlyOne and whole members switch their
// stages off, so most add-ons need to list nothing but fields.
struct Rules {
    QList<Field> fields;
    // Keys of which exactly one must be present (portrait: template or prompt).
    QStringList exactlyOne;
    // A check of the whole row after its keys passed; none for most.
    std::function<std::optional<BatchRowFault>(const QJsonObject&)> whole{};
};

// A missing key, null and a text of blanks all count as blank.
bool blankPrompt(const QJsonObject& row)
{
    const QJsonValue prompt = row.value(QStringLiteral("prompt"));
    return !prompt.isString() || prompt.toString().trimmed().isEmpty();
}

const QHash<QString, Rules>& rulesByAddon()
{
    // Built once, on the first call, and constant from then on. The checks capture their own
    // settings and get the service state at each call, so one table serves different states.
    static const QHash<QString, Rules> table = [] {
        QHash<QString, Rules> t;
        // "file_id" has to be in the row even when there is no stored file; null says so.
        t.insert(QStringLiteral("upscale"), {{{QStringLiteral("image_url"), true, imageUrl()},
                                              {QStringLiteral("file_id"), true, fileId(true)},
                                              {QStringLiteral("scale"), true, oneOf({2, 4})}},
                                             {}});
        t.insert(QStringLiteral("prompt-edit"), {{{QStringLiteral("image_url"), true, imageUrl()},
                                                  {QStringLiteral("file_id"), true, fileId(true)},
                                                  {QStringLiteral("prompt"), true, promptText()}},
                                                 {}});
        // Both choices are optional as fields because the exactlyOne list below demands one of
        // them. Marking either as required would rule out the other.
        t.insert(QStringLiteral("portrait"), {{{QStringLiteral("image_url"), true, imageUrl()},
                                               {QStringLiteral("file_id"), true, fileId(true)},
                                               {QStringLiteral("prompt"), false, promptText()},
                                               {QStringLiteral("template_id"), false, templateOrder()}},
                                              {QStringLiteral("template_id"), QStringLiteral("prompt")}});
        QList<Field> restore{{QStringLiteral("image_url"), true, imageUrl()},
                             {QStringLiteral("file_id"), false, fileId(true)}};
        // These options can be switched off per add-on through a configuration key made from their
        // own name, so "draw_hair" depends on "supports_draw_hair".
        for (const char* key :
             {"draw_hair", "asian", "draw_clothing", "enhance_background", "follow_face_details", "signature"})
            restore.append(
                Field{QLatin1String(key), false, boolean(), QStringLiteral("supports_") + QLatin1String(key)});
        restore.append(Field{QStringLiteral("prompt"), false, promptText(), QStringLiteral("supports_prompt")});
        // Has no support key, so the configuration cannot switch it off.
        restore.append(Field{QStringLiteral("age"), false, atLeast(0)});
        t.insert(QStringLiteral("restore-colorize"), {restore, {}});
        t.insert(QStringLiteral("bodyshape"), {{{QStringLiteral("image_url"), true, imageUrl()},
                                                {QStringLiteral("file_id"), true, fileId(true)},
                                                {QStringLiteral("level"), true, oneOf({1, 2, 3, 4})}},
                                               {}});
        t.insert(QStringLiteral("face-retouch"),
                 {{{QStringLiteral("source_image"), true, sourceImage()},
                   {QStringLiteral("template"), true, templatesByCategory()},
                   {QStringLiteral("prompt"), true, promptTextOrEmpty()}},
                  {},
                  [](const QJsonObject& row) -> std::optional<BatchRowFault> {
                      // Both keys are required and have passed their checks by now, so the
                      // template is known to be a map. An empty map with a prompt of blanks asks
                      // for nothing and is refused; either one filled is enough.
                      if (row.value(QStringLiteral("template")).toObject().isEmpty() && blankPrompt(row))
                          return BatchRowFault{QStringLiteral("template"),
                                               QStringLiteral("\"template\" or \"prompt\" must choose something")};
                      return std::nullopt;
                  }});
        t.insert(QStringLiteral("makeup-retouch"),
                 {{{QStringLiteral("source_image"), true, sourceImage()},
                   {QStringLiteral("template_id"), false, templateOrder()},
                   {QStringLiteral("prompt"), false, promptText()}},
                  {},
                  [](const QJsonObject& row) -> std::optional<BatchRowFault> {
                      // Unlike "portrait", both may be given together. Testing for presence is
                      // enough, since a prompt that is present has already been found not to be
                      // blank.
                      if (!row.contains(QStringLiteral("template_id")) && !row.contains(QStringLiteral("prompt")))
                          return BatchRowFault{QStringLiteral("template_id"),
                                               QStringLiteral("\"template_id\" or \"prompt\" is required")};
                      return std::nullopt;
                  }});
        // The prompt key must be there but may hold null, while "file_id" must name a real file.
        QList<Field> skin{{QStringLiteral("image_url"), true, imageUrl()},
                          {QStringLiteral("file_id"), true, fileId(false)},
                          {QStringLiteral("prompt"), true, promptTextOrNull()},
                          {QStringLiteral("template_id"), false, templateOrder()}};
        // Each of these has to be stated, also when it is false; leaving one out is reported as a
        // missing key.
        for (const char* key : {"smooth_skin", "skin_lightening", "white_pink_skin", "facial_detail", "skin_tone"})
            skin.append(Field{QLatin1String(key), true, boolean()});
        t.insert(QStringLiteral("skin-retouch"), {skin, {}});
        t.insert(QStringLiteral("id-photo"),
                 {{{QStringLiteral("image_url"), true, imageUrl()},
                   {QStringLiteral("file_id"), false, fileId(false)},
                   {QStringLiteral("prompt"), false, promptText()},
                   {QStringLiteral("template_id"), false, templateOrder()},
                   {QStringLiteral("size"), false, ratioOfTheAddon()},
                   {QStringLiteral("color"), false, colourCode()},
                   {QStringLiteral("keep_glasses"), true, boolean()},
                   {QStringLiteral("keep_blemishes"), true, boolean()},
                   {QStringLiteral("keep_clothes"), true, boolean()}},
                  {},
                  [](const QJsonObject& row) -> std::optional<BatchRowFault> {
                      // An exactlyOne list does not fit here, because leaving out both is allowed
                      // when the clothes are kept.
                      const bool prompt = row.contains(QStringLiteral("prompt"));
                      const bool templ = row.contains(QStringLiteral("template_id"));
                      if (prompt && templ)
                          return BatchRowFault{QStringLiteral("template_id"),
                                               QStringLiteral("\"template_id\" and \"prompt\" exclude each other")};
                      // "keep_clothes" is required and already known to be a boolean, so anything
                      // but true means false at this point.
                      if (!prompt && !templ && row.value(QStringLiteral("keep_clothes")) != QJsonValue(true))
                          return BatchRowFault{QStringLiteral("template_id"),
                                               QStringLiteral("\"template_id\" or \"prompt\" is required unless "
                                                              "\"keep_clothes\" is true")};
                      return std::nullopt;
                  }});
        t.insert(
            QStringLiteral("enhance-face"),
            {{{QStringLiteral("image_url"), true, imageUrl()}, {QStringLiteral("file_id"), false, fileId(false)}}, {}});
        return t;
    }();
    return table;
}

QString quoted(const QString& key)
{
    return QLatin1Char('"') + key + QLatin1Char('"');
}

} // namespace

// Tells whether an add-on has rules. Ask this to tell a row that passed from one that was not
// examined, as check returns nothing in both cases.
bool BatchRowChecks::checks(const QString& addonKey)
{
    return rulesByAddon().contains(addonKey);
}

// Stops at the first fault, so a row with several faults shows them one at a time as they are
// corrected.
std::optional<BatchRowFault> BatchRowChecks::check(const ServiceState& state, const QString& addonKey,
                                                   const QJsonObject& row)
{
    const auto found = rulesByAddon().constFind(addonKey);
    if (found == rulesByAddon().cend())
        return std::nullopt;
    const Rules& rules = *found;
    const Context context{state, state.addon(addonKey)};
    // An add-on the state does not know gets an empty configuration: no option counts as switched
    // off, but checks that need its templates or ratios refuse their values.
    const QJsonObject config = context.addon ? context.addon->config : QJsonObject{};

    // QJsonObject keeps its keys sorted, so with several bad values the alphabetically first key
    // is reported, not the first one sent.
    for (auto it = row.begin(); it != row.end(); ++it) {
        const Field* field = nullptr;
        for (const Field& candidate : rules.fields)
            if (candidate.key == it.key())
                field = &candidate;
        if (!field)
            return BatchRowFault{it.key(), quoted(it.key()) + QStringLiteral(" is not an option of ") + addonKey};
        // Only a literal false switches an option off; a missing configuration key leaves it on.
        // The option's presence is what counts, so even sending it as false is refused.
        if (!field->supportKey.isEmpty() && config.value(field->supportKey) == QJsonValue(false))
            return BatchRowFault{it.key(), quoted(it.key()) + QStringLiteral(" is switched off for ") + addonKey};
        const QString wrong = field->check(it.value(), context);
        if (!wrong.isEmpty())
            return BatchRowFault{it.key(), quoted(it.key()) + QLatin1Char(' ') + wrong};
    }
    // Runs after the values, so a row with both a bad value and a missing key reports the bad
    // value first. Missing keys come in table order.
    for (const Field& field : rules.fields)
        if (field.required && !row.contains(field.key))
            return BatchRowFault{field.key, quoted(field.key) + QStringLiteral(" is required")};
    if (!rules.exactlyOne.isEmpty()) {
        QStringList present;
        for (const QString& key : rules.exactlyOne)
            if (row.contains(key))
                present.append(key);
        if (present.size() != 1) {
            // For "portrait" with neither key, the fault names "template_id" as missing; with
            // both, it names "prompt" as one too many, following the order of the exactlyOne list.
            const QString key = present.isEmpty() ? rules.exactlyOne.first() : present.last();
            QStringList names;
            for (const QString& name : rules.exactlyOne)
                names.append(quoted(name));
            return BatchRowFault{
                key, QStringLiteral("exactly one of ") + names.join(QStringLiteral(", ")) +
                         QStringLiteral(" is required, ") + quoted(key) +
                         (present.isEmpty() ? QStringLiteral(" is missing") : QStringLiteral(" is one too many"))};
        }
    }
    // Comes last because these rules read values without testing their types again.
    if (rules.whole)
        return rules.whole(row);
    return std::nullopt;
}

} // namespace zarvi::local_service
