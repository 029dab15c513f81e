#pragma once
#include "common/widgets/header/z_header_controller.h"
#include "core/route_observer.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QHBoxLayout;

namespace zarvi {

// A page or section title with optional subtitle, leading element and
// action. With pushToHeader on a desktop-wide window it shows only an 8 wide
// gap in place and puts its content into the header of the site template it
// is in (after the next frame, and again whenever its page is uncovered or
// its content changes).
class ZSectionHeader : public QWidget, public RouteAware {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString subtitle;
        ZElement action;
        ZElement leading;
        bool pushToHeader = false;
    };

    explicit ZSectionHeader(Options options, QWidget* parent = nullptr);
    ~ZSectionHeader() override;

    const Options& options() const { return m_options; }
    // A change of title, subtitle, action or leading pushes again.
    void setOptions(Options options);
    void setTitle(const QString& title);

    bool showsInPlace() const { return m_inPlace; }
    QLabel* titleLabel() const { return m_title; }
    // Pushes scheduled so far (for tests).
    int pushCount() const { return m_pushes; }

    void didPopNext() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void updateHeader();
    void watchWindow();
    void subscribeRoute();

    Options m_options;
    QHBoxLayout* m_row;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPointer<QWidget> m_leadingWidget;
    QPointer<QWidget> m_actionWidget;
    QWidget* m_content = nullptr;
    QPointer<QWidget> m_window;
    quint64 m_route = 0;
    bool m_inPlace = true;
    bool m_desktop = false;
    bool m_inserted = false;
    int m_pushes = 0;
};

} // namespace zarvi
