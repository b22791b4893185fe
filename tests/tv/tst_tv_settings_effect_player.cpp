// The TV settings page's two live-TV switches seen at the TV player page that reads them: the
// page writes the settings of the app's state, the player page (over the scriptable engine)
// reads them through its standard services. "Don't Miss a Thing When Paused" decides whether a pause keeps the channel coming;
// "Ask Before Going Back to Live" whether ⏩ asks before it reconnects.
#include "state/app_state.h"
#include "support/secure_store_session.h"
#include "tv/settings/tv_settings_screen.h"
#include "tv_player_fixture.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

// Takes every live address to its relay and keeps the channel when asked to.
class KeepingRecorder : public TvNoCaptureRecorder {
public:
    int starts = 0;
    bool shifting = false;
    bool canRelay(const QString &) const override { return true; }
    bool isShifting(const TvVideo *) const override { return shifting; }
    QCoro::Task<bool> startShift(const TvVideo *) override {
        ++starts;
        shifting = true;
        co_return true;
    }
    QCoro::Task<> stopShift() override {
        shifting = false;
        co_return;
    }
};

}  // namespace

class TestTvSettingsEffectPlayer : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::SecureStoreSession m_secure{QStringLiteral("tv-settings-effect-player")};
    std::unique_ptr<TvSettingsScreenModel> m_settings;
    KeepingRecorder m_recorder;
    QList<TvConfirmAsk> m_asked;
    std::unique_ptr<Page> m_player;

    // The switch pressed on the page until it shows `on`.
    void setSwitch(const QString &key, bool on) {
        QVERIFY(m_settings->hasAction(key));
        for (int i = 0; i < 2 && m_settings->rows()->row(key)->data.value("on").toBool() != on; ++i)
            QVERIFY(test::await(m_settings->runAction(key)));
        QCOMPARE(m_settings->rows()->row(key)->data.value("on").toBool(), on);
    }
    void openPlayer() {
        m_player = std::make_unique<Page>(liveScreen(), [this](Page &p) {
            p.recorder = &m_recorder;
            p.tweak = [this](TvPlayerServices &s) {
                s.settings = TvPlayerServices::standard().settings;
                s.confirm = [this](QQuickItem *, TvConfirmAsk ask) -> QCoro::Task<bool> {
                    m_asked << ask;
                    co_return true;
                };
            };
        });
        m_player->open();
        m_player->engine()->setPlayback(true, false, 1000);
        test::spin();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(test::await(AppState::instance()->init())); }

    void init() {
        // The page over the app's own state, as TV home opens it.
        m_settings = std::make_unique<TvSettingsScreenModel>();
        m_settings->start();
        QVERIFY(m_settings->available());
        m_recorder.starts = 0;
        m_recorder.shifting = false;
        m_asked.clear();
    }
    void cleanup() {
        m_player.reset();
        m_settings.reset();
    }

    void pauseKeepsTheChannelComing_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void pauseKeepsTheChannelComing() {
        QFETCH(bool, on);
        setSwitch("tvTimeShift", on);
        openPlayer();
        QVERIFY(m_player->key(Qt::Key_MediaPause));
        test::spin();
        QVERIFY(m_player->s().livePaused);
        QVERIFY(m_player->pausedEngine());
        QCOMPARE(m_recorder.starts, on ? 1 : 0);
        QCOMPARE(m_player->s().recordNote.value_or(QString()),
                 on ? QString("Paused: the channel is being kept — ▶ goes on from here") : QString());
    }

    void backToLiveAsksFirst_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void backToLiveAsksFirst() {
        QFETCH(bool, on);
        setSwitch("tvTimeShift", false);  // nothing kept: the question is the switch's alone
        setSwitch("tvLiveCatchUpAsk", on);
        openPlayer();
        QVERIFY(m_player->key(Qt::Key_MediaPause));
        QVERIFY(m_player->key(Qt::Key_MediaPlay));
        QVERIFY(m_player->s().behindLive);
        const int opened = int(m_player->engine()->opened.size());
        QVERIFY(m_player->key(Qt::Key_AudioForward));
        test::spin();
        QCOMPARE(m_asked.size(), on ? 1 : 0);
        if (on)
            QCOMPARE(m_asked[0].title, QString("Back to Live"));
        QCOMPARE(int(m_player->engine()->opened.size()), opened + 1);  // reconnected either way (asked: yes)
        QVERIFY(!m_player->s().behindLive);
    }
};

QTEST_MAIN(TestTvSettingsEffectPlayer)
#include "tst_tv_settings_effect_player.moc"
