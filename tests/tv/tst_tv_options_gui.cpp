// The TV options dialog and the watched-marks menu on a real window under Xvfb, with real key
// events, a real user store in a temp folder and the app's real watched marking.
#include "core/clock.h"
#include "data/stores/profile_store.h"
#include "data/stores/user_store.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/fake_iptv_source.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "tv/toolkit/tv_notices.h"
#include "tv/toolkit/tv_watched.h"
#include "tv_scene.h"
#include "ui/ui_shots.h"
#include "ui/widgets/watch_marking.h"

#include <QtTest>

using namespace vexo;

namespace {

// The store is asked about a movie by this key, so movie(2, "Two") is looked up as "movie:2"; the
// name also serves as the title.
ItemPtr movie(qint64 id, const QString &name) {
    auto m = std::make_shared<Movie>();
    m->key = QStringLiteral("movie:%1").arg(id);
    m->streamId = id;
    m->name = name;
    m->title = name;
    return m;
}
// The number and the key must name the same series: the watched test passes 50 to one store call
// and "series:50" to others.
ItemPtr series(qint64 id, const QString &name) {
    auto s = std::make_shared<Series>();
    s->key = QStringLiteral("series:%1").arg(id);
    s->seriesId = id;
    s->name = name;
    return s;
}
// The group string doubles as key suffix and name, so channel("news") gets the key "live:news",
// with a single HD variant.
ItemPtr channel(const QString &group) {
    auto c = std::make_shared<Channel>();
    c->key = QStringLiteral("live:") + group;
    c->groupKey = group;
    c->name = group;
    c->variants.push_back(LiveVariant{1, group, QStringLiteral("HD"), 0, std::nullopt});
    return c;
}

}  // namespace

// All tests share one scene and one poster, so each ends its dialog and puts back what it changed
// (palette, signal connection, pointer) before the next one starts.
class TestTvOptions : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Declared before the scene, so members destroyed in reverse order release the scene first and
    // this session after it.
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<test::TvScene> m_scene;

    QQuickItem *poster() const { return m_scene->root()->property("poster").value<QQuickItem *>(); }
    // Null when the scene has no navigator item; callers use the result directly, so the scene
    // must be ready first.
    Navigator *nav() const {
        QQuickItem *host = m_scene->item("sceneNavigator");
        return host ? host->property("navigator").value<Navigator *>() : nullptr;
    }
    // Starts the dialog and waits until it shows; the answer lands in `out`.
    void open(std::optional<std::optional<QString>> &out, QList<TvOption> options, std::optional<QString> focus = {},
              std::optional<QString> note = {}) {
        // The lambda captures nothing on purpose. The closure is a temporary that dies at the end
        // of this statement while the coroutine is still suspended; by-value parameters are kept
        // in the coroutine's frame. Only the answer is a reference, so the caller's variable must
        // outlive the dialog.
        [](std::optional<std::optional<QString>> &o, QQuickItem *context, QList<TvOption> opts,
           std::optional<QString> f, std::optional<QString> n) -> QCoro::Task<> {
            // Two levels of optional: the outer one is empty until the dialog has answered, the
            // inner one is empty when it was closed without a choice.
            o = co_await showTvOptions(context, QStringLiteral("Inception"), opts, f, n);
        }(out, poster(), std::move(options), std::move(focus), std::move(note));
    }
    // The item alone is not enough: the route must also have completed, so that keys are sent to a
    // dialog that has finished opening.
    bool dialogShown() const {
        return test::waitFor([&] { return m_scene->item("tvOptionsDialog") && nav()->currentRoute()->status() == NavRoute::Status::completed; });
    }
    // The order matters to the tests: "play" is the first option and one Down from it reaches
    // "mark".
    static QList<TvOption> three() {
        return {{"\u25B6", "play", "Play"}, {"\u2713", "mark", "Mark as watched"}, {"\u2715", "delete", "Delete"}};
    }

