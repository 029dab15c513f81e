// The collection dialogs and the editor's export settings dialog.
#include "common/widgets/z_text_form_field.h"
#include "core/navigator.h"
#include "data/local/stored_records.h"
#include "localization/locale_settings.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_popup_dialog.h"
#include "utils/popups/z_popup_internal.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zarvi {

namespace {

ZFullScreenLoader::ExportScreenFactory& exportFactory()
{
    static ZFullScreenLoader::ExportScreenFactory factory;
    return factory;
}

// The export dialog's frame: dark, radius 12, 840 wide, margins 24/4/24/8.
class ExportFrame final : public QWidget {
public:
    explicit ExportFrame(QWidget* content)
    {
        setObjectName(QStringLiteral("ZExportSettingDialog"));
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedWidth(840);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 4, 24, 8);
        column->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, ZDialogPanel::background());
    }
};

} // namespace

void ZFullScreenLoader::deleteCollectionPopup(ZDialogAction onDelete)
{
    const auto& texts = t().fullScreenLoader();
    ZPopupDialogOptions options;
    options.routeName = QStringLiteral("ZDeleteCollectionDialog");
    options.secondaryText = texts.cancel();
    options.onPressSecondaryButton = [](const ZDialogRef& dialog) { dialog.close(); };
    // The action closes the dialog itself once the collection is gone.
    openPopupDialog(new ZDialogBadge(popups::kCrossIcon, QColor::fromRgba(popups::kDangerRed)), std::move(onDelete),
                    texts.yesDelete(), texts.thisWillBeCompleteDeleteAndNotInTrash(),
                    texts.areYouSureToDeleteThisItem(), std::move(options));
}

void ZFullScreenLoader::changeCollectionNamePopup(const QString& currentName,
                                                  std::function<void(const QString&)> onRename)
{
    const auto& texts = t().fullScreenLoader();
    auto* field = new ZTextFormField;
    field->setObjectName(QStringLiteral("collectionName"));
    field->setLabel(texts.enterNewCollectionName());
    field->setText(currentName);
    QPointer<ZTextFormField> input = field;
    ZPopupDialogOptions options;
    options.routeName = QStringLiteral("ZRenameCollectionDialog");
    options.child = field;
    options.width = 400;
    options.secondaryText = texts.cancel();
    options.onPressSecondaryButton = [](const ZDialogRef& dialog) { dialog.close(); };
    openPopupDialog(
        nullptr,
        [input, onRename](const ZDialogRef& dialog) {
            // The name exactly as typed: trimming and the empty check are the callee's.
            const QString name = input ? input->text() : QString();
            if (onRename)
                onRename(name);
            dialog.close();
        },
        texts.confirm(), QString(), texts.renameCollection(), std::move(options));
}

void ZFullScreenLoader::setExportScreenFactory(ExportScreenFactory factory)
{
    exportFactory() = std::move(factory);
}

bool ZFullScreenLoader::hasExportScreenFactory()
{
    return bool(exportFactory());
}

ZDialogRef ZFullScreenLoader::exportSetting(const QList<ImageEntity>& images)
{
    Navigator* navigator = Navigator::current();
    if (!navigator || images.isEmpty())
        return {};
    if (!exportFactory()) {
        popups::debug(QStringLiteral("[ZFullScreenLoader] exportSetting: the editor's export screen is not available"));
        return {};
    }
    QWidget* screen = exportFactory()(images, images.first());
    if (!screen)
        return {};
    ModalOptions modal;
    modal.name = QStringLiteral("ZExportSettingDialog");
    modal.kind = RouteKind::Dialog;
    modal.barrierDismissible = true;
    modal.barrierColor = QColor(0, 0, 0, 138);
    const quint64 id = navigator->pushModal(new ExportFrame(screen), modal);
    return ZDialogRef(navigator, id);
}

} // namespace zarvi
