// The generated text tree against the data files: every key of every locale
// reads the same text through the typed members and through the flat key map.
#include "generated/translations.h"
#include "tests/localization/shipped_texts.h"
#include "text_tree_walk.h"

#include <QStringList>
#include <QVariantMap>
#include <concepts>
#include <gtest/gtest.h>
#include <type_traits>

namespace zarvi {
namespace {

using test::shippedLocale;

const AppLocale kLocales[] = {AppLocale::vi, AppLocale::en, AppLocale::zhCn};

QString folderOf(AppLocale locale)
{
    return QString(appLocaleLanguageCode(locale));
}

// The text a key must show in a locale: its own, or English while it is
// still to be written.
QString expectedText(AppLocale locale, const QString& key)
{
    const std::optional<QString> own = shippedLocale(folderOf(locale)).texts.value(key);
    return own ? *own : shippedLocale(QStringLiteral("en")).texts.value(key).value_or(QStringLiteral("<none>"));
}

// Marks each argument so that the filled text shows where it went.
QString marker(const char* parameter)
{
    return QStringLiteral("<<%1>>").arg(QLatin1StringView(parameter));
}

// Holds the groups and texts met on the walk against the data files and the flat map, and collects
// keys and counts for the test to check afterwards. An ASSERT that fails in a callback leaves that
// callback alone, so it does not by itself end the walk.
class CheckingVisitor final : public text_tree_walk::Visitor {
public:
    // Keeps a reference to the root, so the root must outlive the visitor.
    CheckingVisitor(const Translations& root, AppLocale locale) : m_root(root), m_locale(locale) {}

    void group(const char* path, const TextGroup& first, const TextGroup& second) override
    {
        ++groups;
        // Two reads of the same group must give one address, which shows that the group is made
        // once and kept.
        EXPECT_EQ(&first, &second) << path << ": a second read made another group";
        EXPECT_EQ(&first.root(), &m_root) << path;
    }

    void text(const char* key, const QString& text) override
    {
        const QString name = QLatin1StringView(key);
        keys.append(name);
        const TextEntry entry = m_root[name];
        ASSERT_TRUE(entry.isText()) << key;
        EXPECT_EQ(&entry.text(), &text) << key << ": the flat map and the tree hold different strings";
        EXPECT_EQ(text, expectedText(m_locale, name)) << key;
        // The fallback flag must be set exactly when the locale's own file has no text for the
        // key, not when its text happens to equal the English.
        EXPECT_EQ(isFallbackText(m_locale, name), !shippedLocale(folderOf(m_locale)).texts.value(name).has_value())
            << key;
    }

    // Supplies the values that the walk fills in, so the text handed to parametrised already
    // carries markers in place of its parameters.
    TextArg argument(const char* key, const char* parameter) override { return marker(parameter); }

    void parametrised(const char* key, const QStringList& parameters, const QString& text) override
    {
        const QString name = QLatin1StringView(key);
        keys.append(name);
        ++parametrisedKeys;
        QString expected = expectedText(m_locale, name);
        QVariantMap arguments;
        for (const QString& parameter : parameters) {
            EXPECT_TRUE(expected.contains(u'{' + parameter + u'}'))
                << key << " lacks {" << qPrintable(parameter) << "}";
            // Markers hold no braces, so replacing one parameter cannot create or damage the
            // placeholder of the next.
            expected.replace(u'{' + parameter + u'}', marker(qPrintable(parameter)));
            arguments.insert(parameter, marker(qPrintable(parameter)));
        }
        EXPECT_EQ(text, expected) << key;
        const TextEntry entry = m_root[name];
        ASSERT_TRUE(entry.isParametrised()) << key;
        EXPECT_EQ(entry.parameters(), parameters) << key;
        // The flat map gets the same markers as the typed member did, so both ways of filling must
        // give one text; a refusal shows as a text of its own in the failure.
        EXPECT_EQ(entry.call(arguments).value_or(QStringLiteral("<refused>")), text) << key;
    }

