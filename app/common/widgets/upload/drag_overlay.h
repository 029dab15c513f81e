#pragma once
#include "utils/constants/enums.h"

#include <QWidget>
#include <optional>

namespace zarvi {

// The drop-images-here layer shown over an area while files are dragged
// over it: a red tint, a dark panel with a red border and glow, the upload
// icon and "Drop images here" with an optional subtitle. It never takes
// pointer or drag input.
class DragOverlay : public QWidget {
    Q_OBJECT
public:
    struct Config {
        std::optional<QString> subtitle;
        SizeVariant size = SizeVariant::normal;
        qreal radius = 0;
    };
    static constexpr const char* kIcon = ":/zarvi/icons/image-upload-icon.svg";

    explicit DragOverlay(Config config, QWidget* parent = nullptr);

    const Config& config() const { return m_config; }
    // Inset of the panel from every edge.
    qreal inset() const { return m_config.size == SizeVariant::small ? 8 : 24; }
    qreal iconSize() const { return m_config.size == SizeVariant::small ? 20 : 48; }
    int titlePixelSize() const { return m_config.size == SizeVariant::small ? 14 : 18; }
    QRectF panelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};

} // namespace zarvi
