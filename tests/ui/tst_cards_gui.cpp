// Poster and channel cards, star ratings, the metadata line, the artwork header and the rating
// bar on a real display, with pictures from a loopback server; screenshots of the card grid in
// the three theme variants.
#include "fixtures/image_fixture.h"
#include "l10n/app_localizations.h"
#include "support/test_waits.h"
#include "ui/cards/item_card.h"
#include "ui/cards/your_rating.h"
#include "ui/images/net_image_loader.h"
#include "ui/images/net_picture.h"
#include "state/theme/app_look.h"
#include "ui/ui_shots.h"

#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using vexo::test::ImageFixture;

namespace {

// Loads a single QML page with posters, channels, a rating column and two headers into a window,
// then checks it test by test. initTestCase builds the card data with itemCardInfo, serves the
// pictures from a local fixture and passes everything in as page properties. The tests look items
// up by objectName, read their geometry, text and visibility, and send mouse and key events to the
// window. The page and the fake ratings are shared by all the tests, so a test compares against a
// starting value or puts back what it changed.
const char *kGrid = R"(
import QtQuick
import QtQuick.Controls
import Vexo
Item {
    id: page
    property var posters: []
    property var channels: []
    property var ratingItem: null
    property string heroUrl
    property int taps: 0
    property int holds: 0
    property bool rtl: false
    Column {
        x: 16; y: 16; spacing: 14
        Row {
            spacing: 12
            Repeater {
                model: page.posters
                PosterCard {
                    required property var modelData
                    required property int index
                    objectName: "poster" + index
                    width: 150; height: 225
                    info: modelData.info
                    subtitle: modelData.subtitle
                    progress: modelData.progress
                    selected: modelData.selected
                    onTapped: page.taps++
                    onLongPressed: page.holds++
                }
            }
        }
        Row {
            spacing: 12
            Repeater {
                model: page.channels
                ChannelCard {
                    required property var modelData
                    required property int index
                    objectName: "channel" + index
                    width: 150; height: 120
                    info: modelData.info
                    selected: modelData.selected
                }
            }
        }
        Row {
            spacing: 24
            Column {
                spacing: 8
                StarRating { objectName: "stars7"; rating: 7; starSize: 20 }
                MetaWrap { objectName: "meta"; width: 260; texts: ["2014", "  ", "2h 10m", "Drama", "Crime"] }
                YourRatingBar {
                    objectName: "yourRating"; item: page.ratingItem; imdbId: "tt1"; starSize: 26
                    LayoutMirroring.enabled: page.rtl
                    LayoutMirroring.childrenInherit: true
                }
            }
            ArtworkHero {
                objectName: "hero"
                width: 420; height: 170
                imageUrl: page.heroUrl
                smallArtwork: true
                Label { objectName: "heroTitle"; x: 16; y: 16; text: "Heat"; font.pixelSize: 28; font.weight: Font.Bold }
                Label { x: 16; y: 60; text: "Los Angeles, 1995"; color: Theme.c.textSecondary }
            }
            ArtworkHero {
                objectName: "plainHero"
                width: 160; height: 60
                Label { objectName: "plainHeroTitle"; text: "No artwork" }
            }
        }
    }
}
)";

// Depth first, the item itself before its children, and the first match wins. It follows
// childItems, the visual tree, so it reaches Repeater delegates whatever their QObject parent is.
// A null start gives null, which lets lookups be nested.
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *hit = findItem(child, name))
            return hit;
    return nullptr;
}

// Unlike findItem it goes on after a match, also inside the matching item, and appends in tree
// order, so siblings come out in childItems order. The item must not be null.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out) {
    if (item->objectName() == name)
        out << item;
    for (QQuickItem *child : item->childItems())
        collect(child, name, out);
}

// Null counts as not shown, so a negated check passes for an item that was never created as well
// as for a hidden one. Opacity is not looked at.
bool shown(QQuickItem *item) {
    for (QQuickItem *i = item; i; i = i->parentItem())
        if (!i->isVisible())
            return false;
    return item != nullptr;
}

// Title and name get the same text. An empty icon address leaves the icon field as the constructor
// set it, which is how a movie without a picture is made.
std::shared_ptr<Movie> movie(const QString &key, const QString &title, std::optional<int> year, const QString &icon) {
    auto m = std::make_shared<Movie>();
    m->key = key;
    m->title = title;
    m->name = title;
    m->year = year;
    if (!icon.isEmpty())
        m->icon = icon;
    return m;
}

