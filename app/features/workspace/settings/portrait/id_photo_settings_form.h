#pragma once
// The form of "id-photo": template or prompt tabs; on the template tab the
// grid, the aspect-ratio chips, the background-colour section and the three
// switch cards.
#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zarvi {

class AddonPromptSection;
class AddonTabHeader;
class AddonTemplateGrid;
class IDPhotoSettingsController;
class IdPhotoColorPicker;

// WCAG relative luminance of an sRGB colour, 0 … 1.
double relativeLuminance(const QColor& color);

// A colour swatch: a circle (presets, 32) or the custom swatch closing the
// code row (48, square left corners).
class IdPhotoColorSwatch : public QWidget {
    Q_OBJECT
public:
    enum class Kind { preset, custom };
    static inline const QColor kSelectedBorder = QColor::fromRgba(0xFFD92D20);
    static inline const QColor kFallback = QColor::fromRgba(0xFF2D3748);

    IdPhotoColorSwatch(Kind kind, QString code, QWidget* parent = nullptr);
    const QString& code() const { return m_code; }
    void setCode(const QString& code);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The border drawn: colour and width.
    QColor borderColor() const;
    double borderWidth() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Kind m_kind;
    QString m_code;
    bool m_selected = false;
};

// The background-colour block: presets, the code field with the custom
// swatch and its picker popover, the invalid-code message and the hint.
class IdPhotoShirtColorSection : public QWidget {
    Q_OBJECT
public:
    static inline const QStringList kPresets{QStringLiteral("#FFFFFF"), QStringLiteral("#B8D4E8"),
                                             QStringLiteral("#1E3A8A"), QStringLiteral("#000000"),
                                             QStringLiteral("#F5F0E6"), QStringLiteral("#F4C2C2")};
    static constexpr int kPopoverWidth = 366;
    static constexpr int kPopoverHeight = 340;

    explicit IdPhotoShirtColorSection(IDPhotoSettingsController* holder, QWidget* parent = nullptr);
    ~IdPhotoShirtColorSection() override;

    QLineEdit* codeField() const { return m_code; }
    QList<IdPhotoColorSwatch*> presets() const { return m_presets; }
    IdPhotoColorSwatch* customSwatch() const { return m_custom; }
    QLabel* invalidMessage() const { return m_invalid; }
    bool isInvalid() const { return m_invalidCode; }
    // The open popover's picker; null while closed.
    IdPhotoColorPicker* picker() const;
    QWidget* popover() const { return m_popover; }
    QWidget* popoverLayer() const { return m_layer; }
    void togglePopover();
    void closePopover();
    static QColor colorFromHex(const QString& text);

private:
    void onEdited(const QString& text);
    void commitField();
    void onHolderColor();
    void setInvalid(bool invalid);
    void refreshSwatches();
    void placePopover();
    bool eventFilter(QObject* watched, QEvent* event) override;

    IDPhotoSettingsController* m_holder;
    QLineEdit* m_code;
    QList<IdPhotoColorSwatch*> m_presets;
    IdPhotoColorSwatch* m_custom;
    QLabel* m_invalid;
    bool m_invalidCode = false;
    QColor m_pickerColor = Qt::white;
    QPointer<QWidget> m_layer;
    QPointer<QWidget> m_popover;
};

class IDPhotoSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit IDPhotoSettingsForm(IDPhotoSettingsController* holder, QWidget* parent = nullptr);

    AddonTabHeader* tabHeader() const { return m_header; }
    AddonTemplateGrid* grid() const { return m_grid; }
    AddonPromptSection* promptSection() const { return m_prompt; }
    IdPhotoShirtColorSection* colorSection() const { return m_colors; }

private:
    void rebuild();

    IDPhotoSettingsController* m_holder;
    AddonTabHeader* m_header;
    QVBoxLayout* m_content;
    AddonTemplateGrid* m_grid = nullptr;
    AddonPromptSection* m_prompt = nullptr;
    IdPhotoShirtColorSection* m_colors = nullptr;
};

} // namespace zarvi
