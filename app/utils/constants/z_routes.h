/*
 * Gives each route name one shared string, so code can refer to a constant instead of repeating
 * the text. The strings are inline members, so including this header in several places still
 * yields one object for each. The sidebar's list is a selection of these same strings.
 */
#pragma once
#include <QString>
#include <QStringList>

namespace zarvi {

// The names of the routes of the route table.
struct ZRoutes {
    // This text is a prefix of every other route, just as "/register" is of
    // "/registerSuccessfully" and "/renderPhoto" of "/renderPhotoDetail". Compare whole names, not
    // beginnings.
    static inline const QString home = QStringLiteral("/");
    static inline const QString selectLanguage = QStringLiteral("/selectLanguage");
    static inline const QString welcome = QStringLiteral("/welcome");
    static inline const QString addons = QStringLiteral("/addons");
    static inline const QString addonDetail = QStringLiteral("/addonDetail");
    static inline const QString renderPhoto = QStringLiteral("/renderPhoto");
    static inline const QString renderPhotoDetail = QStringLiteral("/renderPhotoDetail");
    static inline const QString addonFavorite = QStringLiteral("/addonFavorite");
    static inline const QString userPrompts = QStringLiteral("/userPrompts");
    // Hyphenated, unlike most of the names here, so the text can't be derived from the member's
    // name.
    static inline const QString onBoarding = QStringLiteral("/on-boarding");
    static inline const QString login = QStringLiteral("/login");
    // The member can't be called register, which is a reserved word in C++.
    static inline const QString registerRoute = QStringLiteral("/register");
    static inline const QString forgetPassword = QStringLiteral("/forgetPassword");
    static inline const QString resetPassword = QStringLiteral("/resetPassword");
    static inline const QString newPasswordSuccessfully = QStringLiteral("/newPasswordSuccessfully");
    static inline const QString emailVerification = QStringLiteral("/emailVerification");
    static inline const QString registerSuccessfully = QStringLiteral("/registerSuccessfully");
    static inline const QString dashboard = QStringLiteral("/dashboard");
    static inline const QString collection = QStringLiteral("/collection");
    static inline const QString editImage = QStringLiteral("/editImage");
    static inline const QString profile = QStringLiteral("/profile");
    static inline const QString previewSetting = QStringLiteral("/previewSetting");
    static inline const QString savedImages = QStringLiteral("/savedImages");
    static inline const QString changePassword = QStringLiteral("/changePassword");
    static inline const QString pageNotFound = QStringLiteral("/page-not-found");

    // The routes the sidebar can mark as active, in order.
    static const QStringList& sideMenuItems();
};

} // namespace zarvi
