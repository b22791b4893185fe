// The TV settings page's two live-TV switches seen at the TV player page that reads them: the
// page writes the app state's settings, the player page (over the scriptable engine) reads the
// same store. "Don't Miss a Thing When Paused" decides whether a pause keeps the channel coming;
// "Ask Before Going Back to Live" whether ⏩ asks before it reconnects.
#include "tv/screens/tv_settings_screen.h"
#include "tv_player_fixture.h"
#include "ui/shell_app_fixture.h"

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
    std::unique_ptr<ShellApp> m_app;
    std::unique_ptr<TvSettingsScreenModel> m_settings;
    KeepingRecorder m_recorder;
    QList<TvConfirmAsk> m_asked;
    std::unique_ptr<Page> m_player;

    // The switch set on the page: pressed off, and on again when wanted.
    void setSwitch(const QString &key, bool on) {
        QVERIFY(m_settings->hasAction(key));
        QVERIFY(test::await(m_settings->runAction(key)));
        if (on)
            QVERIFY(test::await(m_settings->runAction(key)));
    }
    void openPlayer() {
        AppState *state = m_app->state.get();
        m_player = std::make_unique<Page>(liveScreen(), [this, state](Page &p) {
            p.recorder = &m_recorder;
            p.tweak = [this, state](TvPlayerServices &s) {
                s.settings = [state]() -> SettingsStore * { return &state->settings(); };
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
    void init() {
        m_app = std::make_unique<ShellApp>();
        QVERIFY(m_app->start({}));
        m_settings = std::make_unique<TvSettingsScreenModel>();
        m_settings->setState(m_app->state.get());
        m_settings->start();
        m_recorder.starts = 0;
        m_recorder.shifting = false;
        m_asked.clear();
    }
    void cleanup() {
        m_player.reset();
        m_settings.reset();
        m_app.reset();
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
