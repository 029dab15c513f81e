/*
 * Turns fixed lists of names into numbered template entries. Each accessor builds its list through
 * makeList() on its first call and returns the same static list afterwards, so the content host is
 * read once per list and a later change to it does not reach a list already built. Look names are
 * stored, while the no-template text is fetched on each shownName() call and so follows the
 * language.
 */
#include "features/editor/screens/panel_tools/built_in_templates.h"

#include "config/app_config.h"
#include "localization/locale_settings.h"

#include <QStringList>

namespace zarvi {

namespace {

// The id and the picture number both come from the position, so inserting or reordering names
// shifts them for every later entry. In the makeup list "Natural Glam" is second, which gives id
// "2" and picture template/2.png.
QList<BuiltInTemplate> makeList(const char* folder, std::initializer_list<const char*> names)
{
    const QString host = AppConfig::instance().cdnHost();
    const QString pictures = QString::fromLatin1(folder);
    QList<BuiltInTemplate> list;
    // Goes in first so that an entry's index in the list equals its numeric id.
    list.append({kNoTemplateId, QString(), QString()});
    int n = 1;
    for (const char* name : names) {
        list.append({QString::number(n), QString::fromUtf8(name), builtInTemplateUrl(host, pictures, n)});
        ++n;
    }
    return list;
}

} // namespace

QString BuiltInTemplate::shownName() const
{
    return id == kNoTemplateId ? t().panelTools().noTemplate() : name;
}

QString builtInTemplateUrl(const QString& cdnHost, const QString& folder, int n)
{
    // The two strings are filled in together, which leaves %3 for the number: folder "lipstick"
    // and 4 give cdn/lipstick/4.png under the host.
    return QStringLiteral("https://%1/cdn/%2/%3.png").arg(cdnHost, folder).arg(n);
}

const QList<BuiltInTemplate>& makeupTemplates()
{
    // Names may repeat: "Rose Glam" is both entry 1 and entry 3, so only the id tells entries
    // apart.
    static const QList<BuiltInTemplate> list =
        makeList("template", {"Rose Glam", "Natural Glam", "Rose Glam", "Golden Smoke", "Golden Smoke V2", "Pure Lust",
                              "Ulzzang Glam", "Sparkling Glam", "Strawberry", "Douyin", "Twinkle Doll", "Gothic"});
    return list;
}

const QList<BuiltInTemplate>& lipstickTemplates()
{
    static const QList<BuiltInTemplate> list =
        makeList("lipstick",
                 {"Rusty Brick Red", "Terracotta Peach", "Coral Glow", "Classic Red", "Peach Blossom", "Soft Tangerine",
                  "Nude Clay", "True Red", "Wine Red", "Mocha Rose", "Cinnamon Brown", "Brick Red"});
    return list;
}

const QList<BuiltInTemplate>& eyeBrowsTemplates()
{
    static const QList<BuiltInTemplate> list = makeList(
        "eyebrows", {"Classic Arch", "Soft Curve", "High Arch", "Straight Line", "Bold Brow", "Thin Curve",
                     "Rounded Arch", "Angular Edge", "Feather Touch", "Flat Shape", "Slight Arch", "Natural Flow"});
    return list;
}

const QList<BuiltInTemplate>& eyeLashesTemplates()
{
    static const QList<BuiltInTemplate> list =
        makeList("eyelashes", {"Eyelashes", "Curly Eyelashes", "Long Eyelashes", "False Eyelashes", "Natural Eyelashes",
                               "Dense Volume", "Cat-eye", "Evenly Long", "Gently Spaced", "Emphasized Lower",
                               "Soft Feather", "Defined Clumps"});
    return list;
}

const QList<BuiltInTemplate>& eyeLinerTemplates()
{
    static const QList<BuiltInTemplate> list =
        makeList("eyeliner",
                 {"Double Wing", "Siren Liner", "Cat Eye", "Egyptian Liner", "Baby Wing", "Kohl Liner", "Smoky Wing"});
    return list;
}

const QList<BuiltInTemplate>& eyeShadowTemplates()
{
    static const QList<BuiltInTemplate> list = makeList(
        "eyeshadow", {"Soft Nude", "Warm Cocoa", "Peach Nude", "Honey Brown", "Rosy Glow", "Blush Pink",
                      "Sunset Orange", "Cool Smoke", "Rose Brick", "Soft Apricot", "Plum Mauve", "Deep Smoke"});
    return list;
}

} // namespace zarvi
