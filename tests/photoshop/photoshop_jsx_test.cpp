// The layering script: its escaping, its text for both bodies, and the same
// script run by node over stand-ins of the editor's objects.
#include "features/services/external_editor/photoshop_jsx_builder.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

// Gives an empty string both for a file that can't be opened and for an empty one, so callers that
// need the text must check for that.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

TEST(PhotoshopJsxBuilder, StringsAreEscapedCompletely)
{
    struct Case {
        QString text;
        QString escaped;
    };
    // Escapes go by UTF-16 unit, so the emoji U+1F600 becomes two of them, D83D and DE00. U+2028
    // and U+2029 are here because JavaScript counts them as line ends, which may break a string
    // literal. Plain ASCII text and forward slashes pass unchanged.
    const QList<Case> cases = {
        {QStringLiteral("C:/Users/Minh/My Photos/a.png"), QStringLiteral("C:/Users/Minh/My Photos/a.png")},
        {QStringLiteral("say \"hi\" it's"), QStringLiteral("say \\\"hi\\\" it\\'s")},
        {QStringLiteral("back\\slash"), QStringLiteral("back\\\\slash")},
        {QStringLiteral("Thảo"), QStringLiteral("Th\\u1EA3o")},
        {QStringLiteral("照片"), QStringLiteral("\\u7167\\u7247")},
        {QStringLiteral("😀"), QStringLiteral("\\uD83D\\uDE00")},
        {QString(QChar(0x2028)) + QChar(0x2029), QStringLiteral("\\u2028\\u2029")},
        {QStringLiteral("a\tb\nc\rd"), QStringLiteral("a\\u0009b\\u000Ac\\u000Dd")},
        {QString(QChar(0)) + QStringLiteral("x") + QChar(0x7F), QStringLiteral("\\u0000x\\u007F")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhotoshopJsxBuilder::_escapeJsString(c.text).toStdString(), c.escaped.toStdString());
    // Path conversion only turns backslashes into forward slashes; escaping is a separate step.
    EXPECT_EQ(PhotoshopJsxBuilder::_toJsxPath(QStringLiteral("C:\\Temp\\zarvi_temp\\photoshop\\a.png")),
              QStringLiteral("C:/Temp/zarvi_temp/photoshop/a.png"));
}

struct Variant {
    const char* golden;
    bool canvasFromResult;
    bool closeAfterSave;
};
// Every pairing of the two flags, each with its own golden file.
const Variant kVariants[] = {
    {"from_original.jsx", false, false},
    {"from_original_close.jsx", false, true},
    {"from_result.jsx", true, false},
    {"from_result_close.jsx", true, true},
};

const QString kBase =
    QStringLiteral("C:\\Users\\Thảo\\AppData\\Local\\Temp\\zarvi_temp\\photoshop\\zarvi_ps_0a1b2c3d4e5f_base.png");
// Double quotes would end the script's string literal early if left unescaped, and the letters
// outside ASCII must survive as escapes.
const QString kPsd = QStringLiteral("C:\\Users\\Thảo\\Ảnh \"mới\"\\photo.psd");
const QString kResult =
    QStringLiteral("C:\\Users\\Thảo\\AppData\\Local\\Temp\\zarvi_temp\\photoshop\\zarvi_ps_0a1b2c3d4e5f_result.jpg");

TEST(PhotoshopJsxBuilder, BothBodiesMatchTheirGoldenTexts)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.golden);
        const QString golden = QStringLiteral(ZARVI_PHOTOSHOP_GOLDEN_DIR "/") + QLatin1String(v.golden);
        const QString built = PhotoshopJsxBuilder::build(kBase, kPsd, kResult, v.canvasFromResult, v.closeAfterSave);
        // ZARVI_WRITE_GOLDEN=1 writes the texts anew (look at the change before committing it).
        if (qEnvironmentVariableIsSet("ZARVI_WRITE_GOLDEN")) {
            // Opening for writing empties the old file, and the object closes it at the end of
            // this block, before it is read back. In this mode the comparison below is therefore
            // of the text with itself.
            QFile file(golden);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(built.toUtf8());
        }
        const QString expected = readFile(golden);
        // A missing golden file reads as empty and stops the test here, so later variants are not
        // looked at.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(built.toStdString(), expected.toStdString());
    }
}

