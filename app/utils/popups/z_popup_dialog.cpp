#include "utils/popups/z_popup_dialog.h"

#include "common/widgets/z_svg_icon.h"
#include "utils/theme/z_app_theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace zarvi {

ZDialogBadge::ZDialogBadge(const QString& iconPath, const QColor& color, int size, QWidget* parent)
    : QWidget(parent), m_icon(iconPath), m_color(color), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZDialogBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor ring = m_color;
    ring.setAlphaF(0.10);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(outer);
    QColor disc = m_color;
    disc.setAlphaF(0.22);
    p.setBrush(disc);
    const qreal inset = m_size * 0.125;
    p.drawEllipse(outer.adjusted(inset, inset, -inset, -inset));
    const qreal icon = m_size * 0.43;
    const QRectF target((m_size - icon) / 2.0, (m_size - icon) / 2.0, icon, icon);
    ZSvgIcon::paint(p, m_icon, target, m_color);
}

ZDialogPanel::ZDialogPanel(int width, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(width + 2 * kShadow);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(kShadow + kPadding, kShadow + kPadding, kShadow + kPadding, kShadow + kPadding);
    m_column->setSpacing(0);
}

QColor ZDialogPanel::background()
{
    return QColor::fromRgba(0xFF18181B);
}

void ZDialogPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    for (int i = kShadow; i > 0; i -= 2) {
        QPainterPath ring;
        ring.addRoundedRect(box.adjusted(-i, -i + 6, i, i + 6), kRadius + i, kRadius + i);
        p.fillPath(ring, QColor(0, 0, 0, 14));
    }
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, QColor::fromRgba(0xFF1E1E22));
    fill.setColorAt(1, background());
    p.fillPath(path, fill);
    p.setPen(QPen(QColor(255, 255, 255, 22), 1));
    p.drawPath(path);
}

QList<ZSubTextSegment> ZDialogSubText::segments(const QString& text)
{
    static const QRegularExpression email(QStringLiteral("[a-zA-Z0-9._%+\\-*]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}"));
    QList<ZSubTextSegment> result;
    qsizetype at = 0;
    auto it = email.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > at)
            result.append({text.mid(at, match.capturedStart() - at), false});
        result.append({match.captured(), true});
        at = match.capturedEnd();
    }
    if (at < text.size())
        result.append({text.mid(at), false});
    return result;
}

QColor ZDialogSubText::grey()
{
    return QColor::fromRgba(0xFFA3A3A3);
}

QWidget* ZDialogSubText::build(const QVariant& value, QWidget* parent)
{
    if (value.canConvert<QWidget*>() && value.metaType() == QMetaType::fromType<QWidget*>()) {
        QWidget* widget = value.value<QWidget*>();
        if (widget && parent)
            widget->setParent(parent);
        return widget;
    }
    if (value.metaType() != QMetaType::fromType<QString>())
        return nullptr;
    const QString text = value.toString();
    if (text.isEmpty())
        return nullptr;
    const ZTextStyle style = zText().bodySmall;
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("subText"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, grey());
    label->setPalette(pal);
    const QList<ZSubTextSegment> parts = segments(text);
    if (parts.size() == 1 && !parts.first().isEmail) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        return label;
    }
    QString html;
    for (const ZSubTextSegment& part : parts) {
        const QString escaped = part.text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        html += part.isEmail ? QStringLiteral("<span style=\"color:#FFFFFF\">%1</span>").arg(escaped) : escaped;
    }
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    return label;
}

QLabel* zDialogLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(ZAppTheme::font(pixelSize, weight));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

QLabel* zDialogTitle(const QString& text, QWidget* parent)
{
    const ZTextStyle style = zText().headlineLarge;
    QLabel* label = zDialogLabel(text, style.pixelSize, style.weight, Qt::white, parent);
    label->setObjectName(QStringLiteral("title"));
    return label;
}

} // namespace zarvi
