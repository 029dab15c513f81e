#include "common/widgets/layout/z_page_not_found_screen.h"

#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/sidebar/z_menu_item.h"
#include "common/widgets/z_button_base.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "core/navigator.h"
#include "utils/constants/z_routes.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zarvi {

namespace {
// The raised red button with the home glyph.
class HomeButton : public ZButtonBase {
public:
    explicit HomeButton(Action action)
    {
        setAction(std::move(action));
        setFixedSize(250, 48);
        setCursor(Qt::PointingHandCursor);
        setText(ZPageNotFoundScreen::kButton);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0, 0, 0, -2);
        zpaint::roundedRect(p, r.translated(0, 2), 8, QColor(0, 0, 0, 90)); // its raise
        zpaint::roundedRect(p, r, 8, zPalette().primary);
        if (isDown())
            zpaint::roundedRect(p, r, 8, zPalette().pressDark);
        else if (isHovered())
            zpaint::roundedRect(p, r, 8, zPalette().hoverLight);
        const QFont font = ZAppTheme::font(15, 600);
        const int textWidth = QFontMetrics(font).horizontalAdvance(text());
        const qreal total = 20 + 10 + textWidth;
        const qreal x = (width() - total) / 2.0;
        ZSvgIcon::paint(p, ZIconGlyph::picture(ZIconGlyph::home), QRectF(x, r.center().y() - 10, 20, 20), Qt::white);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(x + 30, r.top(), textWidth + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// Wrapped text that asks for its full width, so centring it in the column
// does not squeeze it.
class WrappedText : public QLabel {
public:
    WrappedText(const QString& text, int maxWidth) : QLabel(text), m_max(maxWidth) {}
    QSize sizeHint() const override { return {m_max, heightForWidth(m_max)}; }
    QSize minimumSizeHint() const override { return {240, heightForWidth(240)}; }

private:
    int m_max;
};

QLabel* centredText(const QString& text, const ZTextStyle& style, int maxWidth)
{
    auto* label = new WrappedText(text, maxWidth);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.color);
    label->setPalette(pal);
    label->setMaximumWidth(maxWidth);
    label->setMinimumHeight(label->heightForWidth(maxWidth));
    return label;
}
} // namespace

QString ZPageNotFoundScreen::message()
{
    return QStringLiteral(
        "Looks like you\u2019ve discovered the Bermuda Triangle of our app. Don't worry, we won\u2019t "
        "let you stay lost forever. Click the button below to return to safety!");
}

ZPageNotFoundScreen::ZPageNotFoundScreen(ServiceContainer& container, QWidget* parent) : QWidget(parent)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ZLayoutMetrics::pageMargins());
    column->setSpacing(16);
    column->addStretch(1);
    auto* illustration = new QWidget; // the place of an illustration
    illustration->setFixedSize(400, 400);
    column->addWidget(illustration, 0, Qt::AlignHCenter);
    auto* title = centredText(kTitle, zText().headlineLarge, 760);
    title->setObjectName(QStringLiteral("notFoundTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* text = centredText(message(), zText().bodyLarge.withColor(QColor(0xA0, 0xA0, 0xAB)), 640);
    text->setObjectName(QStringLiteral("notFoundMessage"));
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    m_home = new HomeButton([] {
        if (Navigator* navigator = Navigator::current())
            navigator->offAllNamed(ZRoutes::addons);
    });
    column->addWidget(m_home, 0, Qt::AlignHCenter);
    column->addStretch(1);

    ZSiteTemplate::Options options;
    options.content = content;
    options.useLayout = false;
    options.showSidebar = false;
    options.showGradientOverlay = false;
    m_template = new ZSiteTemplate(container, options);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_template);
}

} // namespace zarvi
