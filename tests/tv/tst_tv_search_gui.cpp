// The TV search in the real TV program under Xvfb, against the provider fixture, as a new user
// tries it: Search from the home menu, letters picked with the arrows and OK and typed on a
// keyboard, the hits grouped by section with the "Showing" line, a channel hit playing in the TV
// player with the channel hits as its zap list, a movie hit opening its page, and "No results
// found" with its button. Screenshots of the prompt, the hits, the "Showing" line and the
// no-results message.
#include "../player/media_fixture.h"
#include "core/pbkdf2.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/player/tv_player_controller.h"
#include "tv/search/tv_search.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

namespace {

Json liveStream(int id, const std::string &name, int cat) {
    return {{"num", id - 1000}, {"name", name},       {"stream_type", "live"}, {"stream_id", id},
            {"stream_icon", ""}, {"epg_channel_id", ""}, {"added", "1767225600"}, {"category_id", std::to_string(cat)},
            {"tv_archive", 0}};
}

}  // namespace

class TestTvSearchGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::TvWindowDriver> m_tv;
    QTemporaryDir m_media;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv->find(name); }
    QString focused() const { return m_tv->focused(); }
    bool focusedIs(const QString &name) const {
        return test::waitFor([&] { return focused() == name; });
    }
    void key(int k) const { m_tv->key(k); }
    // A key of a real keyboard, with its character.
    void typeKey(int k, const QString &text) const {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window(), &release);
    }
    TvSearchModel *vm() const {
        QQuickItem *page = find("tvSearchScreen");
        return page ? page->property("vm").value<TvSearchModel *>() : nullptr;
    }
    bool hitsFor(const QString &typed) const {
        return test::waitFor([&] {
            return vm() && vm()->typed() == typed && !vm()->busy() && vm()->view() == TvSearchModel::Hits;
        });
    }
    QStringList shown(const QString &name) const {
        QStringList out;
        collect(window()->contentItem(), name, out);
        return out;
    }
    static void collect(QQuickItem *item, const QString &name, QStringList &out) {
        if (!item->isVisible())
            return;
        if (item->objectName() == name)
            out << item->property("text").toString();
        for (QQuickItem *child : item->childItems())
            collect(child, name, out);
    }

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_lock = test::installTvTestLock(&m_pins);
        QVERIFY(test::makeMedia(m_media.filePath("clip.ts"), 30, {}, "160x90"));
        QFile clip(m_media.filePath("clip.ts"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(12, 10, 4);
        m_provider->setStreamBody(clip.readAll());
        // Names with Turkish letters and a long shared prefix: "GOL" finds two channels, 71
        // movies (60 shown) and two series.
        Json live = Json::array(), movies = Json::array(), series = Json::array();
        // The first channel has a logo: its hit row shows it.
        QImage logo(64, 48, QImage::Format_RGB32);
        logo.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(logo.save(&buffer, "PNG"));
        m_provider->setFile(QStringLiteral("/logo.png"), png, "image/png");
        Json gol = liveStream(1001, "Gol TV HD", 1);
        gol["stream_icon"] = (m_provider->baseUrl() + "/logo.png").toStdString();
        live.push_back(gol);
        live.push_back(liveStream(1002, "Haber Türk", 1));
        live.push_back(liveStream(1003, "Golf Kanalı", 2));
        live.push_back(liveStream(1004, "Kanal İzmir", 2));
        for (int i = 0; i < 70; ++i)
            movies.push_back({{"num", i + 1},
                              {"name", "Golden Film " + std::to_string(100 + i)},
                              {"stream_type", "movie"},
                              {"stream_id", 2000 + i},
                              {"stream_icon", ""},
                              {"rating", std::to_string(1 + i % 9) + ".0"},
                              {"added", "1767225600"},
                              {"year", "2020"},
                              {"category_id", "1"},
                              {"container_extension", "mp4"}});
        movies.push_back({{"num", 71}, {"name", "Gol Kralı (2019)"}, {"stream_type", "movie"}, {"stream_id", 2100},
                          {"stream_icon", ""}, {"rating", "9.5"}, {"added", "1767225600"}, {"category_id", "2"},
                          {"container_extension", "mkv"}});
        series.push_back({{"num", 1}, {"name", "Gölge Avcısı"}, {"series_id", 3001}, {"cover", ""}, {"rating", "8.0"},
                          {"last_modified", "1767225600"}, {"category_id", "1"}});
        series.push_back({{"num", 2}, {"name", "Gol Dizisi"}, {"series_id", 3002}, {"cover", ""}, {"rating", "6.0"},
                          {"last_modified", "1767225600"}, {"category_id", "2"}});
        m_provider->setActionJson("get_live_streams", live);
        m_provider->setActionJson("get_vod_streams", movies);
        m_provider->setActionJson("get_series", series);

        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        m_tv = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-search"));
        m_shots->attach(window());
        // The welcome consent, then the account.
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") != nullptr; }, test::kHangMs));
        QVERIFY(focusedIs("tvAnalyticsConsentAllow"));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
    }

    void withoutAnAccountTheKeyboardStillTypes() {
        // The menu's Search entry opens the page; its results side asks for an account.
        QVERIFY(m_tv->focusOn("menu.search"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSearchScreen") != nullptr; }));
        QVERIFY(focusedIs("tvSearchKey.A"));
        QVERIFY(find("tvSearchAccount"));
        QVERIFY(find("tvSearchAddAccount"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return vm()->typed() == "A"; }));
        QVERIFY(find("tvSearchAccount"));
        test::settle(400);
        m_shots->grab("no-account-black");
        // Its button opens the account form over the page; back returns to the search.
        QVERIFY(m_tv->focusOn("tvSearchAddAccount"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSetupScreen") != nullptr && nav()->depth() == 3; }));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvSearchScreen") != nullptr && nav()->depth() == 2; }));
        QCOMPARE(vm()->typed(), QString("A"));
        // Back closes the page; the text goes with it.
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvSearchScreen") == nullptr && nav()->depth() == 1; }));
    }

    void searchFromTheMenuAndPlayAChannel() {
        AppState *state = AppState::instance();
        const Profile p("s1", "Living Room", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                        ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(p));
        QVERIFY(written && !written->has_value());
        state->openProfile(p);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return focused().startsWith("menu."); }));
        QVERIFY(m_tv->focusOn("menu.search"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSearchScreen") != nullptr; }));
        // A fresh page: nothing typed, the prompt, key A focused.
        QVERIFY(focusedIs("tvSearchKey.A"));
        QCOMPARE(vm()->typed(), QString());
        QVERIFY(find("tvSearchPrompt"));
        QVERIFY(find("tvSearchHint"));
        test::settle(400);
        m_shots->grab("prompt-black");

        // G is below A; O is below G and three to the right.
        key(Qt::Key_Down);
        QVERIFY(focusedIs("tvSearchKey.G"));
        key(Qt::Key_Return);
        key(Qt::Key_Down);
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvSearchKey.O"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return vm()->typed() == "GO"; }));
        QCOMPARE(shown("tvSearchTyped"), QStringList{"GO_"});
        // A keyboard's letter types too, upper-cased; punctuation does nothing.
        typeKey(Qt::Key_L, "l");
        typeKey(Qt::Key_Period, ".");
        QVERIFY(hitsFor("GOL"));
        QStringList headers;
        for (int i = 0; i < vm()->rows()->count(); ++i)
            if (vm()->rows()->rows()[size_t(i)].kind == "header")
                headers << vm()->rows()->textAt(i);
        QCOMPARE(headers, (QStringList{"Live TV (2)", "Movies (71)", "Series (2)"}));
        QCOMPARE(shown("tvSearchSection").mid(0, 2), (QStringList{"Live TV (2)", "Movies (71)"}));
        const QString gol = "tvSearchHit." + vm()->hits()[0].hits[0]->key;
        QCOMPARE(vm()->hits()[0].hits[0]->name, QString("Gol TV"));
        QVERIFY(find(gol));
        QVERIFY(find("tvSearchHit." + vm()->hits()[0].hits[1]->key));
        // The logo shows once it loaded; the channel without one keeps its plate empty.
        QVERIFY(test::waitFor([&] {
            QQuickItem *picture = test::TvWindowDriver::findIn(find(gol), "tvSearchPicture");
            return picture && picture->property("ready").toBool() && picture->opacity() == 1.0;
        }));
        QCOMPARE(test::TvWindowDriver::findIn(find("tvSearchHit." + vm()->hits()[0].hits[1]->key), "tvSearchPicture")->opacity(), 0.0);
        // Movies in rating order: the 9.5 one first.
        QCOMPARE(vm()->hits()[1].hits[0]->name, QString::fromUtf8("Gol Kralı (2019)"));
        m_shots->grab("results-black");

        // Right reaches the hits; channel down jumps ten rows at a time to the "Showing" line.
        for (int i = 0; i < 7 && !focused().startsWith("tvSearchHit."); ++i)
            key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvSearchHit."); }), qPrintable(focused()));
        for (int i = 0; i < 7; ++i) {
            const QString before = focused();
            key(Qt::Key_ChannelDown);
            QVERIFY2(focused() != before, qPrintable(before));
            // The list scrolls the row into view before the next press, as it does for a person.
            test::settle(250);
        }
        QVERIFY(test::waitFor([&] { return !shown("tvSearchShowing").isEmpty(); }));
        QCOMPARE(shown("tvSearchShowing"), QStringList{"Showing 60 of 71. Add letters to narrow it down."});
        test::settle(300);
        m_shots->grab("showing-black");
        for (int i = 0; i < 8; ++i) {
            key(Qt::Key_ChannelUp);
            test::settle(250);
        }
        QVERIFY2(focusedIs(gol), qPrintable(focused()));

        // The channel plays with the channel hits as its zap list.
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvPlayerScreen") != nullptr; }));
        auto *player = find("tvPlayerScreen")->property("controller").value<TvPlayerController *>();
        QVERIFY(player);
        QCOMPARE(player->screen().channel->name, QString("Gol TV"));
        QStringList zap;
        for (const ChannelPtr &c : player->screen().channels)
            zap << c->name;
        QCOMPARE(zap, (QStringList{"Gol TV", QString::fromUtf8("Golf Kanalı")}));
        QVERIFY(test::waitFor([&] { return player->title() == "Gol TV" && !player->failed(); }));
        test::settle(1500);
        m_shots->grab("playing-black");
        key(Qt::Key_Escape);
        test::settle(1200);
        if (find("tvPlayerScreen"))
            key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvSearchScreen") != nullptr && find("tvPlayerScreen") == nullptr; }));
        QVERIFY(focusedIs(gol));
    }

    void aMovieHitOpensItsPage() {
        QVERIFY(m_tv->focusOn("tvSearchHit." + vm()->hits()[1].hits[0]->key));
        const int depth = nav()->depth();
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return nav()->depth() == depth + 1 && find("tvSearchScreen") == nullptr; }));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == depth && find("tvSearchScreen") != nullptr; }));
        QVERIFY(focusedIs("tvSearchHit." + vm()->hits()[1].hits[0]->key));
    }

    void noResultsAndItsButton() {
        typeKey(Qt::Key_Q, "q");
        typeKey(Qt::Key_Q, "q");
        QVERIFY(test::waitFor([&] { return find("tvSearchNoResults") != nullptr; }));
        QCOMPARE(vm()->typed(), QString("GOLQQ"));
        test::settle(300);
        m_shots->grab("no-results-black");
        QVERIFY(m_tv->focusOn("tvSearchDeleteLast"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return vm()->typed() == "GOLQ"; }));
        // Backspace of a keyboard, then the on-screen Clear.
        typeKey(Qt::Key_Backspace, "\b");
        QVERIFY(hitsFor("GOL"));
        QVERIFY(m_tv->focusOn("tvSearchKey.Clear"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return vm()->typed().isEmpty() && find("tvSearchPrompt") != nullptr; }));
        // Spaces only: the box shows them with the cursor, the results side keeps the prompt.
        QVERIFY(m_tv->focusOn("tvSearchKey.Space"));
        key(Qt::Key_Return);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return vm()->typed() == "  "; }));
        QCOMPARE(shown("tvSearchTyped"), QStringList{"  _"});
        test::settle(300);
        QVERIFY(find("tvSearchPrompt"));
        QVERIFY(!find("tvSearchNoResults"));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr && nav()->depth() == 1; }));
    }

    void cleanupTestCase() {
        test::TvWindowDriver::removeSavedProfiles();
        m_shots.reset();
        AdultLock::setInstance(nullptr);
        m_app.reset();
    }
};

QTEST_MAIN(TestTvSearchGui)
#include "tst_tv_search_gui.moc"
