#pragma once
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QMenu;
class QScrollArea;

namespace zarvi {

// The globe button of the sign-in screens: a menu of VI, EN and ZH-CN.
// Choosing one makes it the application's language, stores its language
// code under "APP_LOCALE" and redraws every screen.
class ZLanguageButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 48;
    static constexpr const char* kGlobeIcon = ":/zarvi/icons/globe.svg";
    explicit ZLanguageButton(QWidget* parent = nullptr);
    QMenu* languageMenu() const { return m_menu; }
    // The language tags of the menu, in order.
    static QStringList languageTags();
    // Runs the three steps for the locale of `tag` ("VI", "EN", "ZH-CN").
    static void choose(const QString& tag);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* m_menu;
};

// The background frame of the sign-in screens: a dark red glow rising from
// below, a faint pattern at the top centre, the content centred in a
// vertical scroll view, and optionally the language button at the top right.
class ZLoginTemplate : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kPatternPicture = ":/zarvi/images/content/background-pattern.svg";
    explicit ZLoginTemplate(QWidget* child, bool showLanguageMenu = false, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    QScrollArea* scrollArea() const { return m_scroll; }
    ZLanguageButton* languageButton() const { return m_language; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_child;
    QScrollArea* m_scroll;
    ZLanguageButton* m_language = nullptr;
};

} // namespace zarvi
