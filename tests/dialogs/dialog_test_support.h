/*
 * Gives a test a real window of 1280 by 800 whose navigator shows one plain page, so that dialogs
 * open as routes above it. Tests open something, act through press(), escape() or clickOutside(),
 * and read the result from routeNames(). Those actions process events before they return, while
 * timed steps wait for clock.advance(). Clock, theme, locale, loaders and the program's container
 * are process-wide, so they are set up and reset around every test.
 */
#pragma once
// A window with a navigator on a fake clock, for the notification and
// dialog tests.
#include "core/clock.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "localization/locale_settings.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zarvi::test {

class PopupFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, so that what is built below already runs on the fake clock.
        Clock::setInstance(&clock);
        ZAppTheme::apply(*qApp);
        LocaleSettings::instance().setLocale(AppLocale::en);
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(container, &window);
        navigator->setHomePage([] {
            auto* page = new QWidget;
            page->setAutoFillBackground(true);
            QPalette pal = page->palette();
            pal.setColor(QPalette::Window, zPalette().scaffold);
            page->setPalette(pal);
            return page;
        });
        layout->addWidget(navigator);
        navigator->start(QString());
        window.show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The popups are reset while the navigator that shows them still exists.
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
        delete navigator;
        navigator = nullptr;
        ServiceContainer::instance().clear();
        Clock::setInstance(nullptr);
    }
    QStringList routeNames() const
    {
        QStringList names;
        for (const RouteInfo& route : navigator->routes())
            names << route.name;
        return names;
    }
    // Needs a started navigator, since top() is dereferenced unchecked.
    QWidget* topWidget() const { return navigator->widgetOf(navigator->top()->id); }
    // The button named `name` inside the top route.
    QAbstractButton* button(const QString& name) const
    {
        return topWidget() ? topWidget()->findChild<QAbstractButton*>(name) : nullptr;
    }
    void press(const QString& name)
    {
        QAbstractButton* b = button(name);
        // Ends press() alone; the calling test goes on after the failure.
        ASSERT_NE(b, nullptr) << name.toStdString();
        b->click();
        QApplication::processEvents();
    }
    void escape()
    {
        QWidget* layer = topWidget();
        QTest::keyClick(layer, Qt::Key_Escape);
        QApplication::processEvents();
    }
    void clickOutside()
    {
        QWidget* layer = topWidget();
        // A point in the layer's corner, clear of a dialog in the middle.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
        QApplication::processEvents();
    }

    FakeClock clock;
    ServiceContainer container;
    QWidget window;
    Navigator* navigator = nullptr;
};

} // namespace zarvi::test
