/*
 * Builds a column of four collapsible sections, each holding a framed template grid tied to its
 * own tool's controller. A click on a header toggles that section alone, as the sections know
 * nothing of one another. Sections are created without titles; retranslate() fills them in at the
 * end of construction and again on each language change. Sections, grids and titles all run in the
 * same on-screen order, which differs from the order the controllers are registered in.
 */
#include "features/editor/screens/panel_tools/eye_panel.h"

#include "common/widgets/z_svg_icon.h"
#include "core/service_container.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/screens/panel_tools/editor_job_dimmer.h"
#include "features/editor/screens/panel_tools/template_grid.h"
#include "features/services/tool_state/tool_settings_holders.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zarvi {

namespace {

const QString kArrowDown = QStringLiteral("assets/icons/chevron-down.svg");
const QString kArrowUp = QStringLiteral("assets/icons/chevron-up.svg");

// The header row of a sub-section: the title and the arrow, the whole row
// the tap target.
class EyeSubSectionHeader : public QWidget {
public:
    // The title and the open state are read from the section at each paint, so its setters must
    // call update() on this header.
    EyeSubSectionHeader(EyeSubSection* section, QWidget* parent) : QWidget(parent), m_section(section)
    {
        setFixedHeight(EyeSubSection::kHeaderHeight);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ZPalette& palette = zPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool open = m_section->isOpen();
        painter.fillRect(rect(), open ? palette.surfaceSolid : palette.surfaceToolPanel);
        if (open)
            painter.fillRect(QRect(0, 0, 3, height()), palette.primary);
        painter.setPen(open ? palette.white : palette.textMuted);
        painter.setFont(ZAppTheme::font(14, open ? QFont::DemiBold : QFont::Medium));
        // The 40 pixels kept free on the right are the arrow (20), its margin (12) and a gap of 8.
        // At a width of 240 the text ends at 200 and the arrow starts at 208.
        const QRect text(12, 0, width() - 12 - 40, height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(m_section->title(), Qt::ElideRight, text.width()));
        const QRectF arrow(width() - 12 - 20, (height() - 20) / 2.0, 20, 20);
        ZSvgIcon::paint(painter, open ? kArrowUp : kArrowDown, arrow, open ? palette.white : palette.iconGrey);
        painter.fillRect(QRect(0, height() - 1, width(), 1), palette.borderChip);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release outside the row does not toggle the section.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_section->toggle();
    }

private:
    EyeSubSection* m_section;
};

} // namespace

EyeSubSection::EyeSubSection(const QString& title, QWidget* body, QWidget* parent)
    : QWidget(parent), m_title(title), m_body(body)
{
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new EyeSubSectionHeader(this, this);
    layout->addWidget(m_header);
    body->setParent(this);
    layout->addWidget(body);
    // Hidden directly, because m_open is already false and setOpen(false) would return without
    // touching the body.
    body->setVisible(false);
}

void EyeSubSection::setTitle(const QString& title)
{
    m_title = title;
    setAccessibleName(title);
    m_header->update();
}

void EyeSubSection::setOpen(bool open)
{
    // Keeps a repeated request from setting the visibility and repainting again.
    if (m_open == open)
        return;
    m_open = open;
    m_body->setVisible(open);
    m_header->update();
}

// Members are initialised in the order the class declares them, so the registration order rests on
// the declarations as well as on this list. The editor is looked up once and may be null; the
// grids get the pointer found here, while the dimmer takes the container and follows later
// registrations.
EyePanel::EyePanel(ServiceContainer& container, QWidget* parent)
    : QWidget(parent),
      // Registered in this order: eyebrows, eyeliner, eyelashes, eyeshadow.
      m_brows(ensureEditorHolder<EyeBrowsController>(container)),
      m_liner(ensureEditorHolder<EyeLinerController>(container)),
      m_lashes(ensureEditorHolder<EyeLashesController>(container)),
      m_shadow(ensureEditorHolder<EyeShadowController>(container)),
      m_editor(container.isRegistered<EditController>() ? &container.find<EditController>() : nullptr)
{
    setObjectName(QStringLiteral("eyePanel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A braced list is evaluated from left to right, so the builders also fill m_grids in this
    // order.
    m_sections = {
        _buildPanel(_buildEditEyeliner()),
        _buildPanel(_buildEditEyelashes()),
        _buildPanel(_buildEditEyeBrows()),
        _buildPanel(_buildEditEyeShadow()),
    };
    for (EyeSubSection* section : m_sections)
        layout->addWidget(section);
    // The panel itself is the dimmed content and becomes the dimmer's parent, so the dimmer is
    // deleted along with it.
    m_dimmer = new EditorJobDimmer(container, this);
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { retranslate(); });
}

void EyePanel::retranslate()
{
    // Matched to m_sections by index. A fifth section needs a fifth title here, or the loop reads
    // past the end of the array.
    const QString titles[] = {t().panelTools().eyeLinerTitle(), t().panelTools().eyeLashesTitle(),
                              t().panelTools().eyeBrowsTitle(), t().panelTools().eyeShadowTitle()};
    for (int i = 0; i < m_sections.size(); ++i)
        m_sections[i]->setTitle(titles[i]);
}

QList<TemplateGrid*> EyePanel::grids() const
{
    return m_grids;
}

EyeSubSection* EyePanel::_buildPanel(QWidget* content)
{
    // Titled by retranslate().
    return new EyeSubSection(QString(), content, this);
}

// Each call records its grid, so grids() returns them in the order the builders ran. The frame has
// no parent until EyeSubSection takes it in as its body, so the result must be passed on to one.
QWidget* EyePanel::gridBody(TemplateGrid* grid)
{
    m_grids.append(grid);
    auto* frame = new ToolPanelFrame(nullptr);
    grid->setParent(frame->content());
    frame->contentLayout()->addWidget(grid);
    return frame;
}

QWidget* EyePanel::_buildEditEyeliner()
{
    // m_editor may be null here and in the three builders below, and it is passed on as it is.
    return gridBody(new EyeLinerTemplateGrid(m_liner, m_editor));
}

QWidget* EyePanel::_buildEditEyelashes()
{
    return gridBody(new EyeLashesTemplateGrid(m_lashes, m_editor));
}

QWidget* EyePanel::_buildEditEyeBrows()
{
    return gridBody(new EyeBrowsTemplateGrid(m_brows, m_editor));
}

QWidget* EyePanel::_buildEditEyeShadow()
{
    return gridBody(new EyeShadowTemplateGrid(m_shadow, m_editor));
}

} // namespace zarvi
