// The desktop road walked by keys alone in the real program (host, App library, real secure store,
// real libmpv) on a fresh data folder: the welcome, an account typed in, Home and its cards, every
// rail destination, the Movies grid, a movie page and its download, a channel with its audio sheet
// and guide, a series page and an episode with its subtitle sheet, My List with a new folder and
// its watched titles, Settings, Home Media with a Samba server, and Downloads. Every key
// goes through the window. After each one the walk checks what a keyboard user relies on: one
// item that is shown holds the focus, its frame lies inside the window and inside every view that
// clips it, it draws its focus ring there (a tile of a grid or row that holds the focus shows the
// ring for it), and no second tile shows a ring. Screenshots land in $VEXO_SHOTS_DIR/key-walk.
#include "../player/media_fixture.h"
#include "fixtures/provider_fixture.h"
#include "player/mpv_engine.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "ui/real_app.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

QT_BEGIN_NAMESPACE
// QtGui's own entry for key events of a window, with the auto-repeat flag that QTest's keyPress
// does not offer.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow *w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString &text, bool autorep, ushort count);
QT_END_NAMESPACE

using namespace vexo;

namespace {

constexpr const char *kUser = "walker";
constexpr const char *kPass = "walk-pass";
// The black look (the default) draws rings in white and the focused field's border in accent.
const QColor kFocus(0xFF, 0xFF, 0xFF);
const QColor kAccent(0xE1, 0x1D, 0x48);
// Tab presses allowed to reach one control before the walk calls it unreachable.
constexpr int kMaxTabs = 60;

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool near(QRgb px, const QColor &c) {
    return qAbs(qRed(px) - c.red()) < 48 && qAbs(qGreen(px) - c.green()) < 48 && qAbs(qBlue(px) - c.blue()) < 48;
}

QRectF sceneRect(const QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

bool isAncestor(const QQuickItem *ancestor, const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p == ancestor)
            return true;
    return false;
}

QString describe(const QQuickItem *item) {
    if (!item)
        return QStringLiteral("nothing");
    QStringList names;
    for (const QQuickItem *p = item; p && names.size() < 4; p = p->parentItem())
        if (!p->objectName().isEmpty())
            names << p->objectName();
    const QRectF r = sceneRect(item);
    return QStringLiteral("%1 [%2] at %3,%4 %5x%6")
        .arg(QString::fromLatin1(item->metaObject()->className()), names.join(QLatin1Char('<')))
        .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A ring of `colour` along the four sides of `r` (scene pixels): on each side most samples of its
// middle find the colour within a few pixels outside or inside the side (rounded corners and
// rings drawn inside an item's frame both count).
bool ringAround(const QImage &shot, const QRectF &r, const QColor &colour) {
    const qreal dpr = shot.devicePixelRatio();
    auto hit = [&](QPointF at, QPointF inward) {
        for (int d = -5; d <= 10; ++d) {
            const QPoint p = ((at + inward * d) * dpr).toPoint();
            if (shot.rect().contains(p) && near(shot.pixel(p), colour))
                return true;
        }
        return false;
    };
    struct Side {
        QPointF from, to, inward;
    };
    const Side sides[] = {{r.topLeft(), r.topRight(), {0, 1}},
                          {r.bottomLeft() - QPointF(0, 1), r.bottomRight() - QPointF(0, 1), {0, -1}},
                          {r.topLeft(), r.bottomLeft(), {1, 0}},
                          {r.topRight() - QPointF(1, 0), r.bottomRight() - QPointF(1, 0), {-1, 0}}};
    for (const Side &s : sides) {
        int hits = 0;
        constexpr int samples = 9;
        for (int k = 0; k < samples; ++k) {
            const qreal t = 0.15 + 0.7 * k / (samples - 1);
            if (hit(s.from + (s.to - s.from) * t, s.inward))
                ++hits;
        }
        if (hits < 7)
            return false;
    }
    return true;
}

}  // namespace

#define WALK_STEP(call)                 \
    do {                                \
        call;                           \
        if (QTest::currentTestFailed()) \
            return;                     \
    } while (false)

class TestDesktopKeyWalk : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    test::DataDir m_data;
    std::unique_ptr<test::ProviderFixture> m_fixture;
    std::unique_ptr<test::SambaServer> m_smb;
    test::RealApp m_app;
    int m_shot = 0;
    int m_keys = 0;
    // The last keys and where each left the focus, told with a failure.
    QStringList m_trail;
    // The last key moves the focus (Tab, Shift+Tab, an arrow).
    bool m_moved = false;

