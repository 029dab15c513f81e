// No new Vietnamese text in the application's code outside the text tree.
//
// Every string literal with a Vietnamese letter in app/ is one of:
// - a diagnostic line (a log call, a streamed line, a "[Tag] ..." line): the
//   log keeps the wording the service's operators know;
// - one of the literals still to move into the text tree, counted per file
//   in untranslated_literals.txt. A file's count may only fall; when it
//   does, the list is lowered with it, so the list stays the work left.
// A literal elsewhere (a notice, a title, a label) fails here: its text
// belongs in app/i18n with its English and Chinese.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString kAppDir = QStringLiteral(ZARVI_APP_SOURCE_DIR);
const QString kListFile = QStringLiteral(ZARVI_UNTRANSLATED_LIST);

bool hasVietnameseLetter(const QString& text)
{
    static const QString letters =
        QString::fromUtf8("àáảãạăằắẳẵặâầấẩẫậèéẻẽẹêềếểễệìíỉĩịòóỏõọôồốổỗộơờớởỡợùúủũụưừứửữựỳýỷỹỵđ");
    for (const QChar c : text)
        if (letters.contains(c.toLower()))
            return true;
    return false;
}

// One statement of code (comments taken out) and its string literals.
struct Statement {
    QString code;
    QStringList literals;
};

// Splits a source file into statements at ';', '{' and '}' outside literals,
// leaving comments out.
QList<Statement> statementsOf(const QString& source)
{
    QList<Statement> out;
    Statement current;
    QString literal;
    enum class State { code, lineComment, blockComment, string, character } state = State::code;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        const QChar next = i + 1 < source.size() ? source[i + 1] : QChar();
        switch (state) {
        case State::code:
            if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
                state = State::lineComment;
                ++i;
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                state = State::blockComment;
                ++i;
            } else if (c == QLatin1Char('"')) {
                state = State::string;
                literal.clear();
                current.code += c;
            } else if (c == QLatin1Char('\'')) {
                state = State::character;
                current.code += c;
            } else if (c == QLatin1Char(';') || c == QLatin1Char('{') || c == QLatin1Char('}')) {
                if (!current.literals.isEmpty())
                    out.append(current);
                current = {};
            } else {
                current.code += c;
            }
            break;
        case State::lineComment:
            if (c == QLatin1Char('\n'))
                state = State::code;
            break;
        case State::blockComment:
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                state = State::code;
                ++i;
            }
            break;
        case State::string:
            if (c == QLatin1Char('\\')) {
                literal += c;
                literal += next;
                ++i;
            } else if (c == QLatin1Char('"')) {
                current.literals.append(literal);
                current.code += c;
                state = State::code;
            } else {
                literal += c;
            }
            break;
        case State::character:
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('\''))
                state = State::code;
            break;
        }
    }
    if (!current.literals.isEmpty())
        out.append(current);
    return out;
}

// Whether a statement writes a diagnostic line rather than showing a text.
bool isDiagnostic(const Statement& statement, const QString& literal)
{
    // Qt's log macros, a streamed line, and any call named for the log
    // (log, m_log, _logPrep, logExport4k, writeLog, fLog, debugLine,
    // debugPrint; not a dialog).
    static const QRegularExpression calls(QStringLiteral(
        R"((\bq(C)?(Debug|Info|Warning|Critical)\b|<<|\b(_?log\w*|m_log\w*|\w*[a-z_]Log\w*|debug\w*)\s*\(|\btrace\s*\())"));
    if (literal.startsWith(QLatin1Char('[')))
        return true;
    return calls.match(statement.code).hasMatch();
}

// The literals still to move, per file (relative to app/).
QMap<QString, int> untranslatedPerFile()
{
    QMap<QString, int> counts;
    QDirIterator files(kAppDir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(kAppDir).relativeFilePath(path);
        if (relative.startsWith(QLatin1String("i18n/")) || relative.startsWith(QLatin1String("assets/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const Statement& statement : statementsOf(QString::fromUtf8(file.readAll())))
            for (const QString& literal : statement.literals)
                if (hasVietnameseLetter(literal) && !isDiagnostic(statement, literal))
                    ++counts[relative];
    }
    return counts;
}

QMap<QString, int> listedCounts()
{
    QMap<QString, int> counts;
    QFile file(kListFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return counts;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() == 2)
            counts.insert(parts[0], parts[1].toInt());
        else
            ADD_FAILURE() << "an unreadable line in the list: " << trimmed.toStdString();
    }
    return counts;
}

TEST(SourceLiterals, TheSplitterFindsLiteralsAndLeavesCommentsOut)
{
    const QList<Statement> statements =
        statementsOf(QString::fromUtf8("// \"Không\" in a comment\n"
                                       "qCDebug(lc) << \"Đã tải\";\n"
                                       "/* \"Lỗi\" */ notice(QStringLiteral(\"Lỗi \\\"x\\\"\"), 'a');\n"
                                       "show(\"[Tag] được\"); label(\"Ảnh\");\n"
                                       "_logPrep(\"chờ\"); showDialog(\"Lỗi\");"
                                       "debugLine(reportLine(\"Đường dẫn\")); debugged(\"Ảnh\");"));
    ASSERT_EQ(statements.size(), 8);
    EXPECT_EQ(statements[0].literals, QStringList{QString::fromUtf8("Đã tải")});
    EXPECT_TRUE(isDiagnostic(statements[0], statements[0].literals[0]));
    EXPECT_EQ(statements[1].literals, QStringList{QString::fromUtf8("Lỗi \\\"x\\\"")});
    EXPECT_FALSE(isDiagnostic(statements[1], statements[1].literals[0])) << "a notice is shown";
    EXPECT_TRUE(isDiagnostic(statements[2], statements[2].literals[0])) << "a tagged line";
    EXPECT_FALSE(isDiagnostic(statements[3], statements[3].literals[0]));
    EXPECT_TRUE(isDiagnostic(statements[4], statements[4].literals[0])) << "a call named for the log";
    EXPECT_FALSE(isDiagnostic(statements[5], statements[5].literals[0])) << "a dialog is shown";
    EXPECT_TRUE(isDiagnostic(statements[6], statements[6].literals[0])) << "a debug line";
    EXPECT_TRUE(isDiagnostic(statements[7], statements[7].literals[0])) << "any call named for debugging";
    EXPECT_TRUE(hasVietnameseLetter(QString::fromUtf8("Ảnh")));
    EXPECT_FALSE(hasVietnameseLetter(QStringLiteral("Photo")));
}

TEST(SourceLiterals, NoVietnameseTextOutsideTheTextTreeButTheListedRest)
{
    ASSERT_TRUE(QDir(kAppDir).exists()) << kAppDir.toStdString();
    const QMap<QString, int> found = untranslatedPerFile();
    const QMap<QString, int> listed = listedCounts();
    ASSERT_FALSE(listed.isEmpty()) << "the list is missing: " << kListFile.toStdString();
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const int allowed = listed.value(it.key(), 0);
        EXPECT_LE(it.value(), allowed) << it.key().toStdString() << " has " << it.value()
                                       << " Vietnamese literals that are no log line (listed: " << allowed
                                       << "); move the new text into app/i18n";
    }
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        EXPECT_GE(found.value(it.key(), 0), it.value())
            << it.key().toStdString() << " has fewer untranslated literals than listed (" << found.value(it.key(), 0)
            << " of " << it.value() << "): lower its line in " << kListFile.toStdString();
}

} // namespace