    QStringList keys;
    int groups = 0;
    int parametrisedKeys = 0;

private:
    const Translations& m_root;
    AppLocale m_locale;
};

class TextTreeLocale : public ::testing::TestWithParam<AppLocale> {};

TEST_P(TextTreeLocale, EveryKeyReadsItsTextThroughTheTreeAndTheFlatMap)
{
    const AppLocale locale = GetParam();
    const std::unique_ptr<Translations> root = buildTranslations(locale);
    ASSERT_EQ(root->meta().locale, locale);
    CheckingVisitor visitor(*root, locale);
    text_tree_walk::walk(*root, visitor);

    // The visitor can check only what it meets; these counts catch a walk that misses a key or a
    // group.
    EXPECT_EQ(visitor.keys.size(), kTreeKeyCount);
    EXPECT_EQ(visitor.parametrisedKeys, kParametrisedKeyCount);
    EXPECT_EQ(visitor.groups, text_tree_walk::kGroupCount);
    // Tree order is the base locale's data order, and every locale has those keys.
    EXPECT_EQ(visitor.keys, shippedLocale(QStringLiteral("vi")).keys);
    QStringList flat = flatMapKeys(locale);
    const QStringList flatOnly = shippedLocale(folderOf(locale)).flatOnly.keys();
    // removeOne fails when the key is absent and otherwise takes it out, so that the rest can be
    // compared with the tree in content and order.
    for (const QString& key : flatOnly)
        EXPECT_TRUE(flat.removeOne(key)) << qPrintable(key);
    EXPECT_EQ(flat, visitor.keys);
}

// mid(10) cuts off "AppLocale." and leaves vi, en or zhCn; a dot is not allowed in a test name.
INSTANTIATE_TEST_SUITE_P(AllLocales, TextTreeLocale, ::testing::ValuesIn(kLocales),
                         [](const auto& info) { return QString(appLocaleName(info.param)).mid(10).toStdString(); });

TEST(TextTree, GroupsAreMadeOnceAndBelongToTheirLocale)
{
    const std::unique_ptr<TranslationsEn> en = TranslationsEn::build();
    const std::unique_ptr<Translations> vi = Translations::build();
    // The English root narrows the return types, so typed callers get English groups at compile
    // time, while code written against the base classes can still take them.
    static_assert(std::is_same_v<decltype(en->general()), const TranslationsGeneralEn&>);
    static_assert(std::is_same_v<decltype(en->error().auth()), const TranslationsErrorAuthEn&>);
    static_assert(std::is_base_of_v<TranslationsErrorAuthVi, TranslationsErrorAuthEn>);
    static_assert(std::is_base_of_v<Translations, TranslationsZhCn>);

    EXPECT_EQ(&vi->general(), &vi->general());
    EXPECT_NE(dynamic_cast<const TranslationsGeneralVi*>(&vi->general()), nullptr);
    // An English group derives from the Vietnamese class and would pass the cast above too; this
    // one rules it out.
    EXPECT_EQ(dynamic_cast<const TranslationsGeneralEn*>(&vi->general()), nullptr);
    // Through the base interface an English root still hands out English groups.
    const Translations& asBase = *en;
    EXPECT_NE(dynamic_cast<const TranslationsErrorAuthEn*>(&asBase.error().auth()), nullptr);
    EXPECT_EQ(&asBase.error().auth(), &en->error().auth());
    EXPECT_EQ(&en->root(), en.get());
}

TEST(TextTree, ReservedWordsAndSharedTexts)
{
    const std::unique_ptr<TranslationsEn> en = TranslationsEn::build();
    // "export" and "register" are groups; their members carry a trailing underscore.
    EXPECT_EQ(en->export_().cancel(), QStringLiteral("Cancel"));
    EXPECT_EQ(en->general().cancel(), QStringLiteral("Cancel"));
    EXPECT_NE(&en->export_().cancel(), &en->general().cancel()); // two keys, not one
    // The typed member and the flat map must lead to one string object, also where the member's
    // name has the added underscore and the key has not.
    EXPECT_EQ(&en->export_().cancel(), &(*en)["export.cancel"].text());
    EXPECT_EQ(en->register_().title(), (*en)["register.title"].text());
    EXPECT_EQ(en->general().appTitle(), QStringLiteral("Zarvi"));
}

TEST(TextTree, ParametrisedMembersFillTheirArguments)
{
    const std::unique_ptr<TranslationsEn> en = TranslationsEn::build();
    // Arguments come in as QString, literals, integers and doubles, and each reaches the text in
    // its plain form: -3 keeps its sign and 2.5 stays 2.5.
    EXPECT_EQ(en->general().version({.version = "2.3.1"}), QStringLiteral("Version: 2.3.1"));
    EXPECT_EQ(en->general().exportStatusBatch({.current = 2, .total = 7}), QStringLiteral("Image 2/7"));
    EXPECT_EQ(en->addons().maxUploadLimit({.count = 10}),
              QStringLiteral("You can upload a maximum of 10 images at a time."));
    EXPECT_EQ(en->previewSetting().storageUsage({.used = QStringLiteral("1.2 GB"), .total = u"5 GB"}),
              QStringLiteral("Using 1.2 GB of 5 GB"));
    EXPECT_EQ(en->appUpdate().updateAvailableMessage({.currentVersion = "1.0", .latestVersion = "1.1"}),
              QStringLiteral("You are on version 1.0. The latest version is 1.1."));
    EXPECT_EQ(en->general().version({.version = 2.5}), QStringLiteral("Version: 2.5"));
    EXPECT_EQ(en->general().version({.version = -3LL}), QStringLiteral("Version: -3"));
    // Values are inserted as they are: no trimming, no escaping of braces.
    EXPECT_EQ(en->general().version({.version = " {x} "}), QStringLiteral("Version:  {x} "));
}

// Leaving out an argument, or naming one the text does not take, does not compile.
template <typename Args>
concept TakesOnlyCurrent = requires
{
    Args{.current = TextArg(1)};
};
// The positive counterpart: without it the refusals below could hold for an unrelated reason, such
// as a renamed member.
template <typename Args>
concept TakesCurrentAndTotal = requires
{
    Args{.current = TextArg(1), .total = TextArg(2)};
};
template <typename Args>
concept TakesAForeignName = requires
{
    Args{.current = TextArg(1), .total = TextArg(2), .email = TextArg(3)};
};

static_assert(TakesCurrentAndTotal<TranslationsGeneralVi::ExportStatusBatchArgs>);
static_assert(!TakesOnlyCurrent<TranslationsGeneralVi::ExportStatusBatchArgs>);
static_assert(!TakesAForeignName<TranslationsGeneralVi::ExportStatusBatchArgs>);
static_assert(!std::is_default_constructible_v<TranslationsGeneralVi::ExportStatusBatchArgs>);
// A designated initializer leaves an omitted member to its default, so it is the missing default
// of TextArg that turns an omission into a compile error.
static_assert(!std::is_default_constructible_v<TextArg>);
// A bool converts to a number and a pointer to a bool, so either could slip into a text as a
// number if it were accepted.
static_assert(!std::is_constructible_v<TextArg, bool>);
static_assert(!std::is_constructible_v<TextArg, const QString*>);

} // namespace
} // namespace zarvi
