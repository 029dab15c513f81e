#pragma once
// The form of "upscale": the caption and the "2x" / "4x" buttons; the
// chosen one green, the other grey.
#include <QWidget>

namespace zarvi {

class UpscaleSettingsController;

class UpscaleScaleButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 48;
    static inline const QColor kChosen = QColor::fromRgba(0xFF17B169);
    static inline const QColor kOther = QColor::fromRgba(0xFF667085);

    UpscaleScaleButton(QString label, UpscaleSettingsController* holder, QWidget* parent = nullptr);
    const QString& label() const { return m_label; }
    bool isChosen() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_label;
    UpscaleSettingsController* m_holder;
};

class UpscaleSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit UpscaleSettingsForm(UpscaleSettingsController* holder, QWidget* parent = nullptr);
    QList<UpscaleScaleButton*> buttons() const;
};

} // namespace zarvi
