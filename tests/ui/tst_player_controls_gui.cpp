// The player's chrome drawn in a real window from the real layout table over a stand-in
// screen: a live channel, a movie with its seek bar and badges, the last episode in Turkish,
// a narrow window; the seek preview box; the touch lock's badge. Screenshots for looking at.
#include "ui/player/player_controls_layout.h"
#include "ui_shots.h"

#include <QQmlProperty>
#include <QtTest>

using namespace vexo;

namespace {

// A stand-in for PlayerScreenModel with what the chrome reads.
const char *kChrome =
    "import QtQuick\n"
    "import Vexo\n"
    "Item {\n"
    "    id: root\n"
    "    property var layout: ({})\n"
    "    property string titleText: \"\"\n"
    "    property string quality: \"\"\n"
    "    property string nowNext: \"\"\n"
    "    property var badges: []\n"
    "    property bool isPlaying: true\n"
    "    property real durationMs: 0\n"
    "    property real positionMs: 0\n"
    "    property var taps: []\n"
    "    Rectangle {\n"
    "        anchors.fill: parent\n"
    "        gradient: Gradient {\n"
    "            GradientStop { position: 0; color: \"#3b6e8f\" }\n"
    "            GradientStop { position: 0.6; color: \"#c9a96e\" }\n"
    "            GradientStop { position: 1; color: \"#4a3b2a\" }\n"
    "        }\n"
    "    }\n"
    "    PlayerControls {\n"
    "        objectName: \"chrome\"\n"
    "        anchors.fill: parent\n"
    "        model: QtObject {\n"
    "            property var controls: root.layout\n"
    "            property string title: root.titleText\n"
    "            property string qualityText: root.quality\n"
    "            property string nowNextText: root.nowNext\n"
    "            property var statusBadges: root.badges\n"
    "            property real volume: 70\n"
    "            property bool playing: root.isPlaying\n"
    "            property int aspect: 0\n"
    "            property QtObject seeking: QtObject {\n"
    "                property real duration: root.durationMs\n"
    "                property real displayMs: root.positionMs\n"
    "            }\n"
    "            function control(id) { root.taps = root.taps.concat([id]) }\n"
    "            function setOverBar(over) {}\n"
    "            function openOptions() { root.taps = root.taps.concat([\"options\"]) }\n"
    "            function toggleMute() {}\n"
    "            function setVolume(v) {}\n"
    "        }\n"
    "    }\n"
    "}\n";

// The speed badge comes before the sleep badge, and with both flags false the list is empty. The
// icon values speed and bedtime are also the endings of the item names the movie test looks up,
// playerBadge_speed and playerBadge_bedtime.
QVariantList badgesFor(bool speed, bool sleep) {
    QVariantList out;
    if (speed)
        out << QVariantMap{{"icon", "speed"}, {"text", QString::fromUtf8("1.5×")}, {"label", QString::fromUtf8("Speed 1.5×")}};
    if (sleep)
        out << QVariantMap{{"icon", "bedtime"}, {"text", "29:58"}, {"label", "Stops in 29:58"}};
    return out;
}

// Depth first, the item itself before its children, so the first match in that order wins. A null
// root gives null, which lets a failed page load pass through. Hidden items are found too, so
// finding one says nothing about it being on screen; callers check isVisible for that.
QQuickItem *findItem(QQuickItem *root, const QString &name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

}  // namespace

// The tests share one UiShots, but each loads a page of its own, so no taps or properties carry
// over from one to the next.
class TestPlayerControlsGui : public QObject {
    Q_OBJECT
    std::unique_ptr<test::UiShots> m_shots;

    // Turns a state into the layout map and loads the chrome with it. The keys in more must be
    // property names of the root item in kChrome. The page can be null when loading fails, so
    // callers check it before they use it.
    QQuickItem *show(const PlayerControlsState &s, QSize size, const QVariantMap &more) {
        QVariantMap props = more;
        // Inserted after the copy, so the computed layout replaces any layout entry in more.
        props.insert("layout", playerControlsLayout(s).toMap());
        QQuickItem *page = m_shots->load(QString::fromUtf8(kChrome), size, props);
        m_shots->settle();
        return page;
    }

private Q_SLOTS:
    void initTestCase() { m_shots = std::make_unique<test::UiShots>("player-controls"); }
    void cleanupTestCase() { m_shots.reset(); }

    void liveChannel() {
        PlayerControlsState s;
        s.live = true;
        s.hasPlayer = true;
        s.playing = true;
        s.channels = 5;
        s.variants = 2;
        QQuickItem *page = show(s, QSize(1280, 720), {{"titleText", "Sport Two HD"}, {"quality", "FHD"},
                                                      {"nowNext", QString::fromUtf8("Now: Match  •  Next: News")}});
        QVERIFY(page);
        // What is on now and next: one line under the title, where the title starts.
        QQuickItem *title = findItem(page, "playerTitle");
        QQuickItem *nowNext = findItem(page, "playerNowNext");
        QVERIFY(title && nowNext && nowNext->isVisible());
        QCOMPARE(nowNext->property("text").toString(), QString::fromUtf8("Now: Match  •  Next: News"));
        // Scene coordinates make the two positions comparable even when the items have different
        // parents.
        const QPointF t = title->mapToScene({0, 0}), n = nowNext->mapToScene({0, 0});
        QCOMPARE(n.x(), t.x());
        // One pixel of slack for rounding: under a title at y 20 that is 24 high, the line may
        // start at 43 or lower.
        QVERIFY(n.y() >= t.y() + title->height() - 1);
        // The lower edge has to stay above y 65, one pixel of slack included.
        QVERIFY(n.y() + nowNext->height() < 12 + 52 + 1);  // inside the top bar
        QVERIFY(findItem(page, "playerQuality"));
        QVERIFY(findItem(page, "playerPreviousChannel"));
        QVERIFY(findItem(page, "playerVolumeControl")->isVisible());
        // For a live channel the bar is still in the tree and only hidden, so the check is on
        // visibility and not on absence.
        QVERIFY(!findItem(page, "playerSeekBar")->isVisible());
        QVERIFY(!m_shots->grab("live").isEmpty());
    }

