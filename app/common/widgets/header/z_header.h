#pragma once
#include "common/widgets/button_solid.h"
#include "common/widgets/header/z_section_header.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QNetworkAccessManager;
class QVariantAnimation;

namespace zarvi {

class ZPageScaffold;
class HeaderQuotaReadings;
class ServiceContainer;
class TaskBadgeSource;

// The pulsing count over the task-manager button: the count below 100,
// else "99+", on a blue pill. Each rise of the pulse counter restarts a
// 1500 ms pulse (1.0 -> 1.22 -> 1.0 -> 1.12 -> 1.0).
class ZPulsingTaskBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPulseMs = 1500;
    static QString badgeText(int count);
    // The scale at `progress` (0..1) of a run; the ease-in-out curve goes
    // over the whole run.
    static qreal pulseScale(qreal progress);

    explicit ZPulsingTaskBadge(QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return m_count; }
    void restartPulse();
    qreal scale() const { return m_scale; }
    QVariantAnimation* animation() const { return m_animation; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
    qreal m_scale = 1.0;
    QVariantAnimation* m_animation;
};

// The task-manager button with its badge, following the badge source
// registered in `container` (whenever one is registered or goes).
class ZTaskManagerHeaderButton : public QWidget {
    Q_OBJECT
public:
    explicit ZTaskManagerHeaderButton(ServiceContainer& container, QWidget* parent = nullptr);
    ButtonSolidIcon* button() const { return m_button; }
    // Null while the count is 0.
    ZPulsingTaskBadge* badge() const { return m_badge; }
    QSize sizeHint() const override { return {ButtonSolidIcon::kWidth + 8, ButtonSolidIcon::kHeight + 8}; }

private:
    void attach();
    void follow();
    ServiceContainer& m_container;
    ButtonSolidIcon* m_button;
    QPointer<ZPulsingTaskBadge> m_badge;
    TaskBadgeSource* m_source = nullptr;
    QList<QMetaObject::Connection> m_connections;
};

// The usage chips: daily jobs and exports, "used/limit", of the quota
// readings registered in `container`.
class ZQuotaChips : public QWidget {
    Q_OBJECT
public:
    explicit ZQuotaChips(ServiceContainer& container, QWidget* parent = nullptr);
    // The chip texts shown, daily first.
    QStringList chipTexts() const;

private:
    void attach();
    void rebuild();
    ServiceContainer& m_container;
    QHBoxLayout* m_row;
    HeaderQuotaReadings* m_source = nullptr;
    QMetaObject::Connection m_connection;
};

// The user's avatar: a red disc with the photo, or a person glyph. The
// session and the work asked about before leaving are `container`'s.
class ZHeaderAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 40;
    explicit ZHeaderAvatar(ServiceContainer& container, QWidget* parent = nullptr);
    // Opens the profile, as a click does (asking first while AI work runs).
    void openProfile();
    bool hasPhoto() const { return !m_photo.isNull(); }
    void setPhoto(const QImage& photo);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void load(const QString& url);
    ServiceContainer& m_container;
    QImage m_photo;
};

// The top bar of the signed-in frame. Desktop-wide: the page's title (from
// ZHeaderController); narrower: a menu button that opens the frame's drawer
// and the logo. On the right: the extra action, usage chips, feedback,
// task manager, preferences and the avatar. What it shows and where it
// navigates come from `container`, the one its page works in.
class ZHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 71;

    ZHeader(ServiceContainer& container, ZPageScaffold* scaffold, QWidget* action, bool showSidebar,
            QWidget* parent = nullptr);

    bool showsSidebar() const { return m_showSidebar; }
    QWidget* menuButton() const { return m_menu; }
    QWidget* logo() const { return m_logo; }
    QWidget* titleArea() const { return m_titleArea; }
    // The section header in the title area, null while no title shows.
    ZSectionHeader* titleHeader() const { return m_titleHeader; }
    ZTaskManagerHeaderButton* taskButton() const { return m_task; }
    ZQuotaChips* quotaChips() const { return m_quota; }
    QWidget* extraAction() const { return m_action; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateResponsive();
    void rebuildTitle();
    ServiceContainer& m_container;
    QPointer<ZPageScaffold> m_scaffold;
    bool m_showSidebar;
    bool m_desktop = false;
    QWidget* m_menu = nullptr;
    QWidget* m_logo = nullptr;
    QWidget* m_titleArea = nullptr;
    QPointer<ZSectionHeader> m_titleHeader;
    QPointer<QWidget> m_action;
    ZQuotaChips* m_quota = nullptr;
    ZTaskManagerHeaderButton* m_task = nullptr;
    QPointer<QWidget> m_window;
};

} // namespace zarvi
