#pragma once
// The tab headers of the tabbed settings forms: the titles side by side, the
// current one white in medium weight over a short red underline, the others
// grey. A click on a title runs the tap action with its index; the headers
// follow the holder's tab.
#include "core/observable.h"

#include <QStringList>
#include <QWidget>
#include <functional>

namespace zarvi {

class AddonSettingsTabHeader : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kUnderline = QColor::fromRgba(0xFFD92D20);
    static inline const QColor kCurrent = QColor::fromRgba(0xFFFFFFFF);
    static inline const QColor kOther = QColor::fromRgba(0xFF98A2B3);
    static constexpr int kHeight = 36;
    static constexpr int kGap = 24;
    static constexpr int kUnderlineWidth = 24;

    // Sizes of the headers; the retouch forms use larger titles with long bars.
    struct Style {
        int gap = kGap;
        qreal pointSize = 13;
        int underlineWidth = kUnderlineWidth;
    };
    static Style retouchStyle() { return Style{8, 16, 40}; }

    AddonSettingsTabHeader(QStringList titles, const Observable<int>* tab, std::function<void(int)> onTap,
                           QWidget* parent = nullptr);
    AddonSettingsTabHeader(QStringList titles, const Observable<int>* tab, std::function<void(int)> onTap, Style style,
                           QWidget* parent = nullptr);

    const QStringList& titles() const { return m_titles; }
    int currentIndex() const;
    // The rectangle a title takes part in hit testing with.
    QRect titleRect(int index) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont titleFont(bool current) const;

    QStringList m_titles;
    const Observable<int>* m_tab;
    std::function<void(int)> m_onTap;
    Style m_style;
};

namespace settings_form_parts {

// A caption in the settings panel's muted style.
QWidget* caption(const QString& text, QWidget* parent = nullptr);
// A one-pixel divider with room above and below.
QWidget* divider(QWidget* parent = nullptr);
// A centred line of grey text ("No templates available").
QWidget* centredMessage(const QString& text, QWidget* parent = nullptr);
// A centred turning indicator.
QWidget* centredLoader(QWidget* parent = nullptr);
// Deletes every item of the layout and the widgets it holds.
void clear(class QLayout* layout);

} // namespace settings_form_parts

} // namespace zarvi
