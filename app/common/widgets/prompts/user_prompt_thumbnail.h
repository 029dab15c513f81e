#pragma once
#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

namespace zarvi {

class UserPromptRepository;

// A saved prompt's picture: its thumbnail stored by `store`, cropped to
// fill, or the plain square of its placeholder colour when there is no
// store, it has none or the file cannot be read. The file is decoded off
// the UI thread.
class UserPromptThumbnail : public QWidget {
    Q_OBJECT
public:
    UserPromptThumbnail(const UserPromptRepository* store, const std::optional<QString>& id, int width, int height,
                        qreal radius = 0, QWidget* parent = nullptr);
    bool showsPicture() const { return !m_image.isNull(); }
    QColor placeholder() const { return m_placeholder; }
    QSize sizeHint() const override { return {m_width, m_height}; }
    // Rounds only the upper corners (a picture on top of a card).
    void setUpperCornersOnly(bool upperOnly);

signals:
    void pictureLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load(const QString& path);

    int m_width;
    int m_height;
    qreal m_radius;
    bool m_upperOnly = false;
    QColor m_placeholder;
    QImage m_image;
};

// The repository's thumbnail element (id, width, height, corner radius).
QWidget* buildUserPromptThumbnail(const UserPromptRepository* store, const std::optional<QString>& id, int width,
                                  int height, qreal radius = 0, QWidget* parent = nullptr);

} // namespace zarvi
