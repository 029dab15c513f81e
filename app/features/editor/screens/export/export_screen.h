#pragma once
// The editor's export dialog: the file to export shown whole (a spinner
// until it is known), the form beside it (name, folder, format, quality,
// Export) and a strip of the dialog's images. The file of an image is its
// newest active step's result, else its own file; a lookup answers only for
// the image it was started for and only while the dialog is shown.
#include "core/request_scope.h"
#include "data/local/stored_records.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QLabel;
class QHBoxLayout;

namespace zarvi {

class ButtonPrimary;
class ExportController;
class ServiceContainer;
class UndoRepository;
class ZTextFormField;
class ZClockAnimation;

// The file an image is exported from: its newest active step's merged
// image, else its own file.
#ifndef Q_MOC_RUN
QCoro::Task<QString> exportSourcePath(ImageEntity image, UndoRepository& undo);
#endif

// A picture decoded off the UI thread at the size it is drawn.
class ExportPicture : public QWidget {
    Q_OBJECT
public:
    enum class Fit { contain, cover };
    ExportPicture(Fit fit, QWidget* parent = nullptr);
    void setPath(const QString& path);
    QString path() const { return m_path; }
    bool hasPicture() const { return !m_image.isNull(); }

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();

    Fit m_fit;
    QString m_path;
    QImage m_image;
    QSize m_loadedFor;
    int m_generation = 0;
    // Its decodes: they end with it.
    RequestScope m_scope;
};

// Tiles of 80 × 80, the selected one highlighted (180 ms).
class HorizontalImageList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemSize = 80;
    static constexpr qint64 kAnimationMs = 180;

    // The tiles' pictures are found through `undo`.
    HorizontalImageList(QList<ImageEntity> images, int initialIndex, std::function<void(int)> onSelect,
                        UndoRepository& undo, QWidget* parent = nullptr);
    int selectedIndex() const { return m_selected; }
    QList<QWidget*> tiles() const { return m_tiles; }
    ExportPicture* picture(int index) const { return m_pictures.value(index); }
    void select(int index);

private:
    QList<ImageEntity> m_images;
    int m_selected = 0;
    QList<QWidget*> m_tiles;
    QList<ExportPicture*> m_pictures;
    std::function<void(int)> m_onSelect;
};

// "HD", "2k", "4k": only the highlight changes.
class QualitySelector : public QWidget {
    Q_OBJECT
public:
    QualitySelector(std::function<void(int)> onChange, QWidget* parent = nullptr);
    int selectedIndex() const { return m_selected; }
    QList<QWidget*> tiles() const { return m_tiles; }
    void select(int index);

private:
    int m_selected = 0;
    QList<QWidget*> m_tiles;
    std::function<void(int)> m_onChange;
};

class ExportForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 250;

    ExportForm(ExportController& controller, std::function<void()> onExport, QWidget* parent = nullptr);
    ~ExportForm() override;

    ZTextFormField* fileNameField() const { return m_name; }
    ZTextFormField* folderField() const { return m_folder; }
    QWidget* formatField() const { return m_format; }
    QualitySelector* quality() const { return m_quality; }
    ButtonPrimary* exportButton() const { return m_export; }
    bool validate();

private:
    ExportController& m_controller;
    QPointer<ExportController> m_owner;
    ZTextFormField* m_name;
    ZTextFormField* m_folder;
    QWidget* m_format;
    QualitySelector* m_quality;
    ButtonPrimary* m_export;
};

class ExportScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 840;

    // The export's state is the one of `container`; `undo` null: that
    // container's undo store.
    ExportScreen(ServiceContainer& container, QList<ImageEntity> images, ImageEntity selected,
                 UndoRepository* undo = nullptr, QWidget* parent = nullptr);

    ExportController& controller() const { return m_controller; }
    const ImageEntity& selectedImage() const { return m_selected; }
    // The file to export; none until looked up.
    const std::optional<QString>& exportPath() const { return m_path; }
    ExportForm* form() const { return m_form; }
    ExportPicture* preview() const { return m_preview; }
    HorizontalImageList* strip() const { return m_strip; }
    QWidget* spinner() const { return m_spinner; }
    // Switches to image `index` of the dialog.
    void selectImage(int index);
    // The last export's written path (tests and the log).
    std::optional<QString> lastWritten() const { return m_lastWritten; }
    int exportsFinished() const { return m_finished; }

    QSize sizeHint() const override;

private:
    void _loadSelectedImagePath(const ImageEntity& image);
    void showPath();
    UndoRepository& undoStore() const;

    ServiceContainer& m_container;
    QList<ImageEntity> m_images;
    ImageEntity m_selected;
    UndoRepository* m_undo;
    ExportController& m_controller;
    std::optional<QString> m_path;
    quint64 m_lookup = 0;
    QLabel* m_title;
    ExportPicture* m_preview;
    QWidget* m_spinner;
    QHBoxLayout* m_row;
    ExportForm* m_form = nullptr;
    HorizontalImageList* m_strip;
    std::optional<QString> m_lastWritten;
    int m_finished = 0;
    // Its lookups and the waits for its exports: they end with it (an
    // export itself goes on).
    RequestScope m_scope;
};

} // namespace zarvi