// The key is built from the name, so two channels of one name would share a key. With variants = 3
// the entries start with 1, 2, 3 and carry 0, 1, 2 as their index, all marked HD.
std::shared_ptr<Channel> channel(const QString &name, int variants, const QString &icon) {
    auto c = std::make_shared<Channel>();
    c->key = QStringLiteral("live:") + name;
    c->name = name;
    if (!icon.isEmpty())
        c->icon = icon;
    for (int i = 0; i < variants; ++i)
        c->variants.push_back(LiveVariant{i + 1, name, QStringLiteral("HD"), i, std::nullopt});
    return c;
}

// Keeps ratings in memory by item key alone; the profile and the other optional arguments are
// ignored. Every rate call ends in ratingsChanged, even when the value stays the same.
class FakeRatings : public RatingAccess {
public:
    // Open to the tests for seeding and reading. Writing here directly sends no signal, so whoever
    // does it with the page loaded must emit ratingsChanged as well.
    QHash<QString, int> stored;
    std::optional<QString> activeProfileId() const override { return QStringLiteral("p1"); }
    // An item without a rating gives nullopt, not 0, so unrated stays distinct from any number of
    // stars.
    std::optional<int> myRating(const QString &key, const std::optional<QString> &) const override {
        return stored.contains(key) ? std::optional<int>(stored.value(key)) : std::nullopt;
    }
    // Empty stars remove the entry instead of storing a zero. The item is dereferenced unchecked
    // and must not be null.
    void rate(const ItemPtr &item, std::optional<int> stars, const std::optional<QString> &,
              const std::optional<QString> &) override {
        if (stars)
            stored.insert(item->key, *stars);
        else
            stored.remove(item->key);
        Q_EMIT ratingsChanged();
    }
};

// The map keys are the names the delegates in kGrid read from modelData, so both have to change
// together. The default progress is an invalid QVariant, which QML sees as undefined: a different
// case from 0.0.
QVariantMap card(const ItemCardInfo &info, const QString &subtitle = {}, const QVariant &progress = {}, bool selected = false) {
    return {{QStringLiteral("info"), QVariant::fromValue(info)},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("progress"), progress},
            {QStringLiteral("selected"), selected}};
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and the page is loaded once for
// all of them. A new test must leave the ratings as it found them, since later slots see the same
// page.
class TestCardsGui : public QObject {
    Q_OBJECT
    std::unique_ptr<test::UiShots> m_shots;
    test::DataDir m_data;
    ImageFixture m_server;
    QTemporaryDir m_cache;
    // Owned here while NetPicture is handed only the raw pointer, so that pointer has to be taken
    // back before this member is destroyed.
    std::unique_ptr<NetImageLoader> m_loader;
    FakeRatings m_ratings;
    // Its key, movie:9, is the one under which the rating bar's value is found in m_ratings.
    ItemPtr m_rated;

