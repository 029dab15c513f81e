/*
 * Shows the controller's catalogue or favourites as a wrapping grid of cards and opens the add-on
 * that is clicked. A change of the shown list, the loading flags, the error or the language leads
 * to rebuild(), which reuses cards, picks one of five views and has pictures fetched after the
 * next frame. Scrolling frees card pictures far from the visible part and prepares those near it.
 * A click fetches fresh details, falls back to the listed record on failure, checks the installed
 * version and then hands the record to the navigator. Without a controller the grid has an empty
 * list.
 */
#include "features/catalogue/addons_grid.h"

#include "common/widgets/layout/z_frame_services.h"
#include "common/widgets/upload/addon_before_after_preview.h"
#include "common/widgets/upload/addon_preview_resolver.h"
#include "common/widgets/z_load_error_widget.h"
#include "common/widgets/z_loaders.h"
#include "common/widgets/z_spin_animation.h"
#include "common/widgets/z_svg_icon.h"
#include "config/app_config.h"
#include "core/exception_text.h"
#include "core/frame.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "data/repositories/addon_repository.h"
#include "features/catalogue/addon_card.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/storage/key_value_store.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"
#include "utils/version/app_update_utils.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zarvi {

Q_LOGGING_CATEGORY(lcAddonsGrid, "zarvi.addon.grid")

namespace {

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QString cardKey(const AddonModel& addon)
{
    // The key a card is filed under. An empty id counts as none: id "" with key "fog" gives "fog".
    return addon.id && !addon.id->isEmpty() ? *addon.id : addon.key;
}

// A picture of the card, fetched into the image cache at the card's device
// height, as the card loads it; a failure is of no interest.
QCoro::Task<> preload(QString url, int height)
{
    // The caller does not await this task, so a failure has to be caught here. The url is a copy,
    // because the caller's list is gone while the fetch still waits.
    try {
        (void)co_await AddonPreviewNetworkImages::load(url, height, AddonPreviewNetworkImages::Use::preload);
    } catch (...) {
        logUnexpected(QStringLiteral("the add-on card preload"), std::current_exception());
    }
}

class IconLabel : public QWidget {
public:
    IconLabel(QString asset, int size, QWidget* parent = nullptr) : QWidget(parent), m_asset(std::move(asset))
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ZSvgIcon::paint(p, m_asset, QRectF(rect()));
    }

private:
    QString m_asset;
};

// A centred column: an icon, a title and an optional line below it.
QWidget* emptyView(const QString& icon, const QString& objectName, QLabel** title, QLabel** subtitle)
{
    // The view has no parent yet; adding it to the stack gives it one, and the labels belong to
    // the view.
    auto* view = new QWidget;
    view->setObjectName(objectName);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(ZLayoutMetrics::pageMargins());
    column->setSpacing(0);
    // One part of the spare height goes above the column and two parts below: of 300 spare pixels,
    // 100 lie above and 200 below.
    column->addStretch(1);
    column->addWidget(new IconLabel(icon, AddonsGrid::kEmptyIconSize), 0, Qt::AlignHCenter);
    column->addSpacing(ZSpacing::l);
    *title = new QLabel;
    (*title)->setObjectName(QStringLiteral("title"));
    (*title)->setFont(ZAppTheme::font(18, 600));
    (*title)->setAlignment(Qt::AlignHCenter);
    (*title)->setWordWrap(true);
    (*title)->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    column->addWidget(*title);
    if (subtitle) {
        column->addSpacing(ZSpacing::s);
        *subtitle = new QLabel;
        (*subtitle)->setObjectName(QStringLiteral("subtitle"));
        (*subtitle)->setFont(ZAppTheme::font(14, 400));
        (*subtitle)->setAlignment(Qt::AlignHCenter);
        (*subtitle)->setWordWrap(true);
        (*subtitle)->setStyleSheet(ZStyleSheets::textColour(zPalette().textHint));
        column->addWidget(*subtitle);
    }
    column->addStretch(2);
    return view;
}

Navigator* navigatorOf(QWidget* widget)
{
    // The nearest navigator around the widget wins. The fallback may be null, which open() checks.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<Navigator*>(w))
            return navigator;
    return Navigator::current();
}

} // namespace

// ---- AddonCardFlow ---------------------------------------------------------

