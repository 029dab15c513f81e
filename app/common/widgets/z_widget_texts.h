#pragma once
#include <QString>
#include <functional>

namespace zarvi {

// The texts the shared components show, in the current locale.
struct ZWidgetTexts {
    static QString updating(); // general.updating
    static QString version(const QString& version); // general.version
    static QString development(); // the development build's mark
    static QString retry(); // general.retry
    static QString before(); // renderPhoto.before
    static QString after(); // renderPhoto.after
    static QString privateAccountWarning(); // profile.privateAccountWarning
    static QString facesFailed(); // edit.facesFailed
    static QString facesEmpty(); // edit.facesEmpty
};

} // namespace zarvi