// Runs the script without its "#target" line after the stand-ins; the record.
QJsonObject runUnderNode(const QString& script, const QStringList& absent, QString* error)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        *error = QStringLiteral("no node");
        return {};
    }
    QString body = script;
    const QString target = QStringLiteral("#target photoshop\n");
    // The directive is not JavaScript and node could not parse it. It must be the very first line,
    // spelled exactly so, or the run is given up.
    if (!body.startsWith(target)) {
        *error = QStringLiteral("no #target line");
        return {};
    }
    body.remove(0, target.size());
    // Must live until node has finished, since the program lies inside it.
    test::TempDir dir;
    const QString program = dir.filePath(QStringLiteral("run.js"));
    QFile out(program);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write("var absent = " + QJsonDocument(QJsonArray::fromStringList(absent)).toJson(QJsonDocument::Compact) +
              ";\n");
    out.write(readFile(QStringLiteral(ZARVI_PHOTOSHOP_GOLDEN_DIR "/../scripts/editor_stubs.js")).toUtf8());
    // An error thrown by the script lands in the record and node still exits with 0, so the caller
    // can check its message. A syntax error stops the whole program from parsing, and comes back
    // through the exit code and the error text instead.
    out.write("try {\n");
    out.write(body.toUtf8());
    out.write("} catch (e) { record.error = String(e.message); }\nconsole.log(JSON.stringify(record));\n");
    // Flushes the text to disk before node reads it.
    out.close();
    QProcess process;
    process.start(node, {program});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        *error = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    // Standard output has to be the record alone; anything else fails to parse and gives an empty
    // object, which the tests reject.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// A missing or non-array value gives an empty list.
QStringList strings(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list << v.toString();
    return list;
}

TEST(PhotoshopJsxBuilder, NodeRunsTheScriptAndGetsBackExactlyThePaths)
{
    // A machine without node fails the test; it is not skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_FAIL() << "node is not installed (scripts/install-deps installs it)";
    // The expected paths are converted but not escaped, because running the script must undo the
    // escapes and give back the original letters.
    const QString base = PhotoshopJsxBuilder::_toJsxPath(kBase);
    const QString psd = PhotoshopJsxBuilder::_toJsxPath(kPsd);
    const QString result = PhotoshopJsxBuilder::_toJsxPath(kResult);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.golden);
        QString error;
        const QJsonObject record = runUnderNode(
            PhotoshopJsxBuilder::build(kBase, kPsd, kResult, v.canvasFromResult, v.closeAfterSave), {psd}, &error);
        ASSERT_FALSE(record.isEmpty()) << error.toStdString();
        EXPECT_FALSE(record.contains("error")) << record.value("error").toString().toStdString();
        // The files are named in this order whichever image gives the canvas; only the order of
        // opening changes.
        EXPECT_EQ(strings(record.value("files")), (QStringList{base, result, psd}));
        EXPECT_EQ(strings(record.value("opened")),
                  (v.canvasFromResult ? QStringList{result, base} : QStringList{base, result}));
        EXPECT_EQ(record.value("saved").toString(), psd);
        EXPECT_EQ(record.value("saveOptions").toArray(), (QJsonArray{true, true, true, "LOWERCASE"}));
        EXPECT_EQ(strings(record.value("layers")), (QStringList{"Result", "Original"}));
        EXPECT_EQ(record.value("opacity").toInt(), 80);
        // The image opened second is the source, and it is closed in every variant. The canvas
        // document is closed after it, and only when asked: from_result_close.jsx closes base,
        // then result, while from_result.jsx closes base alone.
        const QString source = v.canvasFromResult ? base : result;
        const QString document = v.canvasFromResult ? result : base;
        QStringList closes{source + ":DONOTSAVE"};
        if (v.closeAfterSave)
            closes << document + ":DONOTSAVE";
        EXPECT_EQ(strings(record.value("closes")), closes);
        EXPECT_TRUE(strings(record.value("actions")).contains("Algn"));
    }
}

TEST(PhotoshopJsxBuilder, TheScriptStopsOnAMissingSourceOrAnExistingPsd)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_FAIL() << "node is not installed (scripts/install-deps installs it)";
    const QString base = PhotoshopJsxBuilder::_toJsxPath(kBase);
    const QString psd = PhotoshopJsxBuilder::_toJsxPath(kPsd);
    const QString result = PhotoshopJsxBuilder::_toJsxPath(kResult);
    struct Case {
        QStringList absent;
        QString error;
    };
    // The PSD is listed as absent in the first two cases so that only the missing image can stop
    // the script. The last lists nothing, so the PSD counts as existing.
    for (const Case& c : QList<Case>{{{base, psd}, "Base image not found: " + base},
                                     {{result, psd}, "Result image not found: " + result},
                                     {{}, "PSD already exists: " + psd}}) {
        QString error;
        const QJsonObject record = runUnderNode(PhotoshopJsxBuilder::build(kBase, kPsd, kResult), c.absent, &error);
        ASSERT_FALSE(record.isEmpty()) << error.toStdString();
        EXPECT_EQ(record.value("error").toString(), c.error);
        // isNull() is false for a key that isn't there, so the record must hold an explicit null
        // for this to pass.
        EXPECT_TRUE(record.value("saved").isNull()) << "nothing is saved";
        // The checks have to come before the first open, so a stopped script leaves no document
        // behind.
        EXPECT_TRUE(strings(record.value("opened")).isEmpty());
    }
}

} // namespace
