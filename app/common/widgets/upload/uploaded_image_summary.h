#pragma once
#include "data/models/image_model.h"

#include <QString>
#include <QWidget>
#include <functional>

namespace zarvi {

class AsyncImage;
class UploadIconSpinner;

// A one-line text cut with an ellipsis to the width it gets.
class UploadElidedLabel : public QWidget {
    Q_OBJECT
public:
    UploadElidedLabel(int pixelSize, int weight, const QColor& color, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
};

// A small pressable element: a chip with a text, or a square icon button.
class UploadPressable : public QWidget {
    Q_OBJECT
public:
    enum class Look { chip, iconButton, link, circleIcon };
    UploadPressable(Look look, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setIcon(const QString& iconPath, const QColor& tint);
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    const QString& text() const { return m_text; }
    // Presses the element as a click would.
    void tap();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Look m_look;
    QString m_text;
    QString m_icon;
    QColor m_iconTint;
    QColor m_color;
    bool m_hovered = false;
    bool m_pressed = false;
    std::function<void()> m_onTap;
};

struct UploadedImageSummaryConfig {
    ImageModelPtr image;
    std::function<void()> onReplace; // none: no replace chip
    std::function<void()> onRemove; // none: no remove button
    QString replaceLabel;
    QString removeLabel;
    QString selectedLabel;
    int previewHeight = 220;
    bool busy = false;
    QString busyLabel;
};

// The chosen reference image: its name with replace and remove actions,
// and the picture whole inside a rounded area (or the missing-image mark).
class UploadedImageSummary : public QWidget {
    Q_OBJECT
public:
    using Config = UploadedImageSummaryConfig;

    explicit UploadedImageSummary(Config config = {}, QWidget* parent = nullptr);
    void setConfig(Config config);
    const Config& config() const { return m_config; }

    // The texts shown (blank labels replaced by their defaults).
    QString titleText() const;
    QString replaceText() const;
    QString removeTooltip() const;

    UploadElidedLabel* titleLabel() const { return m_title; }
    UploadPressable* replaceChip() const { return m_replace; }
    UploadPressable* removeButton() const { return m_remove; }
    UploadIconSpinner* busySpinner() const { return m_spinner; }
    UploadElidedLabel* busyLabel() const { return m_busyLabel; }
    QWidget* preview() const { return m_preview; }
    // The preview shows the missing-image mark (no file, or it cannot be decoded).
    bool showsMissingMark() const;
    bool hasPicture() const;

private:
    void apply();
    Config m_config;
    UploadElidedLabel* m_title;
    UploadIconSpinner* m_spinner;
    UploadElidedLabel* m_busyLabel;
    UploadPressable* m_replace;
    UploadPressable* m_remove;
    QWidget* m_preview;
    AsyncImage* m_picture;
};

} // namespace zarvi