private Q_SLOTS:
    void initTestCase() {
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("tvopts"));
        test::UiShots::prepare();
        m_scene = std::make_unique<test::TvScene>(QStringLiteral("TvOptionsScene.qml"));
        QVERIFY(m_scene->ready());
        QVERIFY(test::waitFor([&] { return m_scene->focused() == "poster"; }));
        // With no popup transition, a route has no animation to run before it counts as completed.
        nav()->setPopupTransitionMs(0);
    }
    // Qt Test drops these warning filters after each test function, so they are set again here
    // before each one.
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void aFocusThatMatchesNothingFocusesTheFirstOption() {
        std::optional<std::optional<QString>> chosen;
        open(chosen, three(), QStringLiteral("nothing"), QStringLiteral("From the start or where you left off"));
        QVERIFY(dialogShown());
        QVERIFY(test::waitFor([&] { return m_scene->focused() == "tvOption.play"; }));
        // The unmatched id falls back to the first option for the primary look as well as for the
        // focus.
        QVERIFY(m_scene->item("tvOption.play")->property("primary").toBool());
        QVERIFY(m_scene->item("tvOptionsNote"));
        m_scene->press(Qt::Key_Down);
        QCOMPARE(m_scene->focused(), QString("tvOption.mark"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return chosen.has_value(); }));
        QCOMPARE(*chosen, std::optional<QString>("mark"));
    }

    void theFocusIdIsPrimaryAndFirst() {
        std::optional<std::optional<QString>> chosen;
        open(chosen, three(), QStringLiteral("delete"));
        QVERIFY(dialogShown());
        QVERIFY(test::waitFor([&] { return m_scene->focused() == "tvOption.delete"; }));
        QVERIFY(m_scene->item("tvOption.delete")->property("primary").toBool());
        QVERIFY(!m_scene->item("tvOption.play")->property("primary").toBool());
        // Back answers none.
        m_scene->press(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return chosen.has_value(); }));
        // The answer has arrived but holds no id, which differs from a dialog still waiting.
        QCOMPARE(*chosen, std::optional<QString>());
    }

    void withoutOptionsOnlyCancelShows() {
        std::optional<std::optional<QString>> chosen;
        open(chosen, {});
        QVERIFY(dialogShown());
        // With an empty list Cancel is what takes the focus, and pressing it gives the same empty
        // answer as Back.
        QVERIFY(test::waitFor([&] { return m_scene->focused() == "tvOptionsCancel"; }));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return chosen.has_value(); }));
        QCOMPARE(*chosen, std::optional<QString>());
    }

    // A menu opened by holding OK: the repeats and the release that follow choose nothing; the
    // next press of OK chooses the focused option.
    void theHeldOkThatOpenedTheMenuChoosesNothing() {
        std::optional<std::optional<QString>> chosen;
        // The string form of connect finds the signal by name at run time, so no C++ declaration
        // of it is needed here.
        QObject::connect(poster(), SIGNAL(longPress()), this, SLOT(openFromPoster()));
        // Set before the first key: the slot does nothing while this is null.
        m_chosen = &chosen;
        QVERIFY(m_scene->focus("poster"));
        m_scene->key(QEvent::KeyPress, Qt::Key_Return);
        // Auto-repeat arrives as release and press pairs flagged as repeats; the key is still held
        // until the unflagged release further down.
        m_scene->key(QEvent::KeyRelease, Qt::Key_Return, true);
        m_scene->key(QEvent::KeyPress, Qt::Key_Return, true);  // the long press fires here
        QVERIFY(dialogShown());
        QVERIFY(test::waitFor([&] { return m_scene->focused() == "tvOption.play"; }));
        for (int i = 0; i < 5; ++i) {
            m_scene->key(QEvent::KeyRelease, Qt::Key_Return, true);
            m_scene->key(QEvent::KeyPress, Qt::Key_Return, true);
        }
        m_scene->key(QEvent::KeyRelease, Qt::Key_Return);
        // A choice that must not happen cannot be waited for, so a short pause gives a wrong one
        // time to show.
        test::settle(100);
        QVERIFY(!chosen.has_value());
        QVERIFY(m_scene->item("tvOptionsDialog"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return chosen.has_value(); }));
        QCOMPARE(*chosen, std::optional<QString>("play"));
        QObject::disconnect(poster(), SIGNAL(longPress()), this, SLOT(openFromPoster()));
        // The target is a local of this test, so the pointer must not outlive it.
        m_chosen = nullptr;
    }

    void theDialogInThreePalettes() {
        test::UiShots shots(QStringLiteral("tv-options"));
        shots.attach(m_scene->window());
        std::optional<std::optional<QString>> chosen;
        open(chosen, three(), {}, QStringLiteral("Part two of the trilogy, 2 h 28 min"));
        QVERIFY(dialogShown());
        // One open dialog is recoloured for each shot, so the shots differ in palette only.
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            shots.setLooks(v);
            shots.grab(QStringLiteral("options-") + appThemeVariantName(v));
        }
        shots.setLooks(AppThemeVariant::black);
        m_scene->press(Qt::Key_Escape);
        // The coroutine writes into a local, so the test must not return before the answer is
        // there.
        QVERIFY(test::waitFor([&] { return chosen.has_value(); }));
    }

    void theWatchedMenu() {
        // Time moves only through advance() from here on, which makes the notice's lifetime exact
        // to the millisecond below.
        ManualClockScope clock;
        AppState *state = AppState::instance();
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        // The script is captured by value as a shared pointer, so it stays alive for as long as
        // the app state keeps the factory.
        state->sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
        QVERIFY(test::await(state->init()));
        const Profile profile("tvo", "Options", "http://127.0.0.1:1", "user", "pass", ProfileKind::xtream);
        // Two results in one line: the wait must have finished, and the value it brought must be
        // empty.
        QVERIFY(!test::await(state->profiles().upsert(profile)).value());
        state->openProfile(profile);
        QVERIFY(test::waitFor([&] { return state->user() != nullptr; }));
        setTvItemWatcher([](ItemPtr item, bool watched) { return setItemWatched(std::move(item), watched); });
        UserStore *store = state->user();

        // The order is what the test is about: a series and a channel lie between the movies, and
        // one movie follows the item that is marked "up to here".
        const ItemList list{movie(1, "One"), series(50, "Show"), movie(2, "Two"), channel("news"), movie(3, "Three"),
                            movie(4, "Four")};
        std::optional<bool> answer;
        auto ask = [&](ItemPtr item) {
            // Cleared first, so the next wait cannot be satisfied by the previous item's answer.
            answer.reset();
            [](std::optional<bool> &out, QQuickItem *context, ItemPtr i, ItemList l) -> QCoro::Task<> {
                out = co_await tvItemOptions(context, i, l);
            }(answer, poster(), std::move(item), list);
        };

        // A live channel: nothing shows, the answer is false.
        ask(list[3]);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, false);
        QVERIFY(!m_scene->item("tvOptionsDialog"));

        // The options of a movie: mark it, and mark up to here.
        TvItemChoices three = tvItemChoices(*store, list[4], list);
        QCOMPARE(three.options.size(), 2);
        QCOMPARE(three.options[0].id, QString("on"));
        QCOMPARE(three.options[1].id, QString("upTo"));
        QCOMPARE(three.options[1].label, QString("Mark watched up to here"));
        ask(list[4]);
        QVERIFY(dialogShown());
        QVERIFY(m_scene->item("tvOption.upTo"));
        m_scene->press(Qt::Key_Down);
        QCOMPARE(m_scene->focused(), QString("tvOption.upTo"));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, true);
        // "Up to here" from index 4 marks the movies at 0, 2 and 4. It passes over the series at 1
        // and the channel at 3, and leaves the movie at 5, which comes after.
        for (int i : {0, 2, 4})
            QVERIFY2(store->isWatched(list[i]->key), qPrintable(list[i]->key));
        QVERIFY(!store->isWatched(list[5]->key));
        QVERIFY(!store->isSeriesWatched("series:50"));
        QVERIFY(!store->isWatched(list[3]->key));
        QVERIFY(TvNotices::instance()->shown());
        QCOMPARE(TvNotices::instance()->text(), QString("Marked as watched"));

        // A watched movie offers unwatched; the notice replaces the one before.
        QCOMPARE(tvItemChoices(*store, list[0], list).options[0].id, QString("off"));
        ask(list[0]);
        QVERIFY(dialogShown());
        QVERIFY(test::waitFor([&] { return m_scene->focused() == "tvOption.off"; }));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, true);
        QVERIFY(!store->isWatched(list[0]->key));
        QCOMPARE(TvNotices::instance()->text(), QString("Marked as unwatched"));
        // Both sides of the limit: one millisecond short the notice still shows, and the last
        // millisecond hides it.
        clock.clock.advance(TvNotices::kShortMs - 1);
        QVERIFY(TvNotices::instance()->shown());
        clock.clock.advance(1);
        QVERIFY(!TvNotices::instance()->shown());

        // A series with no watched episode: only "Mark all as watched"; its episodes cannot be
        // loaded from this source, which the notice says.
        TvItemChoices show = tvItemChoices(*store, list[1], list);
        // A movie stands before this series in the list, yet no "up to here" is offered.
        QCOMPARE(show.options.size(), 1);
        QCOMPARE(show.options[0].id, QString("on"));
        QCOMPARE(show.options[0].label, QString("Mark all as watched"));
        ask(list[1]);
        QVERIFY(dialogShown());
        QVERIFY(test::waitFor([&] { return m_scene->focused() == "tvOption.on"; }));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        // False here too, as for the channel, though a dialog was shown and an option chosen: the
        // answer tells whether marks changed.
        QCOMPARE(*answer, false);
        QCOMPARE(TvNotices::instance()->text(), QString("Couldn't load the episodes. Try again."));

        // A fully watched series: only "Mark all as unwatched".
        store->rememberSeriesEpisodes(50, {QStringLiteral("e1")});
        store->markEpisodesWatched("series:50", {{QStringLiteral("e1"), 1200}});
        QVERIFY(store->isSeriesWatched("series:50"));
        TvItemChoices done = tvItemChoices(*store, list[1], list);
        QCOMPARE(done.options.size(), 1);
        QCOMPARE(done.options[0].id, QString("off"));
        QCOMPARE(done.options[0].label, QString("Mark all as unwatched"));

        test::await(state->profiles().remove(profile.id()));
    }

    // The scene goes while the secure store session is still there.
    void cleanupTestCase() { m_scene.reset(); }

public Q_SLOTS:
    void openFromPoster() {
        if (m_chosen)
            open(*m_chosen, three());
    }

private:
    // Where the slot puts the dialog's answer; null except while the held-OK test runs.
    std::optional<std::optional<QString>> *m_chosen = nullptr;
};

QTEST_MAIN(TestTvOptions)
#include "tst_tv_options_gui.moc"