    QQuickItem *find(const QString &name) const { return findItem(m_shots->window()->contentItem(), name); }
    // Scene coordinates are the window's own, which is what QTest's mouse functions expect.
    QPoint centreOf(QQuickItem *item) const { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

private Q_SLOTS:
    void initTestCase() {
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("cards"));
        AppLook::instance()->attach(nullptr);
        m_loader = std::make_unique<NetImageLoader>(m_cache.path(), 16 * 1024 * 1024);
        // The loader and the ratings go in before the page is loaded, so that its pictures and its
        // rating bar use them from the start.
        NetPicture::setLoaderForTests(m_loader.get());
        RatingAccess::install(&m_ratings);
        // Far larger than the card but of the same 2:3 shape: 500 x 750 scaled to a width of 150
        // gives 225, the card's height. Only a reduced decode can give the width checked later.
        m_server.add("heat.jpg", ImageFixture::picture(QSize(500, 750), QColor("#7c2d12"), "JPG"), "image/jpeg");
        m_server.add("dark.jpg", ImageFixture::picture(QSize(500, 750), QColor("#1e3a8a"), "JPG"), "image/jpeg");
        m_server.add("show.jpg", ImageFixture::picture(QSize(500, 750), QColor("#14532d"), "JPG"), "image/jpeg");
        m_server.add("logo.png", ImageFixture::picture(QSize(240, 120), QColor("#e11d48")));
        m_server.add("wide.jpg", ImageFixture::picture(QSize(900, 500), QColor("#a16207"), "JPG"), "image/jpeg");

        CardEnv env;
        env.showTitles = true;
        const AppLocalizations &en = AppLocalizationsEn::instance();
        // Each call works on its own copy of env, and the verdict is captured by value because the
        // function outlives the call. The verdict is the same for whatever item is asked about.
        auto withLang = [&](std::optional<LangMatch> m) {
            CardEnv e = env;
            e.langMatch = [m](const CatalogItem &) { return m; };
            return e;
        };
        ItemCardInfo heat = itemCardInfo(movie("movie:1", "Heat", 2014, m_server.url("/img/heat.jpg")), "S1 E3",
                                         withLang(LangMatch::match), en);
        heat.favourite = true;
        heat.mark.watched = true;
        heat.mark.complete = true;
        // Replaces the label itemCardInfo made, so the check on poster0 shows that the card passes
        // on the label it is given, not how one is composed.
        heat.label = QStringLiteral("Heat (2014), S1 E3, Watched");
        // Titles off, for the cards that should come out without a title band.
        CardEnv plain = withLang(LangMatch::unknown);
        plain.showTitles = false;
        ItemCardInfo dark = itemCardInfo(movie("movie:2", "Dark City", 1998, m_server.url("/img/dark.jpg")), {}, plain, en);
        // Nothing is registered on the server as missing.jpg, so this picture is bound to fail.
        ItemCardInfo lost = itemCardInfo(movie("movie:3", "The Long Title of a Movie Without Its Picture", 2001,
                                               m_server.url("/img/missing.jpg")), {}, withLang(LangMatch::mismatch), en);
        // An empty optional means no verdict at all, which is a different input from
        // LangMatch::unknown.
        ItemCardInfo show = itemCardInfo(movie("series:4", "Show", std::nullopt, m_server.url("/img/show.jpg")), {},
                                         withLang(std::nullopt), en);
        show.mark.count = std::make_pair(3, 10);
        ItemCardInfo bare = itemCardInfo(movie("movie:5", "No Picture", 2020, {}), {}, plain, en);
        bare.favourite = true;
        m_rated = movie("movie:9", "Rated", 2010, {});
        // Seeded before the load, so the bar starts out rated, with its clear button shown and its
        // hint hidden.
        m_ratings.stored.insert("movie:9", 3);

        // The position in the list becomes the objectName, poster0 to poster4, so reordering
        // breaks the lookups. Progress covers absent, 0.4, 0.0 and 1.0.
        QVariantList posters{card(heat, "S1 E3"), card(dark, {}, 0.4), card(lost, {}, 0.0), card(show, {}, {}, true),
                             card(bare, {}, 1.0)};
        // In order: a prefix with three variants and a logo, one variant without a logo, a prefix
        // with nothing behind it, and a long bracketed name that is selected.
        QVariantList channels{card(itemCardInfo(channel("TR: Kanal 7", 3, m_server.url("/img/logo.png")), {}, env, en)),
                              card([&] {
                                  ItemCardInfo i = itemCardInfo(channel("BBC One HD", 1, {}), {}, env, en);
                                  i.favourite = true;
                                  return i;
                              }()),
                              card(itemCardInfo(channel("UK: ", 1, {}), {}, env, en)),
                              card(itemCardInfo(channel("[DE] | Sport Eins Mit Einem Langen Namen", 2,
                                                        m_server.url("/img/logo.png")), {}, env, en), {}, {}, true)};
        // Set before the load so that QML warnings raised while the page is being created count
        // too.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // The property names here must match those declared on the root item of kGrid.
        QVERIFY(m_shots->load(QString::fromUtf8(kGrid), QSize(1000, 720),
                              {{"posters", posters}, {"channels", channels},
                               {"ratingItem", QVariant::fromValue(CardItem{m_rated})},
                               {"heroUrl", m_server.url("/img/wide.jpg")}}));
        auto *logo = find("channel0")->findChild<NetPicture *>("netPicture");
        QVERIFY(logo);
        // One picture has to make the whole way from the server to the screen before any test
        // starts.
        QTRY_COMPARE_WITH_TIMEOUT(logo->status(), NetPicture::Ready, vexo::test::kHangMs);
    }
    void cleanupTestCase() {
        // The page goes first, while the loader and the ratings it uses are still installed; only
        // then are the two pointers withdrawn.
        m_shots.reset();
        NetPicture::setLoaderForTests(nullptr);
        RatingAccess::install(nullptr);
    }

