/*
 * Assembles the script text that makes Photoshop stack two pictures as the layers "Original" and
 * "Result", line them up, fill the bare edges and save a layered PSD. Everything here is string
 * building; nothing runs Photoshop. The fixed fragments share one script function and are tied
 * together by variable names: the prologue defines `baseFile`, `resultFile` and `psdFile`, an
 * opening leaves `doc` and `fitted`, and the shared ending works on those. Renaming a variable or
 * a layer in one fragment therefore means changing the others.
 */
#include "features/services/external_editor/photoshop_jsx_builder.h"

namespace zarvi {
namespace {

// Shared by both bodies: the helpers, and what follows once the fitted
// layer is known.
const char* const kHelpers = R"JSX(    function c2t(s) { return app.charIDToTypeID(s); }
    function s2t(s) { return app.stringIDToTypeID(s); }
    function px(v) { return (v && v.as) ? v.as("px") : Number(v); }
    function selectLayer(name, add) {
        var desc = new ActionDescriptor();
        var ref = new ActionReference();
        ref.putName(c2t("Lyr "), name);
        desc.putReference(c2t("null"), ref);
        if (add) {
            desc.putEnumerated(s2t("selectionModifier"), s2t("selectionModifierType"), s2t("addToSelection"));
        }
        desc.putBoolean(c2t("MkVs"), false);
        executeAction(c2t("slct"), desc, DialogModes.NO);
    }
    function contentAwareFill() {
        var desc = new ActionDescriptor();
        desc.putEnumerated(c2t("Usng"), c2t("FlCn"), s2t("contentAware"));
        desc.putBoolean(s2t("contentAwareColorAdaptationFill"), true);
        desc.putBoolean(s2t("contentAwareMirrorFill"), false);
        desc.putBoolean(s2t("contentAwareRotateFill"), false);
        desc.putBoolean(s2t("contentAwareScaleFill"), false);
        desc.putUnitDouble(c2t("Opct"), c2t("#Prc"), 100);
        desc.putEnumerated(c2t("Md  "), c2t("BlnM"), c2t("Nrml"));
        executeAction(c2t("Fl  "), desc, DialogModes.NO);
    }
)JSX";

// The base picture sets the canvas. A background layer is locked in place, so it is turned into a
// normal layer before the later alignment and fill. The result is placed on top, which is why
// `fitted` is layers[0].
const char* const kFromOriginal = R"JSX(    var doc = app.open(baseFile);
    try {
        var bottom = doc.layers[doc.layers.length - 1];
        doc.activeLayer = bottom;
        if (bottom.isBackgroundLayer) {
            bottom.isBackgroundLayer = false;
        }
        bottom.name = "Original";
    } catch (e) {}
    var resultDoc = app.open(resultFile);
    resultDoc.activeLayer.duplicate(doc, ElementPlacement.PLACEATBEGINNING);
    resultDoc.close(SaveOptions.DONOTSAVECHANGES);
    app.activeDocument = doc;
    var fitted = doc.layers[0];
    fitted.name = "Result";
)JSX";

// The mirror case: the result sets the canvas and the base picture goes to the bottom, so `fitted`
// is the last layer. Both openings end with "Result" above "Original", the names the ending
// selects by.
const char* const kFromResult = R"JSX(    var doc = app.open(resultFile);
    try {
        var bottom = doc.layers[doc.layers.length - 1];
        doc.activeLayer = bottom;
        if (bottom.isBackgroundLayer) {
            bottom.isBackgroundLayer = false;
        }
        bottom.name = "Result";
    } catch (e) {}
    var baseDoc = app.open(baseFile);
    baseDoc.activeLayer.duplicate(doc, ElementPlacement.PLACEATEND);
    baseDoc.close(SaveOptions.DONOTSAVECHANGES);
    app.activeDocument = doc;
    var fitted = doc.layers[doc.layers.length - 1];
    fitted.name = "Original";
)JSX";

