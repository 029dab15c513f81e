#include "tests/support/pictures.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QSet>
#include <QTextDocument>
#include <QWidget>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

namespace zarvi::test {

namespace {

QString g_folder;

QString describe(const QWidget* widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QLatin1Char(' ') + widget->objectName();
    return text;
}

QString quoted(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    if (shown.size() > 60)
        shown = shown.left(57) + QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// True when the widget's content scrolls: its size is not bound by the room
// it is shown in.
bool insideScrolledContent(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* w = widget->parentWidget(); w && w != root; w = w->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()))
            if (w == area->viewport())
                return true;
    }
    return false;
}

// The widget's rectangle in `root`'s coordinates.
QRect rectIn(const QWidget* widget, const QWidget* root)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

// The part of `root` the widget can paint on: its own rectangle cut by every
// parent's.
QRect visibleRectIn(const QWidget* widget, const QWidget* root)
{
    QRect visible = rectIn(widget, root);
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        visible &= rectIn(w, root);
        if (w == root)
            break;
    }
    return visible;
}

// Visible and on screen at least in part. A widget moved wholly out of what
// its parents show (a pager's other pages, a panel slid away) is not shown.
bool shownIn(const QWidget* widget, const QWidget* root)
{
    return widget->isVisibleTo(root) && widget->width() > 0 && widget->height() > 0 &&
           !visibleRectIn(widget, root).isEmpty();
}

// Room and need of a label's text, in pixels.
std::optional<QString> labelFault(const QLabel* label)
{
    const QString text = label->text();
    if (text.trimmed().isEmpty() || !label->pixmap().isNull())
        return std::nullopt;
    const QRect room = label->contentsRect().marginsRemoved(
        QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
    const bool rich =
        label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            return QStringLiteral("needs %1 px of height, has %2").arg(needed).arg(label->height());
        return std::nullopt;
    }
    QSize needed;
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        needed = document.size().toSize();
    } else {
        const QFontMetrics metrics(label->font());
        needed = metrics.size(0, text);
    }
    if (needed.width() > room.width() + 1)
        return QStringLiteral("needs %1 px of width, has %2").arg(needed.width()).arg(room.width());
    if (needed.height() > room.height() + 1)
        return QStringLiteral("needs %1 px of height, has %2").arg(needed.height()).arg(room.height());
    return std::nullopt;
}

std::optional<QString> buttonFault(const QAbstractButton* button)
{
    if (button->text().trimmed().isEmpty())
        return std::nullopt;
    // The shared buttons elide their text to what their width leaves; their
    // size hint is the width the whole text needs.
    const int needed = button->sizeHint().width();
    if (needed > button->width())
        return QStringLiteral("needs %1 px of width, has %2").arg(needed).arg(button->width());
    return std::nullopt;
}

// The widgets a row or column places one after another, those of its
// nested rows and columns included. Other layouts (a stack, a grid cell
// holding an overlay) may place widgets over each other on purpose.
void laidOutWidgets(QLayout* layout, QList<QWidget*>& out)
{
    if (!qobject_cast<QBoxLayout*>(layout))
        return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            out << widget;
        else if (QLayout* nested = item->layout())
            laidOutWidgets(nested, out);
    }
}

} // namespace

void takePicturesArgument(int& argc, char** argv)
{
    static const char kFlag[] = "--pictures=";
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
            g_folder = QDir(QString::fromLocal8Bit(argv[i] + sizeof kFlag - 1)).absolutePath();
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}

QString picturesFolder()
{
    return g_folder;
}

void setPicturesFolder(const QString& folder)
{
    g_folder = folder;
}

QString writePicture(const QImage& picture, const QString& area, const QString& name)
{
    if (g_folder.isEmpty())
        return {};
    const QString folder = QDir(g_folder).filePath(area);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    return path;
}

QImage grabPicture(QWidget* widget)
{
    return widget->grab().toImage();
}

int distinctColours(const QImage& image, int step)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