    void postersShowTheirMarks() {
        QQuickItem *heat = find("poster0");
        QVERIFY(heat);
        QCOMPARE(heat->property("label").toString(), QStringLiteral("Heat (2014), S1 E3, Watched"));
        QVERIFY(shown(findItem(heat, "posterBand")));
        QVERIFY(!shown(findItem(heat, "posterProgress")));
        QQuickItem *fav = findItem(heat, "posterFav");
        QVERIFY(shown(fav));
        QCOMPARE(QPointF(fav->x(), fav->y()), QPointF(4, 4));
        // The favourite mark takes the corner at y 4 and moves this box down by 24, to 28. On
        // poster3, which is no favourite, the box sits at 4.
        QCOMPARE(findItem(heat, "posterMarkBox")->y(), 28.0);
        // Decoded at the drawn width (150 logical px at ratio 1).
        auto *picture = heat->findChild<NetPicture *>("netPicture");
        // The size is read only once the picture is ready, as loading runs asynchronously.
        QTRY_COMPARE_WITH_TIMEOUT(picture->status(), NetPicture::Ready, vexo::test::kHangMs);
        QCOMPARE(picture->pictureSize().width(), 150);

        QQuickItem *dark = find("poster1");
        QVERIFY(!shown(findItem(dark, "posterBand")));  // titles off, no subtitle: no band at all
        QVERIFY(shown(findItem(dark, "posterProgress")));
        QVERIFY(!shown(findItem(dark, "posterFav")));

        // A failed picture keeps the text poster; progress 0 shows no bar.
        QQuickItem *lost = find("poster2");
        auto *lostPicture = lost->findChild<NetPicture *>("netPicture");
        QTRY_COMPARE_WITH_TIMEOUT(lostPicture->status(), NetPicture::Error, vexo::test::kHangMs);
        QVERIFY(!shown(findItem(lost, "posterProgress")));

        QQuickItem *showCard = find("poster3");
        QCOMPARE(findItem(showCard, "posterMarkBox")->y(), 4.0);
        QVERIFY(shown(findItem(showCard, "watchedCount")));
        QVERIFY(shown(findItem(showCard, "posterSelected")));
        QVERIFY(!shown(findItem(showCard, "posterLang")));  // no verdict: no badge
        // Hiding an item does not change its geometry, so the width is checked separately.
        QCOMPARE(findItem(showCard, "posterLang")->width(), 0.0);
    }

    void channelsShowBadgeAndInitials() {
        QQuickItem *kanal = find("channel0");
        QVERIFY(shown(findItem(kanal, "channelQualityBadge")));
        // The spoken label keeps the prefix and adds the number of variants, while the name drawn
        // on the card drops "TR: ".
        QCOMPARE(kanal->property("label").toString(), QStringLiteral("TR: Kanal 7, 3 qualities"));
        QCOMPARE(findItem(kanal, "channelName")->property("text").toString(), QStringLiteral("Kanal 7"));
        QQuickItem *bbc = find("channel1");
        QVERIFY(!shown(findItem(bbc, "channelQualityBadge")));
        QCOMPARE(bbc->property("label").toString(), QStringLiteral("BBC One HD"));
        QQuickItem *initials = findItem(bbc, "channelInitials");
        QVERIFY(shown(initials));
        // B from BBC and O from One; the HD at the end adds no letter.
        QCOMPARE(initials->property("text").toString(), QStringLiteral("BO"));
        // The full logo box without a badge: (6, 6, W − 6, H − 4) of the plate.
        QQuickItem *plate = findItem(bbc, "channelPlate");
        QQuickItem *logo = findItem(bbc, "channelLogo");
        // The expected rectangle is built from two corners, not from a corner and a size: a plate
        // of 100 x 80 would call for a logo of 88 x 70.
        QCOMPARE(QRectF(logo->x(), logo->y(), logo->width(), logo->height()),
                 QRectF(QPointF(6, 6), QPointF(plate->width() - 6, plate->height() - 4)));
        // Dropping the prefix would leave an empty name here, so the whole text stays, trailing
        // space included.
        QCOMPARE(findItem(find("channel2"), "channelName")->property("text").toString(), QStringLiteral("UK: "));
    }