AddonCardFlow::AddonCardFlow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("addonCardFlow"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The row count depends on the width, and a layout asks for heightForWidth() only when the
    // policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AddonCardFlow::setCards(QList<AddonCard*> cards)
{
    m_cards = std::move(cards);
    for (AddonCard* card : std::as_const(m_cards)) {
        // setParent() hides a widget, so show() has to follow for a new card.
        if (card->parentWidget() != this)
            card->setParent(this);
        card->show();
    }
    place();
    updateGeometry();
}

// One spacing is added to the width because the last column needs none after it. Were cards 200
// wide and 10 apart, 620 would give 630 / 210 = 3 columns and 619 would give 2. A width below one
// card still gives 1, so dividing by the column count stays valid.
int AddonCardFlow::columnsFor(int width) const
{
    return qMax(1, (width + kSpacing) / (AddonCard::kWidth + kSpacing));
}

int AddonCardFlow::heightForWidth(int width) const
{
    // Zero rows would make the sum below negative by one spacing.
    if (m_cards.isEmpty())
        return 0;
    const int columns = columnsFor(width);
    // Rounds up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows, with 2 gaps between them.
    const int rows = int((m_cards.size() + columns - 1) / columns);
    return rows * AddonCard::kHeight + (rows - 1) * kSpacing;
}

QSize AddonCardFlow::sizeHint() const
{
    return {AddonCard::kWidth, heightForWidth(AddonCard::kWidth)};
}

void AddonCardFlow::resizeEvent(QResizeEvent*)
{
    place();
}

void AddonCardFlow::place()
{
    const int columns = columnsFor(width());
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        m_cards.at(i)->move(column * (AddonCard::kWidth + kSpacing), row * (AddonCard::kHeight + kSpacing));
    }
    // The wrapped height is also the minimum, so the page grows and scrolls instead of squeezing
    // the rows. The comparison spares a layout pass when a resize leaves the height as it was.
    const int wanted = heightForWidth(width());
    if (minimumHeight() != wanted)
        setMinimumHeight(wanted);
}

// ---- AddonsGrid ------------------------------------------------------------

