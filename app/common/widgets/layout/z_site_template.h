#pragma once
#include "common/widgets/layout/z_page_scaffold.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace zarvi {

class ServiceContainer;

// Chooses one of three children by the width it is given: desktop from
// 1366, tablet from 768, mobile below. A child is built when it is chosen
// and the previous one goes, so crossing a limit swaps the whole frame.
class ZResponsiveWidget : public QWidget {
    Q_OBJECT
public:
    enum class Frame { none, desktop, tablet, mobile };
    using Builder = std::function<QWidget*()>;

    static Frame frameForWidth(int width);

    ZResponsiveWidget(Builder desktop, Builder tablet, Builder mobile, QWidget* parent = nullptr);

    Frame currentFrame() const { return m_frame; }
    QWidget* currentChild() const { return m_child; }

signals:
    void frameChanged(zarvi::ZResponsiveWidget::Frame frame);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose();
    Builder m_desktop, m_tablet, m_mobile;
    Frame m_frame = Frame::none;
    QPointer<QWidget> m_child;
};

// The picture that fades in at the bottom of some pages: the content
// picture, masked by a radial fade from the bottom centre, at 10 % opacity.
class GradientOverlayScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kPicture = QStringLiteral(":/zarvi/images/content/content.svg");
    explicit GradientOverlayScreen(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The desktop frame: the sidebar (when shown) beside a column of the header
// and the content, with the optional gradient overlay over the content's
// bottom centre (it takes no input).
class DesktopLayout : public ZPageScaffold {
    Q_OBJECT
public:
    static constexpr int kOverlayWidth = 768;
    static constexpr int kOverlayHeight = 384;

    DesktopLayout(ServiceContainer& container, QWidget* content, QWidget* headerAction, bool showSidebar,
                  bool showGradientOverlay, QWidget* parent = nullptr);
    QWidget* sidebar() const { return m_sidebar; }
    QWidget* header() const { return m_header; }
    QWidget* overlay() const { return m_overlay; }

private:
    QWidget* m_sidebar = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_overlay = nullptr;
};

// The tablet frame: the header as top bar (with its menu button), the
// content, and the sidebar as slide-out drawer.
class TabletLayout : public ZPageScaffold {
    Q_OBJECT
public:
    TabletLayout(ServiceContainer& container, QWidget* content, QWidget* parent = nullptr);
    QWidget* header() const { return m_header; }

private:
    QWidget* m_header = nullptr;
};

// The mobile frame: the content alone.
class MobileLayout : public ZPageScaffold {
    Q_OBJECT
public:
    explicit MobileLayout(QWidget* content, QWidget* parent = nullptr);
};

// The template every routed page builds itself through: the signed-in
// frames (or the bare content) chosen by width. A press that no control
// beneath claims takes the keyboard focus away from the focused field. The
// frames' header and sidebar work in `container`, the one the page's route
// registers its services in.
class ZSiteTemplate : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget* content = nullptr; // required; also tablet and mobile when those are absent
        QWidget* tablet = nullptr;
        QWidget* mobile = nullptr;
        bool useLayout = true;
        bool showSidebar = true;
        bool showGradientOverlay = false;
        QWidget* headerAction = nullptr; // desktop frame only
    };

    ZSiteTemplate(ServiceContainer& container, Options options, QWidget* parent = nullptr);

    ZResponsiveWidget* responsive() const { return m_responsive; }
    ZResponsiveWidget::Frame currentFrame() const { return m_responsive->currentFrame(); }
    // The scaffold of the frame shown.
    ZPageScaffold* scaffold() const;
    const Options& options() const { return m_options; }
    // The container its frames' header and sidebar work in.
    ServiceContainer& container() const { return m_container; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Takes the page's widgets back from the frame that is going away.
    void park(QWidget* widget);
    void parkAll();
    QWidget* variant(QWidget* preferred) const { return preferred ? preferred : m_options.content; }
    ServiceContainer& m_container;
    Options m_options;
    ZResponsiveWidget* m_responsive;
};

} // namespace zarvi