    void cardsReportTapsAndLongPresses() {
        QQuickItem *page = m_shots->page();
        // The counters belong to the shared page, so the test counts from their present values
        // instead of from zero.
        const int taps = page->property("taps").toInt();
        const int holds = page->property("holds").toInt();
        const QPoint at = centreOf(find("poster1"));
        QTest::mouseClick(m_shots->window(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(page->property("taps").toInt(), taps + 1);
        QTest::mouseClick(m_shots->window(), Qt::RightButton, {}, at);
        QTRY_COMPARE(page->property("holds").toInt(), holds + 1);
        // A right click counts as a long press only; it must not raise the tap count as well.
        QCOMPARE(page->property("taps").toInt(), taps + 1);
    }

    void ratingsAndHeader() {
        // Two points to a star: a rating of 7 gives three full stars (2 each), one half (1) and
        // one empty (0).
        QCOMPARE(find("stars7")->property("shapes").toList(), (QVariantList{2, 2, 2, 1, 0}));
        // The blank entry is skipped: four texts, one gap between "2014" and "2h 10m".
        QList<QQuickItem *> texts;
        collect(find("meta"), QStringLiteral("metaText"), texts);
        QStringList shownTexts;
        for (QQuickItem *t : texts)
            shownTexts << t->property("text").toString();
        QCOMPARE(shownTexts, (QStringList{"2014", "2h 10m", "Drama", "Crime"}));
        // The gap lies between the items that hold the texts, so their parents are measured.
        // Indexing is in range because the comparison above has already ended the test unless
        // there are four texts.
        const QQuickItem *first = texts[0]->parentItem();
        const QQuickItem *second = texts[1]->parentItem();
        QCOMPARE(second->x() - (first->x() + first->width()), 8.0);
        // Over artwork the content is in white; without an address it keeps the page's colours.
        QCOMPARE(find("heroTitle")->property("color").value<QColor>(), QColor(Qt::white));
        // Read from the current look instead of written out, so the check does not depend on which
        // theme is active.
        const QColor pageText = AppLook::instance()->palette().text();
        QCOMPARE(find("plainHeroTitle")->property("color").value<QColor>(), pageText);
        QVERIFY(!shown(find("plainHero")->findChild<QQuickItem *>("heroScrim")));
    }

    // The stored value goes 3, 4 by click, 3 and 4 by key, then none, and is put back to 3 at the
    // end. Each step relies on the one before it.
    void ratingBarByPointerAndKeys() {
        QQuickItem *bar = find("yourRating");
        QVERIFY(shown(bar));
        QVERIFY(!shown(findItem(bar, "yourRatingHint")));
        QVERIFY(shown(findItem(bar, "yourRatingClear")));
        QTest::mouseClick(m_shots->window(), Qt::LeftButton, {}, centreOf(findItem(bar, "yourRatingStar4")));
        QTRY_COMPARE(m_ratings.stored.value("movie:9"), 4);
        QQuickItem *stars = findItem(bar, "yourRatingStars");
        // The arrow keys reach the stars only while they hold the focus.
        stars->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_shots->window(), Qt::Key_Left);
        QCOMPARE(m_ratings.stored.value("movie:9"), 3);
        // Right to left: the left arrow raises.
        m_shots->page()->setProperty("rtl", true);
        QTest::keyClick(m_shots->window(), Qt::Key_Left);
        QCOMPARE(m_ratings.stored.value("movie:9"), 4);
        // Mirroring can move the clear button, so it is switched off before the button's centre is
        // worked out.
        m_shots->page()->setProperty("rtl", false);
        QTest::mouseClick(m_shots->window(), Qt::LeftButton, {}, centreOf(findItem(bar, "yourRatingClear")));
        QTRY_VERIFY(!m_ratings.stored.contains("movie:9"));
        QTRY_VERIFY(shown(findItem(bar, "yourRatingHint")));
        m_ratings.stored.insert("movie:9", 3);
        // The line above bypasses rate, so without this signal the bar would not learn of the
        // restored rating.
        Q_EMIT m_ratings.ratingsChanged();
    }

    // Last: the grid in the three variants, for looking at.
    void screenshots() {
        QQuickItem *hero = find("hero")->findChild<QQuickItem *>("heroPicture");
        QTRY_COMPARE_WITH_TIMEOUT(hero->property("status").toInt(), int(NetPicture::Ready), vexo::test::kHangMs);
        // Parks the pointer near the corner of the 1000 x 720 page, away from the cards, to keep
        // hover effects out of the pictures.
        QTest::mouseMove(m_shots->window(), QPoint(990, 710));
        const QStringList shots = m_shots->grabAllLooks(QStringLiteral("card-grid"));
        // Checked before the loop, which would pass without testing anything on an empty list.
        QCOMPARE(shots.size(), 6);
        for (const QString &path : shots)
            QVERIFY2(QFile::exists(path), qPrintable(path));
    }
};

// Supplies main. The moc include below it is needed because a class with Q_OBJECT is defined in a
// source file, not in a header.
QTEST_MAIN(TestCardsGui)
#include "tst_cards_gui.moc"