    QQuickWindow *window() const { return m_app.window(); }
    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    QQuickItem *focused() const { return window()->activeFocusItem(); }
    // Whether the focused item is the named one or lies inside it.
    bool focusIn(const QString &name) const {
        for (QQuickItem *p = focused(); p; p = p->parentItem())
            if (p->objectName() == name)
                return true;
        return false;
    }
    void shot(const QString &name) {
        test::settle(300);
        m_app.shots().grab(QStringLiteral("%1-%2").arg(++m_shot, 2, 10, QLatin1Char('0')).arg(name));
    }

    // --- what every key must leave

    // The item a keyboard user sees the focus on: a list holding the focus shows it on its
    // current item.
    static QQuickItem *shownFocus(QQuickItem *f) {
        if (QQuickItem *view = listOf(f))
            f = view->property("currentItem").value<QQuickItem *>();
        // A tile draws its ring on its card, inside the grid's cell.
        if (f) {
            const QList<QQuickItem *> rings = visibleNamed(f, QStringLiteral("cardFocusRing"));
            if (rings.size() == 1)
                return rings.first();
        }
        return f;
    }
    // The list whose current item holds the focus for it (a list hands the focus to its current
    // item), or that holds it itself; null for anything else.
    static QQuickItem *listOf(QQuickItem *f) {
        if (f && f->inherits("QQuickItemView"))
            return f;
        for (QQuickItem *p = f ? f->parentItem() : nullptr; p; p = p->parentItem()) {
            if (!p->inherits("QQuickItemView"))
                continue;
            QQuickItem *current = p->property("currentItem").value<QQuickItem *>();
            return current && isAncestor(current, f) && !f->activeFocusOnTab() ? p : nullptr;
        }
        return nullptr;
    }
    // Items that take keys for themselves and draw no ring: the players' key areas.
    static bool isKeyArea(const QQuickItem *f) {
        static const QStringList areas = {"playerScreen", "networkPlayerScreen"};
        return areas.contains(f->objectName());
    }
    static bool isTextInput(const QQuickItem *f) {
        return f->inherits("QQuickTextInput") || f->inherits("QQuickTextEdit");
    }
    static qreal shownOpacity(const QQuickItem *f) {
        qreal o = 1;
        for (const QQuickItem *p = f; p; p = p->parentItem())
            o *= p->opacity();
        return o;
    }
    // Empty when the focus is as it must be, else what is wrong.
    QString focusFault() const {
        QQuickItem *f = focused();
        if (!f || f == window()->contentItem())
            return QStringLiteral("no item has the focus");
        if (!f->isVisible() || shownOpacity(f) < 0.99)
            return QStringLiteral("the focus is on a hidden item: ") + describe(f);
        QQuickItem *shown = shownFocus(f);
        if (!shown)
            return QStringLiteral("a list holds the focus with no current item: ") + describe(f);
        const QRectF box = sceneRect(shown);
        const QRectF inWindow(0, 0, window()->width(), window()->height());
        if (!inWindow.adjusted(-1, -1, 1, 1).contains(box))
            return QStringLiteral("the focused item lies outside the window: ") + describe(shown) + scrolledBy(shown);
        for (const QQuickItem *p = shown->parentItem(); p; p = p->parentItem())
            if (p->clip() && !sceneRect(p).adjusted(-1, -1, 1, 1).contains(box))
                return QStringLiteral("the focused item is cut off by ") + describe(p) + ": " + describe(shown);
        // No second tile shows a ring.
        const QList<QQuickItem *> rings = visibleNamed(window()->contentItem(), QStringLiteral("cardFocusRing"));
        for (QQuickItem *ring : rings)
            if (!isAncestor(shown, ring))
                return QStringLiteral("a second focus ring: ") + describe(ring) + " beside " + describe(shown);
        if (isKeyArea(f))
            return {};
        if (!f->activeFocusOnTab() && !listOf(f)) {
            // A page's own scope right after it opened or changed: the next Tab goes in. A Tab
            // or an arrow never ends there, and nothing outside the top page holds the focus.
            QQuickItem *top = m_app.nav()->currentItem();
            if (!top || !isAncestor(top, f) || !(f->flags() & QQuickItem::ItemIsFocusScope) || m_moved)
                return QStringLiteral("the focus is on an item that is no Tab stop: ") + describe(f);
            return {};
        }
        // The ring goes round the control, or round the part of it that shows its state (a
        // switch's track, a slider's handle).
        const QImage grab = window()->grabWindow();
        const QColor ring = isTextInput(f) ? kAccent : kFocus;
        if (ringAround(grab, box, ring))
            return {};
        for (const char *part : {"background", "indicator", "handle"}) {
            QQuickItem *p = shown->property(part).value<QQuickItem *>();
            if (p && p->isVisible() && p->width() > 0 && ringAround(grab, sceneRect(p), ring))
                return {};
        }
        return QStringLiteral("the focused item draws no focus ring: ") + describe(shown);
    }
    // The lists around an item and where they stand, for a failure's message.
    static QString scrolledBy(const QQuickItem *item) {
        QString out;
        for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem())
            if (p->inherits("QQuickFlickable"))
                out += QStringLiteral("; in %1 at y %2 of %3 (content %4)")
                           .arg(describe(p), p->property("contentY").toString(), p->property("height").toString(),
                                p->property("contentHeight").toString());
        return out;
    }
    static QList<QQuickItem *> visibleNamed(QQuickItem *item, const QString &name) {
        QList<QQuickItem *> out;
        if (!item->isVisible())
            return out;
        if (item->objectName() == name)
            out << item;
        for (QQuickItem *child : item->childItems())
            out << visibleNamed(child, name);
        return out;
    }
    // The focus settles once the page or sheet has moved in; a busy machine draws the move in
    // fewer, slower frames, so it may take far longer than the move's own time.
    void checkFocus(const QString &after) {
        QString fault;
        const bool ok = test::waitFor([&] { return (fault = focusFault()).isEmpty(); }, test::kHangMs);
        m_trail << QStringLiteral("%1 %2 -> %3").arg(m_keys).arg(after, describe(focused()));
        while (m_trail.size() > 16)
            m_trail.removeFirst();
        if (!ok)
            shot("fault");
        QVERIFY2(ok, qPrintable(QStringLiteral("after key %1 (%2): %3\nlast keys:\n  %4")
                                    .arg(m_keys).arg(after, fault, m_trail.join("\n  "))));
    }

    // --- keys

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ++m_keys;
        m_moved = k == Qt::Key_Tab || k == Qt::Key_Backtab || (k >= Qt::Key_Left && k <= Qt::Key_Down);
        QTest::keyClick(window(), Qt::Key(k), mods);
        test::settle(30);
        WALK_STEP(checkFocus(QKeySequence(k | mods).toString()));
    }
    void type(const QString &text) {
        m_moved = false;
        for (const QChar c : text) {
            ++m_keys;
            QTest::keyClick(window(), c.toLatin1());
            WALK_STEP(checkFocus(QStringLiteral("typing ") + c));
        }
    }
    // A key held down: its press, `repeats` auto-repeated presses, then its release.
    void hold(int k, int repeats) {
        ++m_keys;
        m_moved = true;
        qt_handleKeyEvent(window(), QEvent::KeyPress, k, Qt::NoModifier, QString(), false, 1);
        for (int i = 0; i < repeats; ++i) {
            test::settle(40);
            qt_handleKeyEvent(window(), QEvent::KeyPress, k, Qt::NoModifier, QString(), true, 1);
            WALK_STEP(checkFocus(QStringLiteral("a held key's repeat")));
        }
        qt_handleKeyEvent(window(), QEvent::KeyRelease, k, Qt::NoModifier, QString(), false, 1);
        test::settle(30);
        WALK_STEP(checkFocus(QStringLiteral("a held key's release")));
    }
    // Tab (or Shift+Tab) until the focus is on the named control.
    void tabTo(const QString &name, bool back = false) {
        for (int i = 0; i < kMaxTabs && !focusIn(name); ++i)
            WALK_STEP(key(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier));
        QVERIFY2(focusIn(name), qPrintable(name + " is not reached by " + (back ? "Shift+Tab" : "Tab") +
                                           "; last keys:\n  " + m_trail.join("\n  ")));
    }
    // The named control by Tab, then Enter.
    void press(const QString &name) {
        WALK_STEP(tabTo(name));
        WALK_STEP(key(Qt::Key_Return));
    }
    void onPage(const QString &name) { QVERIFY2(m_app.settledOn(name), qPrintable(name + " did not open")); }
    void seen(const QString &name) {
        QVERIFY2(test::waitFor([&] { return find(name) != nullptr; }, test::kHangMs), qPrintable(name + " is not shown"));
    }
    void backOnTheShell() {
        QVERIFY(test::waitFor([&] {
            return m_app.nav()->depth() == 1 && m_app.nav()->currentRoute()->status() == NavRoute::Status::completed;
        }, test::kHangMs));
    }
    // A rail destination by its button: Tab to it, Enter, and its screen shows.
    void rail(const QString &button, const QString &screen) {
        // Back up the rail when the button lies above the one that has the focus.
        static const QStringList order = {"shellRailTab0", "shellRailTab1", "shellRailTab2", "shellRailTab3",
                                          "shellRailTab4", "shellRailTab6", "shellRailSettings"};
        int from = -1;
        for (int i = 0; i < order.size(); ++i)
            if (focusIn(order[i]))
                from = i;
        // From a screen, back: the rail comes before the screens in the Tab order.
        WALK_STEP(tabTo(button, from < 0 || from > order.indexOf(button)));
        WALK_STEP(key(Qt::Key_Return));
        WALK_STEP(seen(screen));
        QVERIFY2(focusIn(button), "the rail button lost the focus it was pressed with");
    }
    // The current tile of the grid that holds the focus.
    int current(const QString &grid) const {
        QQuickItem *g = find(grid);
        return g ? g->property("currentIndex").toInt() : -2;
    }
    PlayerScreenModel *player() const { return m_app.playerModel(); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_media.isValid());
        m_fixture = std::make_unique<test::ProviderFixture>(kUser, kPass);
        Json live = Json::array();
        const char *colours[] = {"0xd02020", "0x2050d0", "0x20b040"};
        const char *names[] = {"Red", "Blue", "Green"};
        for (int i = 0; i < 3; ++i) {
            const QString file = QString::number(101 + i) + ".ts";
            QVERIFY(test::makeMedia(m_media.filePath(file), 30, colours[i]));
            m_fixture->setStreamBodyFor(file, readAll(m_media.filePath(file)));
            live.push_back({{"num", i + 1}, {"name", names[i]}, {"stream_type", "live"}, {"stream_id", 101 + i},
                            {"stream_icon", ""}, {"epg_channel_id", ""}, {"added", "1767225600"},
                            {"category_id", "1"}, {"tv_archive", 0}});
        }
        m_fixture->setActionJson("get_live_categories", Json::array({{{"category_id", "1"}, {"category_name", "News"}, {"parent_id", 0}}}));
        m_fixture->setActionJson("get_live_streams", live);
        // Enough movies for a grid of more than one row, all rated (the tab opens on its Top 20).
        QVERIFY(test::makeMedia(m_media.filePath("movie.mp4"), 60));
        Json movies = Json::array();
        for (int i = 0; i < 14; ++i) {
            const int id = 501 + i;
            movies.push_back({{"num", i + 1}, {"name", "Film " + std::to_string(i + 1)}, {"stream_type", "movie"},
                              {"stream_id", id}, {"stream_icon", ""}, {"rating", std::to_string(5 + i % 4) + ".5"},
                              {"added", "1767225600"}, {"category_id", "5"}, {"container_extension", "mp4"}});
            m_fixture->setStreamBodyFor(QString::number(id) + ".mp4", readAll(m_media.filePath("movie.mp4")));
            m_fixture->setVodInfo(id, {{"info", {{"plot", "A film of the walk."}, {"duration_secs", 60}}}});
        }
        m_fixture->setActionJson("get_vod_categories", Json::array({{{"category_id", "5"}, {"category_name", "Films"}, {"parent_id", 0}}}));
        m_fixture->setActionJson("get_vod_streams", movies);
        QVERIFY(test::makeMedia(m_media.filePath("episode.mp4"), 40));
        Json episodes = Json::array();
        for (int n = 1; n <= 2; ++n) {
            m_fixture->setStreamBodyFor(QString::number(700 + n) + ".mp4", readAll(m_media.filePath("episode.mp4")));
            episodes.push_back({{"id", std::to_string(700 + n)}, {"episode_num", n}, {"season", 1},
                                {"title", "Part " + std::to_string(n)}, {"container_extension", "mp4"},
                                {"info", {{"duration_secs", 40}}}});
        }
        m_fixture->setActionJson("get_series_categories", Json::array({{{"category_id", "7"}, {"category_name", "Drama"}, {"parent_id", 0}}}));
        m_fixture->setActionJson("get_series", Json::array({{{"num", 1}, {"name", "Quay Stories"}, {"series_id", 3001},
                                                             {"cover", ""}, {"rating", "8.0"},
                                                             {"last_modified", "1767225600"}, {"category_id", "7"}}}));
        m_fixture->setSeriesInfo(3001, {{"info", {{"plot", "Stories of a quay."}}}, {"episodes", {{"1", episodes}}}});

        m_smb = std::make_unique<test::SambaServer>();
        QVERIFY2(m_smb->start(), qPrintable(m_smb->error()));
        QVERIFY(QDir().mkpath(m_smb->root() + "/Films"));
        QVERIFY(QFile::copy(m_media.filePath("movie.mp4"), m_smb->root() + "/Films/clip.mp4"));

        QString error;
        // Started without the welcome's answer: the walk gives it by keys.
        QVERIFY2(m_app.start("key-walk", &error, false), qPrintable(error));
        m_app.window()->resize(1280, 800);
        test::settle(300);
    }
    void cleanupTestCase() {
        m_app.removeProfiles();
        test::RealApp::removeServers();
    }
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }
    // A failed case leaves the next one on the shell: Escape closes what it left open, sheet by
    // sheet and page by page.
    void cleanup() {
        if (!QTest::currentTestFailed())
            return;
        const auto onShell = [&] {
            return m_app.nav()->depth() == 1 && m_app.nav()->currentRoute()->status() == NavRoute::Status::completed;
        };
        for (int i = 0; i < 12 && !onShell(); ++i) {
            const int depth = m_app.nav()->depth();
            QTest::keyClick(window(), Qt::Key_Escape);
            // Escape may close something inside the page first (a folder, a field's menu).
            test::waitFor([&] { return onShell() || m_app.nav()->depth() < depth; }, 5000);
        }
        QVERIFY2(onShell(), "Escape does not lead back to the shell");
    }

    // The welcome's question, then the first account typed into its form, and Home.
    void welcomeAndAccount() {
        WALK_STEP(seen("analyticsConsentDeny"));
        WALK_STEP(press("analyticsConsentDeny"));
        WALK_STEP(seen("homeWelcome"));
        shot("welcome-home");
        WALK_STEP(press("emptyStatePrimary"));
        WALK_STEP(onPage("profileEditScreen"));
        WALK_STEP(tabTo("accountUrlInput"));
        WALK_STEP(type(m_fixture->baseUrl()));
        WALK_STEP(tabTo("accountUserInput"));
        WALK_STEP(type(kUser));
        WALK_STEP(tabTo("accountPassInput"));
        WALK_STEP(type(kPass));
        WALK_STEP(tabTo("accountNameInput"));
        WALK_STEP(type("Den"));
        shot("account-typed");
        WALK_STEP(press("accountSave"));
        QVERIFY(test::waitFor([&] { return m_app.state()->active() && m_app.state()->active()->name() == "Den"; }, test::kHangMs));
        WALK_STEP(backOnTheShell());
        QVERIFY(test::waitFor([&] { return find("homeDashboard") != nullptr && !find("catalogLoading"); }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return m_app.state()->phase() == LoadPhase::idle; }, test::kHangMs));
        checkFocus("the account opened");
    }

    // Home: the section cards are Tab stops with a ring and open on Enter; Shift+Tab from the
    // search field stays in view.
    void homeCards() {
        WALK_STEP(tabTo("homeCard0"));
        shot("home-card-focus");
        for (int i = 1; i < 4; ++i) {
            WALK_STEP(key(Qt::Key_Tab));
            QVERIFY2(focusIn("homeCard" + QString::number(i)), qPrintable(describe(focused())));
        }
        // The first card opens its section with Enter.
        WALK_STEP(tabTo("homeCard0", true));
        WALK_STEP(key(Qt::Key_Return));
        QVERIFY2(test::waitFor([&] { return find("browseScreen0") != nullptr || m_app.nav()->depth() > 1; }),
                 "Enter on a section card opened nothing");
        WALK_STEP(key(Qt::Key_Escape));
        if (m_app.nav()->depth() > 1)
            WALK_STEP(key(Qt::Key_Escape));
        WALK_STEP(backOnTheShell());
        WALK_STEP(rail("shellRailTab0", "homeScreen"));
        WALK_STEP(tabTo("homeSearchField"));
        WALK_STEP(key(Qt::Key_Backtab, Qt::ShiftModifier));
    }

    // Each rail destination by Tab and Enter.
    void railDestinations() {
        WALK_STEP(rail("shellRailTab1", "browseScreen0"));
        shot("rail-focus");
        WALK_STEP(rail("shellRailTab2", "browseScreen1"));
        WALK_STEP(rail("shellRailTab3", "browseScreen2"));
        WALK_STEP(rail("shellRailTab4", "myListScreen"));
        WALK_STEP(rail("shellRailTab6", "serverScreen"));
        WALK_STEP(rail("shellRailSettings", "settingsScreen"));
        WALK_STEP(rail("shellRailTab0", "homeScreen"));
    }

    // Movies: the grid is one Tab stop with one ring, the arrows (a held one too) move in it,
    // Enter opens the movie, and Escape comes back to the same tile with the arrows working.
    void moviesGrid() {
        WALK_STEP(rail("shellRailTab2", "browseScreen1"));
        QVERIFY(test::waitFor([&] { QQuickItem *g = find("browseGrid"); return g && g->property("count").toInt() > 2; }, test::kHangMs));
        WALK_STEP(tabTo("browseGrid"));
        QCOMPARE(current("browseGrid"), 0);
        WALK_STEP(key(Qt::Key_Right));
        QCOMPARE(current("browseGrid"), 1);
        WALK_STEP(hold(Qt::Key_Right, 2));
        QVERIFY2(current("browseGrid") >= 3, qPrintable(QString::number(current("browseGrid"))));
        shot("movies-grid-focus");
        WALK_STEP(key(Qt::Key_Down));
        const int tile = current("browseGrid");
        // Tab leaves the grid at once; Shift+Tab comes back to its tile.
        WALK_STEP(key(Qt::Key_Tab));
        QVERIFY2(!focusIn("browseGrid"), "Tab walks the tiles of the grid one by one");
        WALK_STEP(tabTo("browseGrid", true));
        QCOMPARE(current("browseGrid"), tile);
        WALK_STEP(key(Qt::Key_Return));
        WALK_STEP(onPage("movieDetailScreen"));
        WALK_STEP(seen("moviePlay"));
        checkFocus("the movie page opened");
        WALK_STEP(tabTo("moviePlay"));
        shot("movie-page-focus");
        // The download: its terms are read, ticked with Space and accepted with Enter.
        WALK_STEP(tabTo("movieOffline"));
        WALK_STEP(key(Qt::Key_Return));
        WALK_STEP(seen("offlineTerms"));
        WALK_STEP(tabTo("offlineTermsCheck"));
        WALK_STEP(key(Qt::Key_Space));
        shot("movie-download-terms");
        WALK_STEP(tabTo("offlineTermsAccept"));
        WALK_STEP(key(Qt::Key_Return));
        QVERIFY(test::waitFor([&] { return !find("offlineTerms"); }));
        // Where to, when the app asks: the marked place.
        test::settle(500);
        if (find("destinationSheet")) {
            shot("movie-download-destination");
            WALK_STEP(key(Qt::Key_Return));
        }
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 2; }));
        checkFocus("the download started");
        WALK_STEP(key(Qt::Key_Escape));
        WALK_STEP(backOnTheShell());
        QVERIFY2(focusIn("browseGrid"), qPrintable("back on Movies the focus is on " + describe(focused())));
        QCOMPARE(current("browseGrid"), tile);
        WALK_STEP(key(Qt::Key_Left));
        QCOMPARE(current("browseGrid"), tile - 1);
    }

    // Live: a channel plays; Tab reaches the chrome, the audio sheet and the guide open and
    // close by keys, the arrows still zap, and Escape steps back to the grid.
    void liveChannel() {
        WALK_STEP(rail("shellRailTab1", "browseScreen0"));
        WALK_STEP(tabTo("browseGrid"));
        WALK_STEP(key(Qt::Key_Return));
        WALK_STEP(onPage("playerScreen"));
        QVERIFY(test::waitFor([&] { return player() && player()->started(); }, test::kHangMs));
        const QString first = player()->title();
        // Tab shows the chrome and goes into it.
        WALK_STEP(key(Qt::Key_Tab));
        QVERIFY(player()->controlsVisible());
        QVERIFY2(focusIn("playerChrome"), qPrintable(describe(focused())));
        WALK_STEP(tabTo("playerAudio"));
        shot("player-chrome-focus");
        WALK_STEP(key(Qt::Key_Return));
        WALK_STEP(seen("audioSheet"));
        checkFocus("the audio sheet opened");
        WALK_STEP(key(Qt::Key_Tab));
        WALK_STEP(key(Qt::Key_Tab));
        shot("audio-sheet");
        WALK_STEP(key(Qt::Key_Escape));
        QVERIFY(test::waitFor([&] { return !find("audioSheet"); }));
        WALK_STEP(tabTo("playerGuide", true));
        WALK_STEP(key(Qt::Key_Return));
        WALK_STEP(seen("guideSheet"));
        WALK_STEP(key(Qt::Key_Tab));
        shot("guide-sheet");
        WALK_STEP(key(Qt::Key_Escape));
        QVERIFY(test::waitFor([&] { return !find("guideSheet"); }));
        // Down zaps while a chrome button holds the focus.
        WALK_STEP(tabTo("playerAudio"));
        WALK_STEP(key(Qt::Key_Down));
        QVERIFY(test::waitFor([&] { return player()->title() != first; }, test::kHangMs));
        // Escape: the chrome lets go, then the player closes.
        WALK_STEP(key(Qt::Key_Escape));
        QVERIFY2(focused() && focused()->objectName() == "playerScreen", qPrintable(describe(focused())));
        WALK_STEP(key(Qt::Key_Escape));
        WALK_STEP(backOnTheShell());
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, test::kHangMs));
        QVERIFY2(focusIn("browseGrid"), qPrintable(describe(focused())));
    }

    // Series: its page, the first episode plays, its subtitle sheet by keys, back.
    void seriesEpisode() {
        WALK_STEP(rail("shellRailTab3", "browseScreen2"));
        QVERIFY(test::waitFor([&] { QQuickItem *g = find("browseGrid"); return g && g->property("count").toInt() > 0; }, test::kHangMs));
        WALK_STEP(tabTo("browseGrid"));
        WALK_STEP(key(Qt::Key_Return));
        WALK_STEP(onPage("seriesScreen"));
        WALK_STEP(seen("seriesPlay"));
        shot("series-page");
        WALK_STEP(press("seriesPlay"));
        WALK_STEP(onPage("playerScreen"));
        QVERIFY(test::waitFor([&] { return player() && player()->started(); }, test::kHangMs));
        WALK_STEP(key(Qt::Key_Tab));
        WALK_STEP(tabTo("playerSubtitles"));
        WALK_STEP(key(Qt::Key_Return));
        WALK_STEP(seen("subtitleSheet"));
        checkFocus("the subtitle sheet opened");
        WALK_STEP(key(Qt::Key_Tab));
        WALK_STEP(key(Qt::Key_Tab));
        shot("subtitle-sheet");
        WALK_STEP(key(Qt::Key_Escape));
        QVERIFY(test::waitFor([&] { return !find("subtitleSheet"); }));
        // The sheet gives the focus back to its button, or to the video when the chrome hid while
        // the sheet was up (it hides after its seconds, sheet or not: a busy machine gets there).
        // From the chrome Escape lets it go; from the video it closes the player.
        const auto onVideo = [&] { return focused() && focused()->objectName() == "playerScreen"; };
        QVERIFY2(test::waitFor([&] { return focusIn("playerSubtitles") || onVideo(); }), qPrintable(describe(focused())));
        if (!onVideo()) {
            WALK_STEP(key(Qt::Key_Escape));
            QVERIFY2(onVideo(), qPrintable(describe(focused())));
        }
        WALK_STEP(key(Qt::Key_Escape));
        WALK_STEP(onPage("seriesScreen"));
        WALK_STEP(key(Qt::Key_Escape));
        WALK_STEP(backOnTheShell());
        QVERIFY2(focusIn("browseGrid"), qPrintable(describe(focused())));
    }

    // A field by Tab, its text replaced by typing.
    void fill(const QString &field, const QString &text) {
        WALK_STEP(tabTo(field));
        WALK_STEP(key(Qt::Key_A, Qt::ControlModifier));
        WALK_STEP(type(text));
        QCOMPARE(focused()->property("text").toString(), text);
    }

    // My List: a new folder named in its question, then the watched titles (History) and back.
    void myListFolderAndHistory() {
        WALK_STEP(rail("shellRailTab4", "myListScreen"));
        WALK_STEP(press("myListNewFolder"));
        WALK_STEP(seen("textQuestion"));
        WALK_STEP(tabTo("textQuestionField"));
        WALK_STEP(type("Trips"));
        shot("mylist-new-folder");
        WALK_STEP(key(Qt::Key_Return));
        QVERIFY(test::waitFor([&] { return !find("textQuestion"); }));
        WALK_STEP(seen("myListFolder0"));
        checkFocus("the folder made");
        shot("mylist-folder");
        WALK_STEP(press("myListWatched"));
        WALK_STEP(onPage("historyScreen"));
        checkFocus("History opened");
        WALK_STEP(key(Qt::Key_Tab));
        shot("history");
        WALK_STEP(key(Qt::Key_Escape));
        WALK_STEP(backOnTheShell());
        QVERIFY2(focusIn("myListWatched"), qPrintable(describe(focused())));
    }

    // Settings: Tab walks its controls, each in view with its ring.
    void settings() {
        WALK_STEP(rail("shellRailSettings", "settingsScreen"));
        for (int i = 0; i < 16; ++i)
            WALK_STEP(key(Qt::Key_Tab));
        shot("settings-focus");
    }

    // Home Media: a Samba server added through its form, tested and saved, then its folders.
    void homeMediaServer() {
        WALK_STEP(rail("shellRailTab6", "serverScreen"));
        WALK_STEP(press("serverAdd"));
        WALK_STEP(seen("serverFormSheet"));
        WALK_STEP(press("serverType-SMB"));
        WALK_STEP(fill("serverNameInput", "Attic"));
        WALK_STEP(fill("serverHostInput", m_smb->host()));
        WALK_STEP(fill("serverUserInput", "vexo"));
        WALK_STEP(fill("serverPassInput", "vexo-pass"));
        WALK_STEP(press("serverAdvanced"));
        WALK_STEP(fill("serverPortInput", QString::number(m_smb->port())));
        WALK_STEP(press("serverTest"));
        const bool connected =
            test::waitFor([&] { QQuickItem *t = find("serverTest"); return t && t->property("text") == "Connected"; }, test::kHangMs);
        if (!connected) {
            QQuickItem *sheet = find("serverFormSheet");
            QObject *form = sheet ? sheet->property("model").value<QObject *>() : nullptr;
            QFAIL(qPrintable("the server test failed: " + (form ? form->property("errorText").toString() : "(no form)")));
        }
        shot("server-form");
        WALK_STEP(press("serverSave"));
        QVERIFY(test::waitFor([&] { return !find("serverFormSheet"); }, test::kHangMs));
        MediaSourceStore *store = MediaSourceService::instance()->store();
        QVERIFY(test::waitFor([&] { return store->servers().size() == 1; }, test::kHangMs));
        const QString tile = "serverTile-" + store->servers().first().id();
        WALK_STEP(seen(tile));
        WALK_STEP(press(tile));
        WALK_STEP(onPage("serverBrowserScreen"));
        // The listing, or the error the browser shows in its place.
        QVERIFY(test::waitFor([&] { return find("serverEntry-Films") || find("serverBrowserError"); }, test::kHangMs));
        if (QQuickItem *error = find("serverBrowserError"))
            QFAIL(qPrintable("the server's listing failed: " + error->property("title").toString() + " " +
                             error->property("message").toString()));
        shot("server-browser");
        WALK_STEP(press("serverEntry-Films"));
        WALK_STEP(seen("serverEntry-clip.mp4"));
        WALK_STEP(key(Qt::Key_Escape));
        WALK_STEP(key(Qt::Key_Escape));
        WALK_STEP(backOnTheShell());
    }

    // Downloads from Home's toolbar: the movie's download is there.
    void downloads() {
        WALK_STEP(rail("shellRailTab0", "homeScreen"));
        WALK_STEP(press("homeDownloads"));
        WALK_STEP(onPage("downloadsScreen"));
        QVERIFY(test::waitFor([&] { return find("downloadsList") != nullptr && !find("downloadsEmpty"); }, test::kHangMs));
        for (int i = 0; i < 4; ++i)
            WALK_STEP(key(Qt::Key_Tab));
        shot("downloads");
        WALK_STEP(key(Qt::Key_Escape));
        WALK_STEP(backOnTheShell());
    }
};

QTEST_MAIN(TestDesktopKeyWalk)
#include "tst_desktop_key_walk_gui.moc"
