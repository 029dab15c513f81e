/*
 * Pins how versions are ordered and what the update logic concludes from that order. The first
 * tables fix the comparison itself and the splitting off of build metadata; the next use it
 * through the evaluation of an installed version against a release, with its status, force flag
 * and download address. The rest cover the choice of release notes by language, the grammar of
 * version constraints, and the list of supported versions, which accepts both plain versions and
 * constraints.
 */
#include "core/clock.h"
#include "utils/version/app_update_utils.h"
#include "utils/version/version_constraint.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

// Reduces a comparison result to -1, 0 or 1, so the table depends on its sign and not on its size.
int signOf(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

TEST(VersionOrderTest, CompareVersions)
{
    // Pre-releases follow semantic versioning: numeric parts compare as numbers, so beta.10 is
    // above beta.2. Build metadata, which that standard leaves out of the order, does count here:
    // "1.0.0+2" is below "1.0.0+10". Numbers of 20 digits exceed 64 bits, so converting them to an
    // integer would lose the difference. Text that is no version compares by character, hence
    // "1.2" above "1.10", while text of digits alone compares as a number.
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.21.2", "1.21.1", 1},
        {"1.21.1", "1.21.1", 0},
        {"1.10.0", "1.9.0", 1},
        {"1.21.1-beta.2", "1.21.1", -1},
        {"1.21.1-beta.10", "1.21.1-beta.2", 1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, // numeric below non-numeric
        {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0", "1.0.0+1", -1}, // no build below a build
        {"1.0.0+2", "1.0.0+10", -1},
        {"1.0.0+exp.sha", "1.0.0+exp.5", 1},
        {"  1.2.3 ", "1.2.3", 0},
        {"1.2.3+5+6", "1.2.3", 0}, // not a version; the part before "+" is
        {"00001.2.3", "1.2.3", 0},
        {"99999999999999999999.0.0", "99999999999999999998.0.0", 1},
        // Not versions: text order, except plain build numbers.
        {"2.0", "1.21.1", 1},
        {"10", "9", 1},
        {"010", "10", 0},
        {"abc", "abd", -1},
        {"v1.2.3", "1.2.3", 1},
        {"1.2", "1.10", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(signOf(AppUpdateUtils::compareVersions(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
}

TEST(VersionOrderTest, BuildMetadataParts)
{
    // Surrounding blanks go together with the build part.
    EXPECT_EQ(AppUpdateUtils::stripBuildMetadata(" 1.2.3+45 "), "1.2.3");
    EXPECT_EQ(AppUpdateUtils::stripBuildMetadata("1.2.3"), "1.2.3");
    // The split is at the first "+", so a later one stays inside the build text.
    EXPECT_EQ(AppUpdateUtils::extractBuildMetadata("1.2.3+45+x "), QStringLiteral("45+x"));
    // A build of blanks alone counts as none.
    EXPECT_EQ(AppUpdateUtils::extractBuildMetadata("1.2.3+ "), std::nullopt);
    EXPECT_EQ(AppUpdateUtils::extractBuildMetadata("1.2.3"), std::nullopt);
    // Parsing wants three numbers, no empty pre-release part and no blank inside. What fails here
    // falls back to text order in the comparison.
    EXPECT_FALSE(AppUpdateUtils::tryParseVersion("   "));
    EXPECT_FALSE(AppUpdateUtils::tryParseVersion("1.2"));
    EXPECT_FALSE(AppUpdateUtils::tryParseVersion("1.2.3-"));
    EXPECT_FALSE(AppUpdateUtils::tryParseVersion("1.2.3-beta..1"));
    EXPECT_FALSE(AppUpdateUtils::tryParseVersion("1.2. 3"));
    EXPECT_EQ(AppUpdateUtils::tryParseVersion("1.2.3-rc.1+b.7")->toString(), "1.2.3-rc.1+b.7");
}

// The defaults describe a release that can be offered: active and with an id. A row changes only
// what it is about; without an id or the active flag the status would be `unavailable` whatever
// the version says.
AppReleaseModel release(const char* version, const char* build = "", bool active = true, const char* id = "r1")
{
    AppReleaseModel model = AppReleaseModel::empty();
    model.id = QString::fromLatin1(id);
    model.version = QString::fromLatin1(version);
    model.buildNumber = QString::fromLatin1(build);
    model.isActive = active;
    return model;
}

TEST(UpdateEvaluationTest, Statuses)
{
    FakeClock clock;
    Clock::setInstance(&clock);
    // The release keeps its build number apart from its version, and the build decides only when
    // the installed version has one too. So "1.21.1" is up to date against build 99, although the
    // plain comparison ranks a version without a build below one with a build. An installed
    // version that is ahead also counts as up to date.
    const struct {
        const char* installed;
        std::optional<AppReleaseModel> release;
        AppUpdateStatus expected;
    } cases[] = {
        {"1.21.1", release("1.21.2"), AppUpdateStatus::updateAvailable},
        {"1.21.1", release("1.21.1"), AppUpdateStatus::upToDate},
        {"1.21.1+5", release("1.21.1", "6"), AppUpdateStatus::updateAvailable},
        {"1.21.1+5", release("1.21.1", "5"), AppUpdateStatus::upToDate},
        {"1.21.1+7", release("1.21.1", "6"), AppUpdateStatus::upToDate},
        {"1.21.1", release("1.21.1", "99"), AppUpdateStatus::upToDate},
        // Build numbers of digits compare as numbers: 10 is newer than 9.
        {"1.21.1+9", release("1.21.1", "10"), AppUpdateStatus::updateAvailable},
        {"1.21.1+10", release("1.21.1", "9"), AppUpdateStatus::upToDate},
        {"1.21.1", release("1.21.1-beta.2"), AppUpdateStatus::upToDate},
        {"1.21.1-beta.2", release("1.21.1-beta.10"), AppUpdateStatus::updateAvailable},
        {"1.21.1", release("2.0"), AppUpdateStatus::updateAvailable},
        {"1.22.0", release("1.21.9"), AppUpdateStatus::upToDate},
        {" 1.21.1 ", release(" 1.21.2 "), AppUpdateStatus::updateAvailable},
        {"1.21.1", release("1.21.2", "", false), AppUpdateStatus::unavailable},
        {"1.21.1", release("1.21.2", "", true, ""), AppUpdateStatus::unavailable},
        {"1.21.1", release("   "), AppUpdateStatus::unavailable},
        {"1.21.1", std::nullopt, AppUpdateStatus::unavailable},
        {"1.21.1", AppReleaseModel::empty(), AppUpdateStatus::unavailable},
    };
    for (const auto& c : cases) {
        const AppUpdateEvaluation evaluation = AppUpdateUtils::evaluate(c.installed, c.release);
        EXPECT_EQ(evaluation.status, c.expected)
            << c.installed << " vs " << (c.release ? c.release->version.toStdString() : "none");
        // The installed version is handed back as given, blanks included, whereas the remote one
        // is trimmed.
        EXPECT_EQ(evaluation.installedVersion, c.installed);
        // An unavailable release leaves no remote version, even when the model held one. The
        // branch also keeps the row without a release away from the dereference below.
        if (c.expected == AppUpdateStatus::unavailable)
            EXPECT_EQ(evaluation.remoteVersion, std::nullopt);
        else
            EXPECT_EQ(evaluation.remoteVersion, c.release->version.trimmed());
    }
    Clock::setInstance(nullptr);
}

TEST(UpdateEvaluationTest, ForceUpdateAndDownload)
{
    // Several key names are accepted, each spelled exactly: "Force_Update" does not count. A flag
    // is set by `true`, by a number other than 0, or by the text "true" in either case with blanks
    // around it. The row with -0.5 would fail if numbers were cut to integers first. One set flag
    // is enough, so a `false` under another key does not cancel it.
    const struct {
        QJsonObject metadata;
        bool mandatory;
    } cases[] = {
        {{{"mandatory", "TRUE "}}, true},
        {{{"is_force", 1}}, true},
        {{{"forceUpdate", true}}, true},
        {{{"is_mandatory", -0.5}}, true},
        {{{"force_update", 0}}, false},
        {{{"force_update", "yes"}}, false},
        {{{"force_update", false}, {"mandatory", true}}, true},
        {{{"Force_Update", true}}, false},
        {{{"force_update", QJsonObject{{"x", true}}}}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        AppReleaseModel model = release("2.0.0");
        model.metadata = c.metadata;
        EXPECT_EQ(AppUpdateUtils::isForceUpdate(model), c.mandatory)
            << QJsonDocument(c.metadata).toJson().toStdString();
    }
    AppReleaseModel mandatory = release("2.0.0");
    mandatory.metadata = {{"mandatory", true}};
    // An address of blanks is treated as no address, while the force flag is independent of it.
    mandatory.downloadUrl = "  ";
    const AppUpdateEvaluation evaluation = AppUpdateUtils::evaluate("1.0.0", mandatory);
    EXPECT_TRUE(evaluation.isForceUpdate());
    EXPECT_FALSE(evaluation.hasDownloadUrl());
    mandatory.downloadUrl = "https://d.example.test/Zarvi.exe";
    EXPECT_TRUE(AppUpdateUtils::evaluate("1.0.0", mandatory).hasDownloadUrl());
    EXPECT_FALSE(AppUpdateUtils::evaluate("1.0.0", std::nullopt).isForceUpdate());
}

TEST(ReleaseNotesTest, LanguageFallbacks)
{
    // The Chinese key carries a region, but the lookup below uses plain "zh" and has to find it.
    const QJsonObject notes{{"zh-CN", "中文说明"}, {"en", " English notes "}};
    // The order is the requested language, then English, then another entry that has text. Blank
    // entries are passed over at each step: `QJsonObject` sorts its keys, so the blank "de" comes
    // before "fr" and still must not win. The text found is trimmed, a number is turned into text,
    // and null counts as nothing.
    const struct {
        QJsonObject notes;
        const char* code;
        std::optional<QString> expected;
    } cases[] = {
        {notes, "zh", QString::fromUtf8("中文说明")},
        {notes, "vi", QStringLiteral("English notes")},
        {notes, "en", QStringLiteral("English notes")},
        {{{"vi", "  "}, {"en", "E"}}, "vi", QStringLiteral("E")},
        {{{"fr", "Notes"}, {"de", "  "}}, "vi", QStringLiteral("Notes")},
        {{{"ja", 42}}, "en", QStringLiteral("42")},
        {{{"vi", " "}, {"en", ""}}, "vi", std::nullopt},
        {{{"vi", QJsonValue()}}, "vi", std::nullopt},
        {{}, "vi", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdateUtils::releaseNotesForLocale(c.notes, c.code), c.expected) << c.code;
}

TEST(VersionConstraintTest, Grammar)
{
    // An upper bound also shuts out its own pre-releases, so `<2.0.0` refuses 2.0.0-beta. The two
    // exceptions shown are a lower bound that is itself a pre-release of that version, and an
    // upper bound that carries a build. A caret stops at the next major version, or at the next
    // minor one when the major is 0: `^0.2.3` ends before 0.3.0. Several parts are intersected,
    // and at the same number the exclusive bound wins.
    const struct {
        const char* constraint;
        const char* version;
        bool allowed;
    } cases[] = {
        {"any", "0.0.1", true},
        {"any", "99.0.0-beta", true},
        {"^1.0.0", "1.21.1", true},
        {"^1.0.0", "1.0.0", true},
        {"^1.0.0", "0.9.9", false},
        {"^1.0.0", "2.0.0", false},
        {"^1.0.0", "2.0.0-alpha", false},
        {"^0.2.3", "0.2.9", true},
        {"^0.2.3", "0.3.0", false},
        {"^0.2.3", "0.3.0-rc.1", false},
        {">=1.22.0", "1.21.1", false},
        {">=1.22.0", "1.22.0", true},
        {">1.21.1", "1.21.1", false},
        {"<=1.21.1", "1.21.1", true},
        {"<1.21.1", "1.21.1", false},
        {">=1.0.0 <2.0.0", "1.99.0", true},
        {">=1.0.0 <2.0.0", "2.0.0", false},
        {">=1.0.0 <2.0.0", "2.0.0-beta", false}, // below 2.0.0 means below its pre-releases too
        {">=2.0.0-alpha <2.0.0", "2.0.0-beta", true},
        {"<2.0.0+5", "2.0.0-beta", true},
        {">=1.0.0<2.0.0", "1.5.0", true},
        {">= 1.0.0", "1.5.0", true},
        {"1.21.1", "1.21.1", true},
        {"1.21.1", "1.21.2", false},
        {">=1.21.1 <=1.21.1", "1.21.1", true},
        {">1.21.1 <=1.21.1", "1.21.1", false},
        {">=2.0.0 <1.0.0", "1.5.0", false},
        {">=1.0.0 >=1.5.0", "1.2.0", false},
        {">1.5.0 >=1.5.0", "1.5.0", false},
        {"<=2.0.0 <2.0.0", "2.0.0", false},
        {">=1.0.0 1.4.0", "1.4.0", true},
        {">=1.0.0 1.4.0", "1.5.0", false},
    };
    for (const auto& c : cases) {
        const std::optional<VersionConstraint> constraint = VersionConstraint::parse(QString::fromLatin1(c.constraint));
        // Parsing is asserted apart from the answer, because a range that nothing can meet, such
        // as `>=2.0.0 <1.0.0`, is still well formed and merely allows nothing.
        ASSERT_TRUE(constraint) << c.constraint;
        const std::optional<SemanticVersion> version = SemanticVersion::parseStrict(QString::fromLatin1(c.version));
        ASSERT_TRUE(version) << c.version;
        EXPECT_EQ(constraint->allows(*version), c.allowed) << c.constraint << " / " << c.version;
    }
    // A caret cannot be joined with another bound, `any` is case-sensitive, and empty text is an
    // error, not a constraint that allows everything.
    for (const char* bad : {"~1.2.3", "=1.2.3", "1.2", "^1.2.3 <2.0.0", ">=", "^", "", "  ", "1.2.3,2.0.0",
                            ">=1.0.0 || <0.5.0", "v1.2.3", "==1.2.3", "<>1.0.0", "ANY"})
        EXPECT_FALSE(VersionConstraint::parse(QString::fromLatin1(bad))) << bad;
}

TEST(SupportedVersionsTest, EntriesOfEveryKind)
{
    // A plain version is a minimum here, unlike in the constraint grammar, where it means that one
    // version. One matching entry is enough, an unreadable entry matches nothing, and a list that
    // is empty or blank sets no limit. A suffix such as " (dev)" is dropped before the test, and
    // an installed text with nothing else in it passes. The build does not count: 1.21.1 satisfies
    // "1.21.1+9".
    const struct {
        const char* installed;
        QStringList entries;
        bool supported;
    } cases[] = {
        {"1.21.1", {}, true},
        {"1.21.1", {"  ", ""}, true},
        {"1.21.1", {"1.20.0"}, true},
        {"1.21.1", {"1.22.0"}, false},
        {"1.21.1", {">=1.22.0"}, false},
        {"1.21.1", {"^1.0.0"}, true},
        {"1.21.1", {"1.21.1+9"}, true},
        {"1.21.1", {"~1.21.0"}, false},
        {"1.21.1 (dev)", {"1.20.0"}, true},
        {"1.21.1+33 (dev)", {"1.21.1"}, true},
        {"(dev)", {"9.0.0"}, true},
        {"1.21.1", {"2.0.0", ">=1.21.0 <1.22.0"}, true},
        {"1.21.1", {"garbage >", ">=3.0.0"}, false},
        {"1.21.1", {"any"}, true},
        {"1.21", {">=1.0.0"}, false}, // no version to test a constraint on
        {"1.21", {"1.21"}, true},
        {"1.21.1-beta.1", {">=1.21.0 <1.21.1"}, false},
        {"1.21.1-beta.1", {"1.21.0"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdateUtils::isAppVersionSupported(c.installed, c.entries), c.supported)
            << c.installed << " in [" << c.entries.join(", ").toStdString() << "]";
}

} // namespace
} // namespace zarvi