    void movieWithSeekBar() {
        PlayerControlsState s;
        s.onDemand = true;
        s.hasPlayer = true;
        s.playing = false;
        QQuickItem *page = show(s, QSize(1280, 720),
                                {{"titleText", "The Long Film"}, {"badges", badgesFor(true, true)},
                                 {"durationMs", 5400000.0}, {"positionMs", 1234000.0}, {"isPlaying", false}});
        QVERIFY(page);
        QQuickItem *bar = findItem(page, "playerSeekBar");
        QVERIFY(bar && bar->isVisible());
        // 1234000 ms is 1234 s, which is 20 minutes and 34 seconds; under an hour no hour part is
        // shown.
        QCOMPARE(findItem(page, "playerPosition")->property("text").toString(), QString("20:34"));
        // 5400000 ms is 5400 s, exactly an hour and a half, so the hour part appears.
        QCOMPARE(findItem(page, "playerDuration")->property("text").toString(), QString("1:30:00"));
        QVERIFY(findItem(page, "playerBadge_speed") && findItem(page, "playerBadge_bedtime"));
        QVERIFY(!m_shots->grab("movie").isEmpty());

        // A tap on a round button goes back by its id.
        QQuickItem *skip = findItem(page, "playerSkipForward");
        QVERIFY(skip);
        // Emits the button's signal directly, without a mouse event, so the position and size of
        // the button play no part. The chrome's handler then has to call control on the model,
        // which appends the id to taps.
        QMetaObject::invokeMethod(skip, "clicked");
        // The whole list is compared, so a second call or another id would fail as well.
        QCOMPARE(page->property("taps").toStringList(), QStringList{"skipForward"});
    }

    void lastEpisodeTurkish() {
        PlayerControlsState s;
        s.onDemand = true;
        s.hasPlayer = true;
        s.episodeSpot = true;
        s.lastEpisode = true;
        s.turkish = true;
        s.skipSeconds = 10;
        QQuickItem *page = show(s, QSize(1280, 720),
                                {{"titleText", QString::fromUtf8("Dizi · S2 B5")}, {"durationMs", 0.0}});
        QVERIFY(page);
        QQuickItem *next = findItem(page, "playerNextEpisode");
        QVERIFY(next);
        // The button stays in the row and is only dimmed, so the layout keeps its place.
        QCOMPARE(next->opacity(), 0.35);
        // Emitting the signal by hand gets past a disabled item. That taps stays empty afterwards
        // therefore shows that the handling behind the signal drops the tap, not just that the
        // button refuses the mouse.
        QMetaObject::invokeMethod(next, "clicked");
        QVERIFY(page->property("taps").toStringList().isEmpty());  // the last episode: nothing
        QVERIFY(!findItem(page, "playerSeekSlider")->isEnabled());  // no duration: disabled at 0
        // A zero duration still gives a text, with two digits for the minutes and no hour part.
        QCOMPARE(findItem(page, "playerDuration")->property("text").toString(), QString("00:00"));
        QVERIFY(!m_shots->grab("episode-last-tr").isEmpty());
    }

    void narrowWindow() {
        PlayerControlsState s;
        s.onDemand = true;
        s.hasPlayer = true;
        // The layout table learns the width from the state, not from the window, so this has to
        // match the 520 in the window size below.
        s.width = 520;
        QQuickItem *page = show(s, QSize(520, 700), {{"titleText", "A Title Long Enough To Need Cutting Off"},
                                                     {"durationMs", 600000.0}, {"positionMs", 60000.0}});
        QVERIFY(page);
        // Here the aspect button must be missing from the tree altogether, unlike the live
        // channel's seek bar, which is there but hidden.
        QVERIFY(!findItem(page, "playerAspect"));
        QVERIFY(!m_shots->grab("narrow").isEmpty());
    }

    void previewAndLock() {
        QQuickItem *page = m_shots->load(
            "import QtQuick\nimport Vexo\nRectangle { color: '#35506b'\n"
            " SeekPreview { x: 40; y: 40; position: 754000; total: 5400000; size: 1 }\n"
            " SeekPreview { x: 240; y: 40; position: 5000; total: 0; size: 2 }\n"
            " PlayerLockLayer { anchors.fill: parent; topInset: 18; rightInset: 56 }\n}",
            QSize(700, 300));
        QVERIFY(page);
        m_shots->settle();
        QVERIFY(findItem(page, "playerUnlockBadge"));
        // The two previews are checked by no assertion, so a change in how they look shows only in
        // this picture.
        QVERIFY(!m_shots->grab("preview-and-lock").isEmpty());
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TestPlayerControlsGui)
#include "tst_player_controls_gui.moc"
