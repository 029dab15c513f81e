#target photoshop
app.displayDialogs = DialogModes.NO;
(function () {
    var baseFile = new File("C:/Users/Th\u1EA3o/AppData/Local/Temp/zarvi_temp/photoshop/zarvi_ps_0a1b2c3d4e5f_base.png");
    var resultFile = new File("C:/Users/Th\u1EA3o/AppData/Local/Temp/zarvi_temp/photoshop/zarvi_ps_0a1b2c3d4e5f_result.jpg");
    var psdFile = new File("C:/Users/Th\u1EA3o/\u1EA2nh \"m\u1EDBi\"/photo.psd");
    if (!baseFile.exists) {
        throw new Error("Base image not found: " + baseFile.fsName);
    }
    if (!resultFile.exists) {
        throw new Error("Result image not found: " + resultFile.fsName);
    }
    if (psdFile.exists) {
        throw new Error("PSD already exists: " + psdFile.fsName);
    }
    function c2t(s) { return app.charIDToTypeID(s); }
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
    var doc = app.open(resultFile);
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
    var dw = px(doc.width);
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
    doc.close(SaveOptions.DONOTSAVECHANGES);
})();
