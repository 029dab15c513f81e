#pragma once
#include "utils/theme/z_layout_metrics.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace zarvi {

class SidebarController;

// Pictures that stand for the glyphs of the application's icon font.
struct ZIconGlyph {
    static constexpr char32_t checkForUpdates = 0xEBA5;
    static constexpr char32_t logout = 0xEAE9;
    static constexpr char32_t home = 0xEAB0;
    // The picture of a glyph; empty for an unknown one.
    static QString picture(char32_t glyph);
};

// One sidebar entry: icon, label and optional badge. Its look follows the
// controller's active and hovered routes, animated over 150 ms; a tap goes
// through SidebarController::menuOnTap.
class ZMenuItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = ZLayoutMetrics::controlHeight;
    static constexpr int kAnimationMs = 150;

    struct Options {
        QString route;
        QString label;
        std::optional<char32_t> icon;
        QString assetIcon;
        QString badge;
        QColor badgeColor = QColor(0xEB, 0x48, 0x48);
        std::function<void()> onTap;
    };

    ZMenuItem(Options options, SidebarController& controller, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    const QString& route() const { return m_options.route; }
    void setLabel(const QString& label);
    void setBadge(const QString& badge);
    // 0 plain, 1 hovered or active; and the active glow.
    qreal highlight() const { return m_highlight; }
    qreal glow() const { return m_glow; }
    // The link address the entry carries (none for "logout").
    QString linkAddress() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    Options m_options;
    QPointer<SidebarController> m_controller;
    QVariantAnimation* m_highlightAnimation;
    QVariantAnimation* m_glowAnimation;
    qreal m_highlight = 0;
    qreal m_glow = 0;
    bool m_pressed = false;
    bool m_settled = false; // shown for a frame: changes animate from now on
};

} // namespace zarvi