QStringList clippedTexts(QWidget* root)
{
    QStringList faults;
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        if (!shownIn(widget, root))
            continue;
        std::optional<QString> fault;
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            text = label->text();
            fault = labelFault(label);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            text = button->text();
            fault = buttonFault(button);
        } else {
            continue;
        }
        if (text.trimmed().isEmpty())
            continue;
        if (!fault && !insideScrolledContent(widget, root) && visibleRectIn(widget, root) != rectIn(widget, root))
            fault = QStringLiteral("cut by the edge of a parent");
        if (fault)
            faults << describe(widget) + QLatin1Char(' ') + quoted(text) + QStringLiteral(": ") + *fault;
    }
    return faults;
}

QStringList layoutOverflows(QWidget* root)
{
    QStringList faults;
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        if (!shownIn(widget, root) || widget->isWindow() || insideScrolledContent(widget, root))
            continue;
        const QRect rect = rectIn(widget, root);
        if (!root->rect().contains(rect)) {
            faults << describe(widget) + QStringLiteral(" at (%1,%2 %3x%4) reaches beyond %5x%6")
                                             .arg(rect.x())
                                             .arg(rect.y())
                                             .arg(rect.width())
                                             .arg(rect.height())
                                             .arg(root->width())
                                             .arg(root->height());
            continue;
        }
        // Squeezed by its layout below what it can take.
        if (widget->parentWidget() && widget->parentWidget()->layout() &&
            widget->parentWidget()->layout()->indexOf(const_cast<QWidget*>(widget)) >= 0) {
            // What the layout promises it: the set minimum, else the hint
            // (a widget whose policy ignores its hint promises nothing).
            QSize smallest = widget->minimumSize();
            const QSize hint = widget->minimumSizeHint();
            const QSizePolicy policy = widget->sizePolicy();
            if (smallest.width() == 0 && policy.horizontalPolicy() != QSizePolicy::Ignored && hint.width() > 0)
                smallest.setWidth(hint.width());
            if (smallest.height() == 0 && policy.verticalPolicy() != QSizePolicy::Ignored && hint.height() > 0)
                smallest.setHeight(hint.height());
            if (widget->width() < smallest.width() || widget->height() < smallest.height())
                faults << describe(widget) + QStringLiteral(" is %1x%2, smaller than its minimum %3x%4")
                                                 .arg(widget->width())
                                                 .arg(widget->height())
                                                 .arg(smallest.width())
                                                 .arg(smallest.height());
        }
    }
    // Widgets a row or column places one after another never cover each
    // other; they do when it had less room than they need.
    QList<QWidget*> parents = root->findChildren<QWidget*>();
    parents.prepend(root);
    for (QWidget* parent : parents) {
        if (!parent->layout() || (parent != root && (!shownIn(parent, root) || insideScrolledContent(parent, root))))
            continue;
        QList<QWidget*> placed;
        laidOutWidgets(parent->layout(), placed);
        placed.removeIf([&](QWidget* w) { return !shownIn(w, root); });
        for (int i = 0; i < placed.size(); ++i)
            for (int j = i + 1; j < placed.size(); ++j)
                if (placed[i]->geometry().intersects(placed[j]->geometry()))
                    faults << describe(placed[i]) + QStringLiteral(" and ") + describe(placed[j]) +
                                  QStringLiteral(" overlap in the layout of ") + describe(parent);
    }
    return faults;
}

void expectShowsWhole(QWidget* root, const QString& name, int minColours)
{
    const QImage picture = grabPicture(root);
    ASSERT_FALSE(picture.isNull()) << name.toStdString();
    EXPECT_GT(distinctColours(picture), minColours) << name.toStdString() << ": the picture is blank";
    const QStringList clipped = clippedTexts(root);
    EXPECT_TRUE(clipped.isEmpty()) << name.toStdString() << ": texts cut:\n  "
                                   << clipped.join(QStringLiteral("\n  ")).toStdString();
    const QStringList overflow = layoutOverflows(root);
    EXPECT_TRUE(overflow.isEmpty()) << name.toStdString() << ": does not fit " << root->width() << "x" << root->height()
                                    << ":\n  " << overflow.join(QStringLiteral("\n  ")).toStdString();
}

} // namespace zarvi::test
