#pragma once
// The script the external image editor runs to build a layered document:
// the original as the bottom layer "Original", the result above it as
// "Result", fitted and centred on the canvas, aligned, the uncovered edges
// filled by content-aware fill, saved as a PSD.
#include <QString>

namespace zarvi {

class PhotoshopJsxBuilder {
public:
    PhotoshopJsxBuilder() = delete;

    // `canvasFromResult`: the result file is the document and the original
    // is fitted to it (else the other way round). `closeAfterSave`: the
    // document is closed once saved. The script stops with an error when a
    // source is missing or the PSD exists already (it never saves over a
    // file).
    static QString build(const QString& basePath, const QString& psdPath, const QString& resultPath,
                         bool canvasFromResult = false, bool closeAfterSave = false);

    // Forward slashes for backslashes.
    static QString _toJsxPath(const QString& path);
    // The text as the inside of a script string literal: backslash and both
    // quotes escaped, every character outside printable ASCII as \uXXXX
    // (UTF-16 code units), so no control character, line separator or other
    // script can end or break the literal.
    static QString _escapeJsString(const QString& text);
};

} // namespace zarvi
