#pragma once
#include "common/widgets/z_sized_button.h"

#include <QColor>
#include <optional>

namespace zarvi {

class ZSpinAnimation;

// The red main action. Inactive while disabled or loading: then it never
// runs its action, shows its colour at 20 % without the border, and either
// a spinner (loading) or its text faded.
class ButtonPrimary : public ZSizedButton {
    Q_OBJECT
public:
    explicit ButtonPrimary(const QString& text = {}, Action action = {}, QWidget* parent = nullptr);

    void setDisabledFlag(bool disabled);
    void setLoading(bool loading);
    void setColor(std::optional<QColor> color);

    bool isDisabledFlag() const { return m_disabled; }
    bool isLoading() const { return m_loading; }
    bool isActive() const override { return !m_disabled && !m_loading; }
    // The background colour of the current state.
    QColor currentBackground() const;
    ZSpinAnimation* spinner() const { return m_spin; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_disabled = false;
    bool m_loading = false;
    std::optional<QColor> m_color;
    ZSpinAnimation* m_spin;
};

} // namespace zarvi
