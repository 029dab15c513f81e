// Stand-ins for the image editor's scripting objects, enough to run the
// generated layering script under node. `absent` (set before this file)
// names the paths whose files do not exist. What the script did is in
// `record`, printed as JSON at the end.
var record = { files: [], opened: [], saved: null, saveOptions: null, closes: [], layers: [], opacity: null,
               actions: [] };
function UnitValue(value, unit) { this.value = value; this.unit = unit; }
UnitValue.prototype.as = function () { return this.value; };
function File(path) {
    this.path = path;
    this.fsName = path;
    this.exists = absent.indexOf(path) < 0;
    record.files.push(path);
}
function Layer(name, w, h, background) {
    this.name = name;
    this.isBackgroundLayer = !!background;
    this.bounds = [new UnitValue(0, "px"), new UnitValue(0, "px"), new UnitValue(w, "px"), new UnitValue(h, "px")];
    this.opacity = 100;
}
Layer.prototype.duplicate = function (doc, placement) {
    var copy = new Layer(this.name, this.bounds[2].value, this.bounds[3].value, false);
    if (placement === ElementPlacement.PLACEATBEGINNING) doc.layers.unshift(copy); else doc.layers.push(copy);
    return copy;
};
Layer.prototype.resize = function (sx, sy) {
    this.bounds[2] = new UnitValue(this.bounds[2].value * sx / 100, "px");
    this.bounds[3] = new UnitValue(this.bounds[3].value * sy / 100, "px");
};
Layer.prototype.translate = function () {};
function Doc(file) {
    this.file = file.path;
    this.width = new UnitValue(file.path.indexOf("_result") >= 0 ? 2048 : 4000, "px");
    this.height = new UnitValue(file.path.indexOf("_result") >= 0 ? 2048 : 3000, "px");
    this.layers = [new Layer("Background", this.width.value, this.height.value, true)];
    this.activeLayer = this.layers[0];
    var self = this;
    this.selection = { deselect: function () {} };
    this.artLayers = { getByName: function (n) {
        for (var i = 0; i < self.layers.length; ++i) if (self.layers[i].name === n) return self.layers[i];
        throw new Error("no layer " + n);
    } };
}
Doc.prototype.close = function (how) { record.closes.push(this.file + ":" + how); };
Doc.prototype.saveAs = function (file, options, asCopy, extension) {
    record.saved = file.path;
    record.saveOptions = [options.layers, options.embedColorProfile, asCopy, extension];
    record.layers = this.layers.map(function (l) { return l.name; });
    record.opacity = this.artLayers.getByName("Result").opacity;
};
var DialogModes = { NO: "NO" };
var ElementPlacement = { PLACEATBEGINNING: "BEGIN", PLACEATEND: "END" };
var SaveOptions = { DONOTSAVECHANGES: "DONOTSAVE" };
var AnchorPosition = { TOPLEFT: "TOPLEFT" };
var ResampleMethod = { BICUBIC: "BICUBIC" };
var Extension = { LOWERCASE: "LOWERCASE" };
function PhotoshopSaveOptions() {}
function ActionDescriptor() {}
ActionDescriptor.prototype.putEnumerated = ActionDescriptor.prototype.putBoolean =
    ActionDescriptor.prototype.putUnitDouble = ActionDescriptor.prototype.putReference = function () {};
function ActionReference() {}
ActionReference.prototype.putName = ActionReference.prototype.putEnumerated =
    ActionReference.prototype.putProperty = function () {};
function executeAction(id) { record.actions.push(id); }
var app = {
    displayDialogs: null,
    preferences: { interpolation: "BILINEAR" },
    activeDocument: null,
    open: function (file) { record.opened.push(file.path); var d = new Doc(file); this.activeDocument = d; return d; },
    charIDToTypeID: function (s) { return s; },
    stringIDToTypeID: function (s) { return s; }
};
