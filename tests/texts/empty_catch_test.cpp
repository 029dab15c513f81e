// No handler in the application's code swallows a failure in silence.
//
// A catch block of app/ holds at least one statement: it handles what it
// expects there, or writes the unexpected to the log (logUnexpected), so a
// failure is never lost without a line. A block that holds nothing, or only
// a comment, fails here with its file and line. Script text kept in string
// literals (the external editor's scripts) is not the application's code.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QString kAppDir = QStringLiteral(ZARVI_APP_SOURCE_DIR);

// The source with comments and the contents of string and character
// literals (raw ones too) blanked; line breaks stay, so lines still count.
QString codeOf(const QString& source)
{
    QString out = source;
    qsizetype i = 0;
    const qsizetype n = source.size();
    auto blank = [&out](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k)
            if (out[k] != QLatin1Char('\n'))
                out[k] = QLatin1Char(' ');
    };
    while (i < n) {
        const QChar c = source[i];
        const QChar next = i + 1 < n ? source[i + 1] : QChar();
        if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            const qsizetype end = source.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? n : end;
            blank(i, stop);
            i = stop;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            blank(i, stop);
            i = stop;
        } else if (c == QLatin1Char('R') && next == QLatin1Char('"') &&
                   (i == 0 || !(source[i - 1].isLetterOrNumber() || source[i - 1] == QLatin1Char('_')))) {
            const qsizetype open = source.indexOf(QLatin1Char('('), i + 2);
            if (open < 0)
                break;
            const QString closing = QLatin1Char(')') + source.mid(i + 2, open - i - 2) + QLatin1Char('"');
            const qsizetype end = source.indexOf(closing, open);
            const qsizetype stop = end < 0 ? n : end + closing.size();
            blank(i + 2, stop - 1);
            i = stop;
        } else if (c == QLatin1Char('"') || (c == QLatin1Char('\'') && !(i > 0 && source[i - 1].isDigit()))) {
            qsizetype k = i + 1;
            while (k < n && source[k] != c && source[k] != QLatin1Char('\n'))
                k += source[k] == QLatin1Char('\\') ? 2 : 1;
            blank(i + 1, qMin(k, n));
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The lines (from 1) of the catch blocks of `source` that hold no statement.
QList<int> emptyCatchLines(const QString& source)
{
    static const QRegularExpression emptyCatch(QStringLiteral(R"(\bcatch\s*\([^()]*\)\s*\{\s*\})"));
    const QString code = codeOf(source);
    QList<int> lines;
    for (auto match = emptyCatch.globalMatch(code); match.hasNext();) {
        const qsizetype at = match.next().capturedStart();
        lines.append(int(code.left(at).count(QLatin1Char('\n'))) + 1);
    }
    return lines;
}

TEST(EmptyCatch, TheCheckFindsEveryBlockWithoutAStatement)
{
    struct Case {
        const char* source;
        QList<int> lines;
    };
    const Case cases[] = {
        {"try { f(); } catch (...) {}", {1}},
        {"try {\n  f();\n} catch (const std::exception&) {\n}\n", {3}},
        {"try { f(); }\ncatch (const Error& e) {\n  // nothing to do\n}", {2}},
        {"try { f(); } catch (...) { /* later */ }", {1}},
        {"try { f(); } catch (...) { logUnexpected(QStringLiteral(\"f\"), std::current_exception()); }", {}},
        {"try { f(); } catch (const Error&) { ok = false; } // catch (...) {}", {}},
        {"const char* s = \"try {} catch (...) {}\";", {}},
        {"const char* s = R\"JSX(\n  try { a(); } catch (e) {}\n)JSX\";\ntry { g(); } catch (...) {}", {4}},
        {"char c = '{'; try { f(); } catch (...) {\n}", {1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(emptyCatchLines(QString::fromUtf8(c.source)), c.lines) << c.source;
}

TEST(EmptyCatch, NoHandlerOfTheApplicationIsEmpty)
{
    QStringList found;
    int files = 0;
    QDirIterator it(kAppDir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        for (const int line : emptyCatchLines(QString::fromUtf8(file.readAll())))
            found.append(path.mid(kAppDir.size() + 1) + QLatin1Char(':') + QString::number(line));
    }
    EXPECT_GT(files, 100) << "the application's sources were not found";
    EXPECT_TRUE(found.isEmpty()) << "catch blocks without a statement (handle the failure or logUnexpected it):\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

} // namespace