// Width and height are scaled separately: a 1000x500 layer on a 2000x1500 canvas gets 200% and
// 300%. An empty layer is not scaled, which avoids dividing by zero, and a difference up to half a
// pixel is ignored. Bounds are read again after scaling because the centring shift needs them. The
// fill area is the transparent part of "Result", grown by 5 px to overlap its edge, and serves
// both layers. Alignment and fill sit in a try, so an error there still reaches the save, which
// writes a copy and leaves `doc` unsaved.
const char* const kFitAlignFillSave = R"JSX(    var dw = px(doc.width);
    var dh = px(doc.height);
    var b = fitted.bounds;
    var left = px(b[0]);
    var top = px(b[1]);
    var lw = px(b[2]) - left;
    var lh = px(b[3]) - top;
    if (lw > 0 && lh > 0 && (Math.abs(lw - dw) > 0.5 || Math.abs(lh - dh) > 0.5)) {
        var interpolation = null;
        try {
            interpolation = app.preferences.interpolation;
            app.preferences.interpolation = ResampleMethod.BICUBIC;
        } catch (e) {}
        fitted.resize(dw / lw * 100, dh / lh * 100, AnchorPosition.TOPLEFT);
        if (interpolation !== null) {
            try {
                app.preferences.interpolation = interpolation;
            } catch (e) {}
        }
        b = fitted.bounds;
        left = px(b[0]);
        top = px(b[1]);
        lw = px(b[2]) - left;
        lh = px(b[3]) - top;
    }
    fitted.translate(new UnitValue((dw - lw) / 2 - left, "px"), new UnitValue((dh - lh) / 2 - top, "px"));
    try {
        selectLayer("Result", false);
        selectLayer("Original", true);
        var align = new ActionDescriptor();
        var targets = new ActionReference();
        targets.putEnumerated(c2t("Lyr "), c2t("Ordn"), c2t("Trgt"));
        align.putReference(c2t("null"), targets);
        align.putEnumerated(c2t("Usng"), s2t("alignDistributeSelector"), s2t("ADSContent"));
        align.putBoolean(s2t("alignToCanvas"), false);
        align.putEnumerated(s2t("apply"), s2t("projection"), s2t("auto"));
        align.putBoolean(s2t("vignette"), false);
        align.putBoolean(s2t("radialDistort"), false);
        executeAction(c2t("Algn"), align, DialogModes.NO);

        selectLayer("Result", false);
        var transparency = new ActionDescriptor();
        var selection = new ActionReference();
        selection.putProperty(c2t("Chnl"), c2t("fsel"));
        transparency.putReference(c2t("null"), selection);
        var channel = new ActionReference();
        channel.putEnumerated(c2t("Chnl"), c2t("Chnl"), c2t("Trsp"));
        transparency.putReference(c2t("T   "), channel);
        executeAction(c2t("setd"), transparency, DialogModes.NO);
        executeAction(c2t("Invs"), new ActionDescriptor(), DialogModes.NO);
        var expand = new ActionDescriptor();
        expand.putUnitDouble(c2t("By  "), c2t("#Pxl"), 5);
        expand.putBoolean(s2t("selectionModifyEffectAtCanvasBounds"), false);
        executeAction(c2t("Expn"), expand, DialogModes.NO);

        try {
            selectLayer("Result", false);
            contentAwareFill();
        } catch (e) {}
        try {
            selectLayer("Original", false);
            contentAwareFill();
        } catch (e) {}
        doc.selection.deselect();
    } catch (e) {}
    try {
        doc.artLayers.getByName("Result").opacity = 80;
    } catch (e) {}
    var options = new PhotoshopSaveOptions();
    options.layers = true;
    options.embedColorProfile = true;
    doc.saveAs(psdFile, options, true, Extension.LOWERCASE);
)JSX";

} // namespace

// Script file paths accept forward slashes on Windows too: C:\a\b.png becomes C:/a/b.png.
QString PhotoshopJsxBuilder::_toJsxPath(const QString& path)
{
    QString converted = path;
    converted.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return converted;
}

// The result is plain ASCII, so the paths survive whatever encoding the script is read with. The
// loop walks UTF-16 units; a character beyond U+FFFF becomes two escapes, which the script engine
// joins again as a surrogate pair.
QString PhotoshopJsxBuilder::_escapeJsString(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Both quote kinds are escaped, so the text fits a literal in either.
        if (unit == u'\\' || unit == u'"' || unit == u'\'') {
            escaped += QLatin1Char('\\');
            escaped += c;
        } else if (unit >= 0x20 && unit < 0x7F) {
            escaped += c;
        } else {
            escaped +=
                QStringLiteral("\\u") + QString::number(uint(unit), 16).rightJustified(4, QLatin1Char('0')).toUpper();
        }
    }
    return escaped;
}

QString PhotoshopJsxBuilder::build(const QString& basePath, const QString& psdPath, const QString& resultPath,
                                   bool canvasFromResult, bool closeAfterSave)
{
    // Slashes are converted first; escaping first would double each backslash and turn it into two
    // slashes.
    auto literal = [](const QString& path) {
        return QLatin1Char('"') + _escapeJsString(_toJsxPath(path)) + QLatin1Char('"');
    };
    QString script;
    script += QStringLiteral("#target photoshop\n");
    // Set before the first open, so no dialog holds up the run.
    script += QStringLiteral("app.displayDialogs = DialogModes.NO;\n");
    // The function keeps the script's variables out of the global scope.
    script += QStringLiteral("(function () {\n");
    script += QStringLiteral("    var baseFile = new File(") + literal(basePath) + QStringLiteral(");\n");
    script += QStringLiteral("    var resultFile = new File(") + literal(resultPath) + QStringLiteral(");\n");
    script += QStringLiteral("    var psdFile = new File(") + literal(psdPath) + QStringLiteral(");\n");
    // These checks come before any document is opened and outside any try, so a missing input or
    // an existing PSD stops the script with an error and nothing left open.
    script += QStringLiteral("    if (!baseFile.exists) {\n"
                             "        throw new Error(\"Base image not found: \" + baseFile.fsName);\n"
                             "    }\n"
                             "    if (!resultFile.exists) {\n"
                             "        throw new Error(\"Result image not found: \" + resultFile.fsName);\n"
                             "    }\n"
                             "    if (psdFile.exists) {\n"
                             "        throw new Error(\"PSD already exists: \" + psdFile.fsName);\n"
                             "    }\n");
    script += QString::fromUtf8(kHelpers);
    // The opening has to precede the ending, which reads `doc` and `fitted` at once.
    script += QString::fromUtf8(canvasFromResult ? kFromResult : kFromOriginal);
    script += QString::fromUtf8(kFitAlignFillSave);
    // The PSD was saved as a copy, so `doc` still counts as changed; closing without saving avoids
    // writing to the opened picture. Without this line the layered document stays open in
    // Photoshop.
    if (closeAfterSave)
        script += QStringLiteral("    doc.close(SaveOptions.DONOTSAVECHANGES);\n");
    script += QStringLiteral("})();\n");
    return script;
}

} // namespace zarvi
