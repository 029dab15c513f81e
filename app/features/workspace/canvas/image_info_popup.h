#pragma once
// The image-information panel of the workspace: the viewed image's file
// name, pixel size, file size, format and file date, and the camera facts
// of its EXIF data when it has them. ImageInfoButton (the round info
// button of the strip's header) collects the facts and opens the panel
// through ImageInfoPopupController; ImageInfoPopup is the full-window layer
// holding the panel (any press closes it).
#include "data/models/image_model.h"
#include "utils/image/exif_reader.h"

#include <QAbstractButton>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace zarvi {

class ServiceContainer;

struct ImageInfoFacts {
    static inline const QString kUnknown = QStringLiteral("--");

    ImageModelPtr image;
    QString fileSize = kUnknown;
    QString format = kUnknown;
    QString date = kUnknown;
    ExifReader::Tags exif;
    // The system's reading, by field name ("make", "fNumber", ...).
    QMap<QString, QString> windowsExif;

    using Row = QPair<QString, QString>; // label, value

    // 1023 B, 1.0 KB, 1.0 MB, 1.0 GB.
    static QString fileSizeText(qint64 bytes);
    // The file name's suffix upper-cased ("JPG"); "--" without one.
    static QString formatText(const QString& path);
    // The file the facts are read from: the working copy, the source, the
    // preview, the strip thumbnail; empty when it has none.
    static QString pathOf(const ImageModelPtr& image);
    // The system reader's JSON object as fields; empty for anything else.
    static QMap<QString, QString> parseWindowsExif(const QByteArray& output);
    static QList<Row> windowsRows(const QMap<QString, QString>& fields);
    static QList<Row> exifRows(const ExifReader::Tags& tags);
    // The panel's rows: the photo section and the EXIF section (empty when
    // there is none).
    QList<Row> photoRows() const;
    QList<Row> cameraRows() const;
};

class ImageInfoButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 32;
    // For the workspace in `container`; its panel's controller is
    // registered there.
    explicit ImageInfoButton(ServiceContainer& container, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ImageModelPtr viewedImage() const;
    bool hasImage() const;

    ServiceContainer& m_container;
};

class ImageInfoPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 320;
    static constexpr int kMaxHeight = 500;
    static constexpr int kLeftOfButton = 193;
    static constexpr int kGapAboveButton = 40;

    ImageInfoPopup(QWidget* window, QPointer<QWidget> anchor, const ImageInfoFacts& facts, std::function<void()> close);
    QWidget* panel() const { return m_panel; }
    void place();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_anchor;
    std::function<void()> m_close;
    QWidget* m_panel = nullptr;
};

} // namespace zarvi