AddonsGrid::AddonsGrid(AddonController* catalogue, bool favoritesMode, QWidget* parent)
    : QWidget(parent), m_favoritesMode(favoritesMode), m_controller(catalogue)
{
    setObjectName(QStringLiteral("addonsGrid"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("addonsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so the flow computes its columns from the space there
    // is and needs no horizontal bar.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(ZLayoutMetrics::listContentMargins());
    m_flow = new AddonCardFlow;
    pageColumn->addWidget(m_flow);
    pageColumn->addStretch(1);
    m_scroll->setWidget(page);
    m_stack->addWidget(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &AddonsGrid::releaseFarPictures);

    m_spinner = new QWidget;
    m_spinner->setObjectName(QStringLiteral("addonsSpinner"));
    auto* spinnerColumn = new QVBoxLayout(m_spinner);
    auto* loader = new ZCircularLoader;
    spinnerColumn->addWidget(loader, 0, Qt::AlignCenter);
    m_stack->addWidget(m_spinner);

    m_error = new ZLoadErrorWidget(QString(), [this] {
        if (m_controller)
            m_controller->refresh(); // not awaited
    });
    m_error->setObjectName(QStringLiteral("addonsLoadError"));
    m_stack->addWidget(m_error);

    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    // The label pointers are not kept: rebuild() finds the labels by object name, so the names set
    // in emptyView() and those looked up there must agree.
    m_emptyFavorites = emptyView(FavoriteIcon::kOffAsset, QStringLiteral("addonsEmptyFavorites"), &title, &subtitle);
    m_stack->addWidget(m_emptyFavorites);
    m_noResult = emptyView(QStringLiteral("assets/icons/search-off-icon.svg"), QStringLiteral("addonsNoResult"), &title,
                           nullptr);
    m_stack->addWidget(m_noResult);

    if (m_controller) {
        const ObservableBase* sources[] = {shownList(), &m_controller->isLoading, &m_controller->isRefreshing,
                                           &m_controller->errorText};
        for (const ObservableBase* source : sources)
            m_watches.append(connect(source, &ObservableBase::changed, this, &AddonsGrid::rebuild));
    }
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &AddonsGrid::rebuild);
    rebuild();
}

AddonsGrid::~AddonsGrid() = default;

const ObservableList<AddonModelPtr>* AddonsGrid::shownList() const
{
    if (!m_controller)
        return nullptr;
    return m_favoritesMode ? &m_controller->favoriteAddons : &m_controller->addons;
}

AddonCard* AddonsGrid::cardFor(const QString& idOrKey) const
{
    // A card whose record has an id is filed under that id, so a lookup by key may miss here; the
    // scan below then compares the records' keys.
    if (AddonCard* card = m_cards.value(idOrKey))
        return card;
    for (AddonCard* card : m_cards)
        if (card->addon()->key == idOrKey)
            return card;
    return nullptr;
}

QString AddonsGrid::errorMessage() const
{
    const QString text = m_controller && m_controller->errorText.value() ? *m_controller->errorText.value() : QString();
    // Texts of other failures pass unchanged. A connection failure gets one of two translated
    // texts, and without a registered monitor the connection counts as up.
    if (!NetworkManager::isConnectionError(text.toLower()))
        return text;
    bool online = true;
    if (auto* network = m_controller ? m_controller->container().findOrNull<NetworkManager>() : nullptr)
        online = network->connected().value();
    const Translations& tr = LocaleSettings::instance().currentTranslations();
    return online ? tr.general().connectionError() : tr.general().noInternetConnection();
}

void AddonsGrid::rebuild()
{
    const Translations& tr = LocaleSettings::instance().currentTranslations();
    m_emptyFavorites->findChild<QLabel*>(QStringLiteral("title"))->setText(tr.addons().noFavoriteAddons());
    m_emptyFavorites->findChild<QLabel*>(QStringLiteral("subtitle"))->setText(tr.addons().noFavoriteAddonsSubtitle());
    m_noResult->findChild<QLabel*>(QStringLiteral("title"))->setText(tr.addons().noAddonFound());

    const QList<AddonModelPtr> list = shownList() ? shownList()->values() : QList<AddonModelPtr>{};
    syncCards(list);
    // The first matching case wins. Listed cards stay up even when a reload fails, and with an
    // empty list a running first load comes before the error. The favourites grid shows its empty
    // view in place of the load error.
    View next;
    if (!list.isEmpty())
        next = View::cards;
    else if (m_controller && m_controller->isInitialLoading())
        next = View::spinner;
    else if (m_controller && m_controller->hasLoadError() && !m_favoritesMode)
        next = View::loadError;
    else if (m_favoritesMode)
        next = View::emptyFavorites;
    else
        next = View::noResult;
    m_view = next;
    // The value of View is the index, so this order must match the enum's.
    QWidget* views[] = {m_scroll, m_spinner, m_error, m_emptyFavorites, m_noResult};
    m_stack->setCurrentWidget(views[int(next)]);
    // The animation runs while the spinner is the chosen view; behind another view it would tick
    // for nothing.
    if (auto* loader = m_spinner->findChild<ZCircularLoader*>())
        loader->animation()->setRunning(next == View::spinner);
    if (next == View::loadError) {
        m_error->setMessage(errorMessage());
        m_error->setRetrying(m_controller->isRefreshing.value());
    }
    schedulePrecache(list);
}

void AddonsGrid::syncCards(const QList<AddonModelPtr>& list)
{
    // Going from [A, B, C] to [B, D], B's card is taken out of m_cards and reused, D gets a new
    // one, and A and C are what remains in m_cards to be deleted. `ordered` follows the list.
    QHash<QString, AddonCard*> kept;
    QList<AddonCard*> ordered;
    for (const AddonModelPtr& addon : list) {
        const QString key = cardKey(*addon);
        // A repeated key gets one card, at its first place. Without this test the second entry
        // would find nothing to take and build another card under the same key.
        if (kept.contains(key))
            continue;
        AddonCard* card = m_cards.take(key);
        if (card) {
            // The same key can come with a new record, so the kept card has to be pointed at it.
            card->setAddon(addon);
            card->refresh();
        } else {
            card = new AddonCard(addon, m_controller,
                                 [this](const AddonModelPtr& clicked) { m_scope.launch(_handleAddonClick(clicked)); });
        }
        kept.insert(key, card);
        ordered.append(card);
    }
    // Deletion waits for the event loop, so a card whose own handler led to this rebuild is not
    // destroyed while that handler runs.
    for (AddonCard* gone : std::as_const(m_cards))
        gone->deleteLater();
    m_cards = kept;
    m_flow->setCards(ordered);
}

// The cards' kept pictures stay within a window's height of the shown part
// (half a window at least, between two looks); farther ones are drawn again
// when they come back into sight. The cards within that height that hold
// none yet have them drawn on the pool, so that a card scrolling into
// sight is copied instead of drawn on the frame it enters.
void AddonsGrid::releaseFarPictures()
{
    // Looked for every half window of scrolling, not on every step.
    const int shown = m_scroll->viewport()->height();
    const int value = m_scroll->verticalScrollBar()->value();
    // With a viewport 800 high and the last look at 1000, positions 601 to 1399 return here, while
    // 600 or 1400 looks again. The first call has no earlier position and goes on.
    if (m_releasedAt && std::abs(value - *m_releasedAt) < shown / 2)
        return;
    m_releasedAt = value;
    preparePictures();
}

void AddonsGrid::preparePictures()
{
    const int shown = m_scroll->viewport()->height();
    // Card positions count from the flow's top, scroll values from the page's, hence the
    // subtraction. With a viewport of 800, scroll value 1000 and the flow at y 20, top is 980 and
    // the band starts at 180 and is 2400 high: one viewport above, the shown one and one below.
    const int top = m_scroll->verticalScrollBar()->value() - m_flow->y();
    const QRect near(0, top - shown, m_flow->width(), 3 * shown);
    for (AddonCard* card : m_flow->cards()) {
        if (!card->geometry().intersects(near)) {
            if (card->holdsPictures())
                card->releasePictures();
        } else if (!card->holdsPictures()) {
            card->preparePictures();
        }
    }
}

QStringList AddonsGrid::precacheAddresses(const QList<AddonModelPtr>& addons)
{
    QStringList addresses;
    for (const AddonModelPtr& addon : addons) {
        const QString before = addon->beforePreviewUrl.value_or(QString()).trimmed();
        const QString after = addon->afterPreviewUrl.value_or(QString()).trimmed();
        const QString image = addon->imageUrl.value_or(QString()).trimmed();
        const bool usableBefore = AddonPreviewResolver::isUsableNetworkUrl(before);
        const bool usableAfter = AddonPreviewResolver::isUsableNetworkUrl(after);
        if (usableBefore)
            addresses.append(before);
        if (usableAfter)
            addresses.append(after);
        // The plain picture stands in when both previews are blank, not when they are merely
        // unusable: an unusable before address with a blank after one adds nothing, even if
        // imageUrl is good.
        if (before.isEmpty() && after.isEmpty() && AddonPreviewResolver::isUsableNetworkUrl(image))
            addresses.append(image);
    }
    return addresses;
}

void AddonsGrid::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A list that came while the grid was hidden had its mark reset, so this call schedules it; a
    // list still marked is turned away.
    schedulePrecache(shownList() ? shownList()->values() : QList<AddonModelPtr>{});
}

void AddonsGrid::schedulePrecache(const QList<AddonModelPtr>& list)
{
    // The list is recognised by its length and its first card's key: 20 add-ons starting with id
    // "a7" give (20, "a7"), and the next rebuild with the same pair schedules nothing.
    const std::pair<qsizetype, QString> shape{list.size(), list.isEmpty() ? QString() : cardKey(*list.first())};
    if (m_precachedFor == shape)
        return;
    // Marked before the frame passes, so rebuilds with the same pair until then do not queue a
    // second run. An empty list is marked too, which makes the same add-ons count as new when they
    // return.
    m_precachedFor = shape;
    if (list.isEmpty())
        return;
    afterNextFrame(this, [this, shape] {
        // Read again, since the list may have changed or been emptied before the frame came.
        const QList<AddonModelPtr> now = shownList() ? shownList()->values() : QList<AddonModelPtr>{};
        if (now.isEmpty())
            return;
        if (!isVisible()) {
            // A list that arrived out of sight (another page on top, or a
            // grid not shown yet) is preloaded when the grid is shown.
            if (m_precachedFor == shape)
                m_precachedFor.reset();
            return;
        }
        preparePictures(); // the cards below the first screen
        ++m_precacheRuns;
        const int height = AddonPreviewNetworkImages::heightFor(AddonCard::kHeight, devicePixelRatioF());
        for (const QString& url : precacheAddresses(now))
            preload(url, height); // not awaited
    });
}

QString AddonsGrid::installedVersionFrom(const KeyValueStore* store, const QString& buildVersion)
{
    // The stored version wins over the build's. For a build of "2.1.0 (dev)" the mark and the
    // blank go, leaving "2.1.0"; "(dev)" alone leaves nothing and gives kDefaultVersion.
    const QString stored = store ? store->readString(QStringLiteral("appVersion")).trimmed() : QString();
    if (!stored.isEmpty())
        return stored;
    QString build = buildVersion;
    build.remove(QStringLiteral("(dev)"));
    build = build.trimmed();
    if (!build.isEmpty())
        return build;
    return kDefaultVersion;
}

QString AddonsGrid::_getInstalledAppVersion() const
{
    // The session's store, else the one of the catalogue's container; the
    // build's version alone without a catalogue.
    const KeyValueStore* store = nullptr;
    if (m_controller) {
        ServiceContainer& container = m_controller->container();
        if (auto* session = container.findOrNull<SessionState>())
            store = &session->sessionStore();
        else
            store = &container.find<KeyValueStore>();
    }
    return installedVersionFrom(store, AppConfig::instance().appVersion());
}

QCoro::Task<> AddonsGrid::_handleAddonClick(AddonModelPtr addon)
{
    // One opening at a time: a second click while the details are fetched
    // would open the workspace twice.
    if (m_opening || !addon)
        co_return;
    // Set before the first wait, so a click handled during the fetch already meets it.
    m_opening = true;
    co_await m_scope.whileOpen(open(std::move(addon)));
    m_opening = false;
}

QCoro::Task<> AddonsGrid::open(AddonModelPtr addon)
{
    AddonModelPtr chosen = addon;
    if (addon->id && !addon->id->isEmpty() && m_controller) {
        AddonRepository& repository = m_controller->catalogueRepository();
        try {
            AddonModel fetched = co_await m_scope.whileOpen([&] { return repository.getAddonDetails(*addon->id); });
            // The flag is read from the listed record after the wait, so a favourite toggled on
            // that record during the fetch is kept.
            fetched.isFavoriteAddon = addon->isFavoriteAddon;
            // The grid and the opened page can then share this one record. The controller is
            // tested again below because it may have gone during the wait.
            chosen = std::make_shared<AddonModel>(std::move(fetched));
            if (m_controller)
                m_controller->replaceShownAddon(chosen);
        } catch (...) {
            // The fresh record is only a refresh: the listed one opens.
            qCDebug(lcAddonsGrid).noquote()
                << QStringLiteral("--- [AddonsGrid] fetch latest addon details fallback: ") +
                       failureText(std::current_exception());
        }
    }

    const QString installed = _getInstalledAppVersion();
    // A missing or empty list sets no limit. After a successful fetch the versions are those of
    // the fresh record.
    const QStringList versions = chosen->supportedAppVersions.value_or(QStringList{});
    if (!versions.isEmpty() && !AppUpdateUtils::isAppVersionSupported(installed, versions)) {
        ZFullScreenLoader::openAddonVersionUpdateDialog(
            installed,
            [] {
                // Looked up when the callback runs: the dialog is not awaited, so the navigator
                // may be gone by then.
                if (Navigator::current())
                    FrameServices::checkForUpdatesManually(); // not awaited
            },
            ZFullScreenLoader::supportedVersionsText(versions)); // not awaited
        co_return;
    }

    Navigator* navigator = navigatorOf(this);
    if (!navigator)
        co_return;
    QVariantMap arguments;
    // The shared pointer travels in a QVariant, which needs the metatype declared beside the
    // controller; the receiver gets the same record, not a copy.
    arguments.insert(QStringLiteral("addon"), QVariant::fromValue(chosen));
    arguments.insert(QStringLiteral("currentRoute"), navigator->currentRouteName());
    navigator->offNamed(ZRoutes::addonDetail, arguments);
}

} // namespace zarvi
