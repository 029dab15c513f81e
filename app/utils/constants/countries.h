#pragma once
#include <QList>
#include <QSet>
#include <QString>

namespace zarvi {

// One country of the profile form's list.
struct Country {
    QString nameVi;
    QString nameEn;
    QString code; // ISO 3166-1 alpha-2
    QString textKey; // its key in the countries group ("vietnam", "usa")

    // The Vietnamese name for a language code starting with "vi", else the
    // English one.
    QString label(const QString& languageCode) const
    {
        return languageCode.startsWith(QLatin1String("vi")) ? nameVi : nameEn;
    }
};

// The 55 countries, in the order the profile form shows them.
const QList<Country>& countryList();
// Their codes.
const QSet<QString>& supportedCountryCodes();

} // namespace zarvi
