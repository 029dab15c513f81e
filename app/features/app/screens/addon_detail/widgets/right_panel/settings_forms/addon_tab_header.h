#pragma once
// The tab strip of the add-on forms: one label per tab, the holder's tab
// white and medium weight over a 40 x 2 bar in the brand red, the others
// grey without a bar. A tap on a label (hand cursor) reports its number;
// the form passes it to its holder's changeTab.
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace zarvi {

class AddonTabLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarWidth = 40;
    static constexpr int kBarHeight = 2;
    static constexpr int kBarGap = 6;
    static constexpr qreal kPointSize = 16;

    AddonTabLabel(const QString& text, bool current, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);
    void setOnTap(std::function<void()> tap) { m_onTap = std::move(tap); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont labelFont() const;
    QString m_text;
    bool m_current;
    std::function<void()> m_onTap;
};

class AddonTabHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultSpacing = 8;

    AddonTabHeader(const QStringList& labels, int current, std::function<void(int)> onTap,
                   int spacing = kDefaultSpacing, QWidget* parent = nullptr);
    // Marks the tab of that number; a number without a tab marks none.
    void setCurrent(int current);
    int current() const { return m_current; }
    const QList<AddonTabLabel*>& labels() const { return m_labels; }

private:
    QList<AddonTabLabel*> m_labels;
    int m_current;
};

} // namespace zarvi
