#pragma once
#include "localization/locale_settings.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

class QLabel;

namespace zarvi {

class ButtonPrimary;
class KeyValueStore;
class ServiceContainer;

// One language of the selection page: flag, name and, when ticked, a check
// mark; 52 high with rounded corners. The look follows ticked and hovered
// over 150 ms.
class LanguageRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    static constexpr int kAnimationMs = 150;
    LanguageRow(AppLocale locale, const QString& flag, QWidget* parent = nullptr);

    AppLocale locale() const { return m_locale; }
    void setName(const QString& name);
    QString name() const { return m_name; }
    void setLook(bool selected, bool hovered);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {380, kHeight}; }
    QVariantAnimation* animation() { return &m_animation; }

signals:
    void tapped(zarvi::AppLocale locale);
    void hoverChanged(zarvi::AppLocale locale, bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Look {
        QColor fill;
        QColor border;
        qreal borderWidth = 1;
    };
    Look target() const;
    AppLocale m_locale;
    QString m_flag;
    QString m_name;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_shownLook = false;
    Look m_from;
    Look m_to;
    QVariantAnimation m_animation;
};

// The page of "/selectLanguage", shown until a language has been chosen
// once: logo, title and subtitle, English, Vietnamese and Chinese (in this
// order), and Continue. A tap previews the language in the whole
// application; only Continue stores the choice and opens the sign-in page.
class LanguageSelectionScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 380;
    struct RowSpec {
        AppLocale locale;
        const char* flag;
    };
    static const std::array<RowSpec, 3>& rows();

    // `container` is the one of the page. `store`: where the choice is
    // stored; the container's store when null.
    explicit LanguageSelectionScreen(ServiceContainer& container, KeyValueStore* store = nullptr,
                                     QWidget* parent = nullptr);

    AppLocale selectedLocale() const { return _selectedLocale; }
    std::optional<AppLocale> hoveredLocale() const { return _hoveredLocale; }
    QList<LanguageRow*> languageRows() const { return m_rows; }
    ButtonPrimary* continueButton() const { return m_continue; }

    void _onSelectLocale(AppLocale locale);
    void _onContinue();
    static QString _getLanguageName(AppLocale locale, const Translations& tree);

private:
    void rebuild();
    KeyValueStore& store() const;
    ServiceContainer& m_container;
    KeyValueStore* m_store;
    AppLocale _selectedLocale;
    std::optional<AppLocale> _hoveredLocale;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QList<LanguageRow*> m_rows;
    ButtonPrimary* m_continue = nullptr;
};

} // namespace zarvi
