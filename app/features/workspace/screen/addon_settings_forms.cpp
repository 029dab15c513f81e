/*
 * Maps an add-on's key to the settings form shown for it. Factories sit in one process-wide table
 * that install and uninstall edit, and create consults that table first. Without a usable factory
 * it falls back to a generic form, an icon beside one wrapped hint, whose text comes from
 * genericHintFor or, for keys with a tool form of their own, from the add-on's description. Table
 * lookups take no lock, so calls must stay on one thread.
 */
#include "features/workspace/screen/addon_settings_forms.h"

#include "common/widgets/z_svg_icon.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_layout_metrics.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

namespace zarvi {

namespace {

QHash<QString, AddonSettingsForms::Factory>& factories()
{
    // A function-local static is built on first use, so a factory can be installed even while
    // other files' globals are still being initialised.
    static QHash<QString, AddonSettingsForms::Factory> table;
    return table;
}

// The keys that have a tool form of their own.
const QSet<QString>& toolFormKeys()
{
    // Keys are matched exactly, so an alias needs its own entry: "head-swap" and "head_swap" are
    // both listed. A key missing here gets the default hint instead of its description.
    static const QSet<QString> keys = {
        QStringLiteral("upscale"),          QStringLiteral("restore-colorize"), QStringLiteral("background-replace"),
        QStringLiteral("portrait"),         QStringLiteral("prompt-edit"),      QStringLiteral("lighting-effect"),
        QStringLiteral("weather-effect"),   QStringLiteral("visual-effect"),    QStringLiteral("visual_effect"),
        QStringLiteral("beautify-surface"), QStringLiteral("beautify-house"),   QStringLiteral("product-background"),
        QStringLiteral("product-retouch"),  QStringLiteral("fashion-tryon"),    QStringLiteral("face-retouch"),
        QStringLiteral("style-transfer"),   QStringLiteral("style_transfer"),   QStringLiteral("id-photo"),
        QStringLiteral("swapface"),         QStringLiteral("remove-object"),    QStringLiteral("inpaint-white-mask"),
        QStringLiteral("head-swap"),        QStringLiteral("head_swap"),        QStringLiteral("bodyshape"),
        QStringLiteral("body-shape"),       QStringLiteral("body_shape"),       QStringLiteral("makeup-retouch"),
        QStringLiteral("makeup_retouch"),   QStringLiteral("skin-retouch"),     QStringLiteral("skin_retouch"),
    };
    return keys;
}

class IdeaIcon : public QWidget {
public:
    explicit IdeaIcon(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZSvgIcon::paint(painter, BaseSettingsForm::kIdeaIcon, QRectF(1, 1, 20, 20), QColor::fromRgba(0xFFFDB022));
    }
};

} // namespace

// The hint is fixed at construction, so a change of language needs a new form.
BaseSettingsForm::BaseSettingsForm(std::optional<QString> hint, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("baseSettingsForm"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(ZLayoutMetrics::rowInset());
    line->setSpacing(ZLayoutMetrics::groupGap);
    // Top alignment keeps the icon beside the first line when the hint wraps.
    line->addWidget(new IdeaIcon(this), 0, Qt::AlignTop);
    m_hint = new QLabel(hint.value_or(defaultHint()), this);
    m_hint->setObjectName(QStringLiteral("baseSettingsFormHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font = m_hint->font();
    font.setPointSizeF(12);
    m_hint->setFont(font);
    QPalette palette = m_hint->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(0xFFC8C8C8));
    m_hint->setPalette(palette);
    line->addWidget(m_hint, 1);
}

QString BaseSettingsForm::hint() const
{
    return m_hint->text();
}

QString BaseSettingsForm::defaultHint()
{
    return t().enhanceForm().fiterTitle();
}

void AddonSettingsForms::install(const QStringList& keys, Factory factory)
{
    // Each key gets its own copy of the factory, and a key already present has its factory
    // replaced.
    for (const QString& key : keys)
        factories().insert(key, factory);
}

void AddonSettingsForms::uninstall(const QStringList& keys)
{
    for (const QString& key : keys)
        factories().remove(key);
}

bool AddonSettingsForms::isInstalled(const QString& key)
{
    return factories().contains(key);
}

void AddonSettingsForms::clear()
{
    factories().clear();
}

std::optional<QString> AddonSettingsForms::genericHintFor(const QString& key)
{
    if (key == QStringLiteral("reflected-glass"))
        return t().reflectedGlassForm().reflectedGlassTitle();
    if (key == QStringLiteral("add-detail"))
        return t().addDetailForm().addDetailTitle();
    if (toolFormKeys().contains(key))
        return std::nullopt;
    return BaseSettingsForm::defaultHint();
}

QWidget* AddonSettingsForms::create(const QString& key, const QString& description)
{
    // An empty factory, or one that returns null, falls through to the generic form, so the result
    // is never null. The generic form is created without a parent, leaving the caller to take
    // ownership.
    if (const auto found = factories().constFind(key); found != factories().cend() && *found)
        if (QWidget* form = (*found)())
            return form;
    if (const std::optional<QString> hint = genericHintFor(key))
        return new BaseSettingsForm(*hint);
    // Reached only for tool keys without a usable form. For "swapface", a description of " Swap "
    // gives the hint "Swap", while a blank one gives the default hint.
    const QString text = description.trimmed();
    return new BaseSettingsForm(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

} // namespace zarvi
