#pragma once
#include "generated/translations.h"

#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace zarvi {

class ServiceContainer;
class SidebarController;
class ZMenuItem;

// The installed version under the sidebar's logo, orange with an "Update"
// badge when a newer release with a download address exists. A tap starts
// the manual update check.
class ZSidebarVersionLabel : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kOrange = QColor(0xF7, 0x90, 0x09);

    explicit ZSidebarVersionLabel(QWidget* parent = nullptr);

    // The line shown ("Updating..." until the version is known).
    QString text() const;
    bool isUpdateAnnounced() const { return m_updateAnnounced; }
    // Whether `installed` (without suffix) and the registered release announce an update.
    static bool announcesUpdate(const QString& installed);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void evaluate();
    std::optional<QString> m_installed;
    bool m_updateAnnounced = false;
};

// The drop-down of the three languages, each with its flag.
class ZLanguagePicker : public QComboBox {
    Q_OBJECT
public:
    explicit ZLanguagePicker(QWidget* parent = nullptr);
    // The flag of a locale, 16 x 16 (an emoji flag stands in when the picture is missing).
    static QPixmap flag(AppLocale locale, qreal devicePixelRatio);
    static QString nativeName(AppLocale locale);
    static QString emojiFlag(AppLocale locale);
    // Sets the locale, stores its language code under "APP_LOCALE".
    static void choose(AppLocale locale);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The main navigation of the signed-in application: logo, version, the
// menu of pages and actions under two headings, and the language picker.
// Always 280 wide. It navigates through the SidebarController registered in
// `container` (registering one when none is), the one its page works in.
class ZSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static inline const QString kLogo = QStringLiteral(":/zarvi/logos/zarvi_logo.svg");

    explicit ZSidebar(ServiceContainer& container, QWidget* parent = nullptr);

    const QList<ZMenuItem*>& menuItems() const { return m_items; }
    ZMenuItem* menuItem(const QString& route) const;
    ZSidebarVersionLabel* versionLabel() const { return m_version; }
    ZLanguagePicker* languagePicker() const { return m_language; }
    QWidget* logo() const { return m_logo; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void retranslate();
    QWidget* heading(QLabel** label);
    ServiceContainer& m_container;
    QList<ZMenuItem*> m_items;
    QList<QPair<QLabel*, QString>> m_headings; // heading label, key path
    QWidget* m_logo = nullptr;
    ZSidebarVersionLabel* m_version = nullptr;
    ZLanguagePicker* m_language = nullptr;
    QLabel* m_languageHeading = nullptr;
};

} // namespace zarvi
