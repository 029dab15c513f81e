#pragma once
// Pictures of screens for people to look at, and the checks every rendered
// screen must pass.
//
// Test binaries write pictures only when started with --pictures=<folder>
// (scripts/pictures does that); a ctest run writes none. The checks run in
// every run: a picture test asserts what can be seen to go wrong.
#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

namespace zarvi::test {

// Takes --pictures=<folder> out of the arguments (before GoogleTest reads
// them).
void takePicturesArgument(int& argc, char** argv);
// The folder pictures go to; empty when none are wanted.
QString picturesFolder();
void setPicturesFolder(const QString& folder);

// Writes `picture` to <folder>/<area>/<name>.png when pictures are wanted.
// Returns the path written, or an empty text when none is wanted. A picture
// that is wanted but cannot be written fails the running test.
QString writePicture(const QImage& picture, const QString& area, const QString& name);

// The widget as it is on screen, children included.
QImage grabPicture(QWidget* widget);

// Number of distinct colours, sampling every `step`-th pixel in both
// directions (a blank picture has one).
int distinctColours(const QImage& image, int step = 2);

// Texts that do not show whole inside `root`: a label whose text is wider or
// taller than its room (a word-wrapped one whose lines need more height
// than it has), a button narrower than its text needs, or a label or
// button cut by the edge of `root` or of a parent. One line per fault,
// naming the widget and its text. A widget moved wholly out of what its
// parents show (a pager's other pages) counts as hidden, here and below.
QStringList clippedTexts(QWidget* root);

// Widgets that do not fit the size `root` was given: a visible widget that
// reaches beyond `root`, one squeezed below the smallest size its layout
// allows it, or two that one layout places over each other (what a layout
// does when it has less room than its widgets need). One line per fault.
// Scrolled content is not checked.
QStringList layoutOverflows(QWidget* root);

// The checks every rendered screen passes: not blank (more than
// `minColours` colours), no text cut, nothing beyond the stated size.
// GoogleTest failures name `name`.
void expectShowsWhole(QWidget* root, const QString& name, int minColours = 4);

} // namespace zarvi::test
