#pragma once
#include "common/widgets/z_stack_overlay.h"

#include <functional>

namespace zarvi {

// The canvas's caption chip ("Before", "After"): black at 60 %, radius 4,
// white 11 px text, placed at the given left or right and top.
class ImageLabel : public ZStackOverlay {
    Q_OBJECT
public:
    ImageLabel(const QString& text, std::optional<qreal> left, std::optional<qreal> right, qreal top,
               QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The preview-quality name ("2K" when nothing is stored) on a dark chip,
// at the given right and bottom insets plus 8.
class ImageQualityBadge : public ZStackOverlay {
    Q_OBJECT
public:
    using QualityReader = std::function<QString()>;
    ImageQualityBadge(qreal rightInset, qreal bottomInset, QWidget* parent = nullptr);
    // Where the stored quality is read (each time the badge is shown); the
    // preference's one reader, ZImageUtils::readPreviewQualityOrDefault,
    // unless set.
    void setQualityReader(QualityReader reader);
    QString quality() const { return m_quality; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QualityReader m_reader;
    QString m_quality;
};

} // namespace zarvi
