/*
 * Builds a page for a dead end in navigation: an empty illustration area, a title, a message and a
 * button, stacked in one column. The constructor does all the layout, and a click on the button is
 * handed to the current Navigator, or ignored when there is none. The dark background is painted
 * by the page itself.
 */
#include "routes/z_page_not_found.h"

#include "core/navigator.h"
#include "utils/constants/z_routes.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvi {

ZPageNotFound::ZPageNotFound(QWidget* parent)
    : QWidget(parent), m_home(new QPushButton(QStringLiteral("Take Me Home!")))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // This stretch and the equal one after the button share the spare height, which centres the
    // content vertically.
    column->addStretch(1);

    auto* illustration = new QWidget; // the place of the illustration
    illustration->setFixedSize(400, 400);
    column->addWidget(illustration, 0, Qt::AlignHCenter);

    auto* title = new QLabel(QStringLiteral("Oops! You've Ventured into the Abyss of the Internet!"));
    title->setObjectName(QStringLiteral("notFoundTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont titleFont = title->font();
    titleFont.setPixelSize(32);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: #F5F5F6;"));

    auto* message = new QLabel(QString::fromUtf8(
        "Looks like you\u2019ve discovered the Bermuda Triangle of our app. Don't worry, we won\u2019t let you stay "
        "lost forever. Click the button below to return to safety!"));
    message->setObjectName(QStringLiteral("notFoundMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    QFont messageFont = message->font();
    messageFont.setPixelSize(16);
    message->setFont(messageFont);
    message->setStyleSheet(QStringLiteral("color: #A0A0AB;"));

    // The texts wrap within a centred box of readable width.
    auto* texts = new QWidget;
    texts->setMaximumWidth(720);
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(16);
    textColumn->addWidget(title);
    textColumn->addWidget(message);
    auto* row = new QHBoxLayout;
    // The factors 1, 10 and 1 divide the width: in a row of 600 pixels the texts get about 500 and
    // each side about 50. In wide rows the 720 limit holds and the sides take the rest.
    row->addStretch(1);
    row->addWidget(texts, 10);
    row->addStretch(1);
    column->addLayout(row);

    m_home->setFixedWidth(250);
    m_home->setMinimumHeight(44);
    m_home->setCursor(Qt::PointingHandCursor);
    m_home->setStyleSheet(QStringLiteral(
        "QPushButton { background: #D92D20; color: white; border: none; border-radius: 8px; font-size: 15px;"
        " font-weight: 600; }"
        "QPushButton:hover { background: #E04F44; }"
        "QPushButton:pressed { background: #B42318; }"));
    column->addSpacing(8);
    // The button was created without a parent. Adding it to the layout makes it a child of this
    // page, which then deletes it.
    column->addWidget(m_home, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_home, &QPushButton::clicked, this, [] {
        if (Navigator* navigator = Navigator::current())
            navigator->offAllNamed(ZRoutes::addons);
    });
}

void ZPageNotFound::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x0C, 0x0C, 0x0E));
}

} // namespace zarvi
