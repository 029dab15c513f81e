// The one compiler rule for coroutines in this code, checked two ways.
//
// g++ 12 lays out the coroutine frame wrongly when a co_await whose operand
// is a temporary stands in the condition of an if, switch, while or for:
// the temporary is not kept across the suspension, and the resumed
// coroutine reads a dead object (a crash, or a wrong answer). Every other
// place of a co_await with temporaries (a statement, an initialiser, a
// co_return, an operand of ?: or of a call, temporaries among the awaited
// call's arguments) is compiled correctly; those shapes are exercised below
// across a real suspension, so a sanitizer run would flag a regression.
#include "core/completer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace zarvi {
namespace {

int g_live = 0;

// A value with a destructor that must run exactly once.
struct Probe {
    explicit Probe(int v) : value(v) { ++g_live; }
    Probe(const Probe& other) : value(other.value) { ++g_live; }
    ~Probe()
    {
        EXPECT_NE(value, -1) << "destroyed twice";
        value = -1;
        --g_live;
    }
    QString text() const { return QString::number(value); }
    int value;
};

// Each wait takes the gate of its time; the test opens them one by one.
Completer<bool> g_gate;

// Suspends until the test opens the gate, then answers from its arguments.
QCoro::Task<int> later(Probe probe, QString text)
{
    auto waiting = g_gate.future();
    co_await std::move(waiting);
    co_return probe.value + int(text.size());
}

QCoro::Task<bool> laterTrue(Probe probe)
{
    const int value = co_await later(probe, QStringLiteral("x"));
    co_return value > 0;
}

QCoro::Task<int> passOn(int n)
{
    co_return co_await later(Probe(n), Probe(n).text());
}

QCoro::Task<int> allowedShapes()
{
    int sum = 0;
    sum += co_await later(Probe(1), QStringLiteral("a")); // 2
    const int initialised = co_await later(Probe(2), Probe(20).text()); // 4
    sum += initialised;
    (void)co_await later(Probe(3), QString());
    sum += co_await passOn(5); // 6
    const bool named = co_await laterTrue(Probe(7)); // a bool into a name, then the test
    if (named)
        sum += 100;
    sum += sum > 0 ? co_await later(Probe(8), QStringLiteral("bb")) : 0; // 10
    sum += std::max(0, co_await later(Probe(9), QStringLiteral("c"))); // 10
    co_return sum;
}

QCoro::Task<> runInto(QCoro::Task<int> task, std::optional<int>* result)
{
    *result = co_await std::move(task);
}

TEST(CoroutineRules, AwaitedTemporariesOutsideConditionsLiveAcrossTheSuspension)
{
    g_live = 0;
    g_gate = Completer<bool>();
    std::optional<int> result;
    auto running = runInto(allowedShapes(), &result);
    int opened = 0;
    while (!result && opened < 20) {
        Completer<bool> open = g_gate;
        g_gate = Completer<bool>();
        open.complete(true);
        ++opened;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 2 + 4 + 6 + 100 + 10 + 10);
    EXPECT_EQ(opened, 7) << "every shape suspended";
    EXPECT_EQ(g_live, 0) << "every temporary destroyed once";
}

// Comments and literals blanked out, lengths kept.
QString codeOnly(const QString& source)
{
    QString out = source;
    enum { Code, Line, Block, Text, Char } state = Code;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        const QChar next = i + 1 < out.size() ? out.at(i + 1) : QChar();
        switch (state) {
        case Code:
            if (c == u'/' && next == u'/')
                state = Line;
            else if (c == u'/' && next == u'*')
                state = Block;
            else if (c == u'"')
                state = Text;
            else if (c == u'\'' && !(i > 0 && out.at(i - 1).isLetterOrNumber()))
                state = Char;
            break;
        case Line:
            if (c == u'\n')
                state = Code;
            else
                out[i] = u' ';
            break;
        case Block:
            if (c == u'*' && next == u'/') {
                out[i] = out[i + 1] = u' ';
                ++i;
                state = Code;
            } else if (c != u'\n') {
                out[i] = u' ';
            }
            break;
        case Text:
        case Char:
            if (c == u'\\') {
                out[i] = u' ';
                if (i + 1 < out.size())
                    out[++i] = u' ';
            } else if (c == (state == Text ? u'"' : u'\'')) {
                state = Code;
            } else {
                out[i] = u' ';
            }
            break;
        }
    }
    return out;
}

TEST(CoroutineRules, NoCoAwaitInTheConditionOfAStatement)
{
    const QDir root(QStringLiteral(ZARVI_SOURCE_DIR));
    static const QRegularExpression opening(QStringLiteral(R"(\b(if|while|switch|for)\s*\()"));
    QStringList found;
    int files = 0;
    for (const char* folder : {"app", "engine", "host", "platform", "tools", "tests", "bench"}) {
        QDirIterator it(root.filePath(QString::fromLatin1(folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            const QString code = codeOnly(QString::fromUtf8(file.readAll()));
            for (auto match = opening.globalMatch(code); match.hasNext();) {
                const auto m = match.next();
                int depth = 1;
                qsizetype end = m.capturedEnd();
                for (; end < code.size() && depth > 0; ++end) {
                    if (code.at(end) == u'(')
                        ++depth;
                    else if (code.at(end) == u')')
                        --depth;
                }
                const QString condition = code.mid(m.capturedEnd(), end - m.capturedEnd());
                if (condition.contains(QRegularExpression(QStringLiteral(R"(\bco_await\b)")))) {
                    const int line = int(code.left(m.capturedStart()).count(u'\n')) + 1;
                    found.append(root.relativeFilePath(path) + QLatin1Char(':') + QString::number(line));
                }
            }
        }
    }
    EXPECT_GT(files, 100) << "the sources were found";
    EXPECT_TRUE(found.isEmpty()) << "await into a name first, then test it: "
                                 << found.join(QStringLiteral(", ")).toStdString();
}

} // namespace
} // namespace zarvi
