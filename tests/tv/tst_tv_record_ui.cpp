// The TV record controls over a scripted recorder on the manual clock: where ⏺ records (this TV
// after its question with the estimate, one disk at once, a choice among several with the focus
// on the last one), the low-space refusals, the "More Info" loop, stopping with the place, clips
// while rolling, rolling recording on with its length and its refusals, a screen that closes
// meanwhile, the short duration texts, and the badge with its one-second timer.
#include "core/clock.h"
#include "core/text_helpers.h"
#include "data/stores/settings_store.h"
#include "features/recording/tv_player_recorder.h"
#include "l10n/ui_language.h"
#include "platform/secure_store.h"
#include "player/tv_video.h"
#include "support/test_support.h"
#include "tv/downloads/tv_recording_notices.h"
#include "tv/player/tv_record_badge.h"
#include "tv/player/tv_record_ui.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

// The sizes are binary units, and the expected texts follow them: 1 << 30 bytes read as "1.0 GB".
// kGiB is widened to 64 bits before the shift so that products such as 30 * kGiB don't overflow an
// int.
constexpr qint64 kMiB = 1 << 20;
constexpr qint64 kGiB = qint64(1) << 30;
// The expected notes below are built from this copy of the English advice. placesAndLabels
// compares it with tvDiskAdvice(false), so a change of wording has to be made in both places.
const QString kAdvice = QStringLiteral(
    "A USB disk plugged into the TV or a network disk in Home Network works better; otherwise the TV fills up and "
    "can't record.");

// The recorder as the controls see it, scripted by the test; every call is written down.
class FakeRecorder : public TvNoCaptureRecorder, public TvRecordPort {
public:
    // Offered in this order by loadTargets(); the tests put this TV last, as the flow's list is
    // expected to show it.
    QList<TvRecordTarget> targets;
    // A key that was never set reads as nullopt, the same as free space that cannot be read, so a
    // test that leaves this empty never meets the low-space refusal.
    QHash<QString, std::optional<qint64>> free;  // by target id; "work" for the work place
    // The name of the disk that holds the work place; nullopt makes the notes say "the TV" and add
    // the disk advice.
    std::optional<QString> workName;
    // These pointers only mark which video is in which state and are compared by address, never
    // owned or followed. Setting one directly emits nothing, so a test with a badge has to call
    // notifyChange() afterwards.
    const TvVideo *buffering = nullptr;
    const TvVideo *shifting = nullptr;
    const TvVideo *replaying = nullptr;
    const TvVideo *recVideo = nullptr;
    // Holds a value while a recording runs. recVideo goes with it: tests that script a running
    // recording set both, since recordingVideo() answers null without this one.
    std::optional<TvRecording> rec;
    int bufferLength = 0;
    std::optional<qint64> shiftMs, replayMs;
    bool saving = false;
    std::optional<QString> noSpace;
    // What saveClip() will answer. Its seconds are scripted apart from bufferLength, so a note's
    // number shows which of the two it was taken from.
    TvClipAnswer clip;
    // The port's actions in the order they were called, with their arguments. Plain queries such
    // as roomFor() and lowSpace() are not written down, so an empty list means that no action was
    // tried, not that nothing was asked.
    QStringList calls;

    // The name is left empty on purpose: the label "This TV" or "Bu TV" comes from tvTargetLabel()
    // in the language of the moment.
    static TvRecordTarget tv() { return {"tv", "", false, QString("/data")}; }
    // The id gets the "usb:" prefix here, so free["usb:a"] and an answer of "usb:a" belong to
    // disk("a", ...).
    static TvRecordTarget disk(const QString &id, const QString &name) { return {"usb:" + id, name, false, "/mnt/" + id}; }
    // A server has no directory of its own. That is what sends roomFor() and lowSpace() to the
    // work place instead of the target's id.
    static TvRecordTarget server(const QString &id, const QString &name, bool outside = false) {
        return {id, name, outside, std::nullopt};
    }

    // The player's view.
    const TvVideo *recordingVideo() const override { return rec ? recVideo : nullptr; }
    // Covers both a recording and rolling recording, while the next methods tell the two apart.
    // The null check comes first, as recVideo and buffering are null while idle and would
    // otherwise match a null video.
    bool isCapturing(const TvVideo *v) const override { return v && (v == recVideo || v == buffering); }
    bool isBuffering(const TvVideo *v) const override { return v && v == buffering; }
    bool isShifting(const TvVideo *v) const override { return v && v == shifting; }
    bool isReplaying(const TvVideo *v) const override { return v && v == replaying; }
    // Answers only for the buffered video, so a bufferLength left over from an earlier rolling
    // recording is not reported after stopBuffer().
    std::optional<int> bufferSeconds(const TvVideo *v) const override {
        return isBuffering(v) ? std::optional<int>(bufferLength) : std::nullopt;
    }
    std::optional<qint64> shiftBehind(const TvVideo *v) const override { return isShifting(v) ? shiftMs : std::nullopt; }
    std::optional<qint64> replayBehind(const TvVideo *v) const override {
        return isReplaying(v) ? replayMs : std::nullopt;
    }

    // The controls' port.
    TvPlayerRecorder *watch() override { return this; }
    std::optional<TvRecording> running() const override { return rec; }
    bool clipSaving() const override { return saving; }
    std::optional<QString> noSpacePlace() const override { return noSpace; }
    QCoro::Task<QList<TvRecordTarget>> loadTargets() override {
        calls << "loadTargets";
        QList<TvRecordTarget> copy = targets;  // a returned member would be moved from
        co_return copy;
    }
    // A target with a directory is measured where it stands. For a server the data is written to
    // the work place first, so that place and its disk name are given instead.
    TvRecorder::Room roomFor(const TvRecordTarget &t) const override {
        if (t.dir)
            return {free.value(t.id), t.diskName()};
        return {free.value("work"), workName};
    }
    // Without a target the work place is judged, which lets rolling recording be refused before
    // any target was chosen.
    std::optional<TvRecorder::Room> lowSpace(const std::optional<TvRecordTarget> &t) const override {
        const TvRecorder::Room room = t && t->dir ? roomFor(*t) : TvRecorder::Room{free.value("work"), workName};
        // Free space equal to the sum passes and one byte less is refused; the rows of
        // lowSpaceRefuses pin it between 147 MiB (refused) and 148 MiB (accepted). Unreadable
        // space skips the test altogether.
        if (room.free && *room.free < TvRecorder::kReserveBytes + TvRecorder::kShiftExtraBytes)
            return room;
        return std::nullopt;
    }
    QCoro::Task<QString> start(const TvVideo *video, QString channel, std::optional<QString> key, TvRecordTarget t,
                               QString url) override {
        // A missing key is written as "-", so the parts of the line keep their places.
        calls << "start " + t.id + " " + channel + " " + key.value_or("-") + " " + url;
        TvRecording r;
        r.id = "1";
        r.channel = channel;
        r.target = t.id;
        r.targetName = t.name;
        // Taken from the replaceable clock, so under ManualClockScope the badge starts at exactly
        // 00:00.
        r.started = Clock::now();
        rec = r;
        recVideo = video;
        // A recording takes over from rolling recording, so the two states never hold at once. All
        // fields are set before notifyChange(), because listeners read them back during the
        // signal.
        buffering = nullptr;
        notifyChange();
        co_return "http://127.0.0.1/relay/1";
    }
    // Forgets the recording with its target and name, so a caller that wants to name the place has
    // to read it before stopping.
    QCoro::Task<> stop() override {
        calls << "stop";
        rec.reset();
        recVideo = nullptr;
        notifyChange();
        co_return;
    }
    QCoro::Task<QString> startBuffer(const TvVideo *video, QString, std::optional<QString>, int seconds,
                                     TvRecordTarget t, QString) override {
        // Written down before the refusal below, so a refused attempt still shows in calls;
        // rollingRefused relies on that.
        calls << "startBuffer " + QString::number(seconds) + " " + t.id;
        if (rec)
            throw TvRecorderStateException("a recording runs");
        buffering = video;
        bufferLength = seconds;
        notifyChange();
        co_return "http://127.0.0.1/relay/2";
    }
    QCoro::Task<> stopBuffer() override {
        calls << "stopBuffer";
        buffering = nullptr;
        notifyChange();
        co_return;
    }
    // Leaves buffering untouched and doesn't set saving; the test scripts both, which lets
    // clipsWhileRolling see whether the flow itself stopped anything.
    QCoro::Task<TvClipAnswer> saveClip() override {
        calls << "saveClip";
        co_return clip;
    }
    // Stands for the recorder's own report after a test has changed fields by hand. Badges refresh
    // on this signal, not on the fields.
    void notifyChange() { Q_EMIT changed(); }
};

// One dialog the flow asked.
struct Asked {
    // Kept just as the flow passed them to the options route, so a test can check order, focus and
    // note after the flow has ended.
    QString title;
    QList<TvOption> options;
    std::optional<QString> focus;
    std::optional<QString> note;
    QStringList ids() const {
        QStringList out;
        for (const TvOption &o : options)
            out << o.id;
        return out;
    }
    QStringList labels() const {
        QStringList out;
        for (const TvOption &o : options)
            out << o.label;
        return out;
    }
};

// The routes of a page: the scripted recorder, a settings store, dialogs answered from lists.
struct Rig {
    // A fresh directory for each Rig means settings start at their defaults: no stored target and
    // a rolling length of 120 s. It is declared before settings so that it is removed after the
    // store is destroyed.
    QTemporaryDir dir;
    FakeRecorder rec;
    std::unique_ptr<SettingsStore> settings;
    // False hides the store from the flow only. The test can still read settings directly to see
    // that nothing was written.
    bool withSettings = true;
    // What the mounted route reports. Tests turn it false in the middle of a dialog to play a page
    // that closes during a wait.
    bool open = true;
    QList<std::optional<QString>> answers;  // the choice dialogs', in turn
    // True stands for "Open Home Media" and false for "Close"; an empty list closes.
    QList<bool> infoAnswers;
    QList<Asked> asked;
    int infos = 0;
    int homeMedia = 0;
    // Runs after each choice dialog has answered (the page may close then).
    std::function<void(const Asked &)> afterAsk;
    // Only its address matters to the fake. The flow compares it with the recorder's videos to
    // tell its own recording from another one's.
    MediaKitVideo video;

    Rig() { settings = std::make_unique<SettingsStore>(dir.filePath("settings.json"), SecureStore(nullptr)); }

    // The lambdas hold this Rig by pointer, so it must outlive the routes and every flow started
    // with them.
    TvRecordRoutes routes() {
        TvRecordRoutes r;
        r.recorder = &rec;
        r.settings = [this] { return withSettings ? settings.get() : nullptr; };
        r.mounted = [this] { return open; };
        r.options = [this](QString title, QList<TvOption> options, std::optional<QString> focus,
                           std::optional<QString> note) -> QCoro::Task<std::optional<QString>> {
            asked << Asked{title, options, focus, note};
            // Once the list is used up each further dialog answers nullopt, as Back does. An
            // unexpected extra question therefore ends the flow instead of hanging the test.
            const std::optional<QString> a = answers.isEmpty() ? std::nullopt : answers.takeFirst();
            // Runs after the dialog was logged and its answer taken but before the flow resumes,
            // so the flow finds the page already closed when it gets the answer.
            if (afterAsk)
                afterAsk(asked.last());
            co_return a;
        };
        r.infoDialog = [this]() -> QCoro::Task<bool> {
            ++infos;
            co_return infoAnswers.isEmpty() ? false : infoAnswers.takeFirst();
        };
        r.homeMedia = [this]() -> QCoro::Task<> {
            ++homeMedia;
            co_return;
        };
        return r;
    }
    TvRecordAnswer record() {
        return *await(tvToggleRecordWith(routes(), &video, "News 24", "live:news", "http://up/news.ts"));
    }
    TvRecordAnswer rolling() {
        return *await(tvStartBufferWith(routes(), &video, "News 24", "live:news", "http://up/news.ts"));
    }
    // The pattern also matches "startBuffer", so an empty result means that neither a recording
    // nor rolling recording was tried.
    QStringList starts() const { return rec.calls.filter(QRegularExpression("^start")); }
};

}  // namespace

// QtTest carries the data columns through QVariant, which needs these types declared. The macro
// specializes a Qt template and so has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(QList<std::optional<QString>>)

class TestTvRecordUi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before every test function and every data row. Language is a shared
    // singleton and several tests end in Turkish, so without the reset the English texts after
    // them would fail.
    void init() { UiLanguage::instance()->setLocale(QLocale("en_US")); }

    // No disk and no server: the question with the estimate; "Record to TV" records there and
    // nothing is stored.
    void thisTvAloneAsksWithTheEstimate_data() {
        QTest::addColumn<std::optional<qint64>>("free");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("started");
        // 1 478 s make 24 whole minutes and 38 s; the rest is dropped, not rounded up.
        QTest::newRow("1 GiB") << std::optional<qint64>(kGiB)
                               << "This TV has 1.0 GB free: about 24 min of an HD channel.\n\n" + kAdvice
                               << "Recording to This TV (1.0 GB free)";
        // 80 s is below the 90 s at which the short texts turn to minutes. 150 MiB is still above
        // the low-space floor, so choosing the TV does start.
        QTest::newRow("less than the reserve") << std::optional<qint64>(150 * kMiB)
                                               << "This TV has 150 MB free: about 80 s of an HD channel.\n\n" + kAdvice
                                               << "Recording to This TV (150 MB free)";
        // With nothing to estimate from, the question shows the advice alone and the note at the
        // start loses its bracketed part.
        QTest::newRow("unreadable") << std::optional<qint64>() << kAdvice << "Recording to This TV";
    }
    void thisTvAloneAsksWithTheEstimate() {
        QFETCH(std::optional<qint64>, free);
        QFETCH(QString, note);
        QFETCH(QString, started);
        Rig rig;
        rig.rec.targets = {FakeRecorder::tv()};
        // An empty optional stored here gives the same answer as no entry, so the unreadable row
        // needs no branch of its own.
        rig.rec.free["tv"] = free;
        rig.answers = {QString("tv")};
        const TvRecordAnswer a = rig.record();
        QCOMPARE(rig.asked.size(), 1);
        QCOMPARE(rig.asked[0].title, QString("Recording to This TV"));
        QCOMPARE(rig.asked[0].ids(), QStringList({"tv", "info"}));
        QCOMPARE(rig.asked[0].labels(), QStringList({"Record to TV", "More Info"}));
        QCOMPARE(rig.asked[0].focus, std::optional<QString>("tv"));
        QCOMPARE(rig.asked[0].note, std::optional<QString>(note));
        QCOMPARE(rig.starts(), QStringList{"start tv News 24 live:news http://up/news.ts"});
        QCOMPARE(a.note, std::optional<QString>(started));
        QCOMPARE(a.openUrl, std::optional<QString>("http://127.0.0.1/relay/1"));
        // Being the only place offered is no preference: a disk plugged in later is not competing
        // with a stored "tv".
        QVERIFY(!rig.settings->tvRecordTarget());
    }

    // 1 GiB less the reserve is 1 478 s of an HD channel.
    void theEstimate() {
        // The subtraction comes first, so the reserve is never promised as recording time, and the
        // integer division drops the last part of a second.
        QCOMPARE((kGiB - TvRecorder::kReserveBytes) / kTvHdBytesPerSecond, qint64(1478));
        // The first argument picks Turkish. Only the start is compared, since the Turkish advice
        // follows the blank line.
        QVERIFY(tvRecordToTvNote(true, kGiB).startsWith("Bu TV'de 1.0 GB boş; HD bir kanaldan yaklaşık 24 dk kayıt sığar.\n\n"));
        QCOMPARE(tvRecordToTvNote(false, std::nullopt), kAdvice);
    }

    // "More Info", then "Close": the question comes again; "Open Home Media" and back from there
    // starts nothing; Back on the question starts nothing.
    void moreInfoComesBackToTheQuestion() {
        Rig rig;
        rig.rec.targets = {FakeRecorder::tv()};
        // One answer for each time the question is shown: the first opens the information, the
        // second records.
        rig.answers = {QString("info"), QString("tv")};
        rig.infoAnswers = {false};
        QCOMPARE(rig.record().openUrl, std::optional<QString>("http://127.0.0.1/relay/1"));
        QCOMPARE(rig.asked.size(), 2);
        QCOMPARE(rig.asked[1].title, QString("Recording to This TV"));
        QCOMPARE(rig.infos, 1);
        QCOMPARE(rig.homeMedia, 0);

        Rig home;
        home.rec.targets = {FakeRecorder::tv()};
        home.answers = {QString("info")};
        home.infoAnswers = {true};
        // Going to Home Media ends the flow, so one question is all that is asked. An answer with
        // neither note nor address tells the page to show and open nothing.
        const TvRecordAnswer a = home.record();
        QVERIFY(!a.note && !a.openUrl);
        QCOMPARE(home.homeMedia, 1);
        QCOMPARE(home.asked.size(), 1);
        QVERIFY(home.starts().isEmpty());

        Rig back;
        back.rec.targets = {FakeRecorder::tv()};
        // An explicit nullopt is the Back key on the question.
        back.answers = {std::nullopt};
        const TvRecordAnswer b = back.record();
        QVERIFY(!b.note && !b.openUrl);
        QVERIFY(back.starts().isEmpty());
    }

    // The information dialog alone: true only after Home Media was opened and closed.
    void storageInfo() {
        Rig rig;
        rig.infoAnswers = {false, true};
        // Each call takes one entry of infoAnswers: this one gets false and the next gets true.
        QCOMPARE(*await(showTvStorageInfoWith(rig.routes())), false);
        QCOMPARE(rig.homeMedia, 0);
        QCOMPARE(*await(showTvStorageInfoWith(rig.routes())), true);
        QCOMPARE(rig.homeMedia, 1);
        // Closed meanwhile: Home Media does not open.
        rig.infoAnswers = {true};
        // Only the dialog is replaced, so the flow still reads rig.open through the mounted route
        // and counts through the homeMedia route.
        TvRecordRoutes r = rig.routes();
        // Closes the page and then answers true, so only a look at mounted after the wait can keep
        // Home Media shut.
        r.infoDialog = [&]() -> QCoro::Task<bool> {
            rig.open = false;
            co_return true;
        };
        QCOMPARE(*await(showTvStorageInfoWith(r)), false);
        // Still the 1 from the call before; a second opening would make it 2.
        QCOMPARE(rig.homeMedia, 1);
    }

    // One disk or one server beside this TV: taken at once and stored; this TV is never offered.
    void oneOtherTargetIsTakenAtOnce_data() {
        QTest::addColumn<bool>("isDisk");
        QTest::addColumn<QString>("note");
        QTest::newRow("disk") << true << "Recording to Stick (30.0 GB free)";
        // No free part here although the test gives the work place 30 GiB: that room belongs to
        // the way there, not to the server.
        QTest::newRow("server") << false << "Recording to NAS";
    }
    void oneOtherTargetIsTakenAtOnce() {
        QFETCH(bool, isDisk);
        QFETCH(QString, note);
        Rig rig;
        const TvRecordTarget other = isDisk ? FakeRecorder::disk("a", "Stick") : FakeRecorder::server("nas", "NAS");
        rig.rec.targets = {other, FakeRecorder::tv()};
        // For a server this entry is not read, because it has no directory; the "work" entry below
        // is the one that counts. Setting both lets one body serve both rows.
        rig.rec.free[other.id] = 30 * kGiB;
        rig.rec.free["work"] = 30 * kGiB;
        const TvRecordAnswer a = rig.record();
        QVERIFY(rig.asked.isEmpty());
        QCOMPARE(rig.starts(), QStringList{"start " + other.id + " News 24 live:news http://up/news.ts"});
        QCOMPARE(a.note, std::optional<QString>(note));
        // Stored even though no question was asked, unlike the case where this TV is the only
        // place.
        QCOMPARE(rig.settings->tvRecordTarget(), std::optional<QString>(other.id));
    }

    // Several: every target with its free space, this TV last; the focus on the stored target
    // while it is offered, else the first; the choice is stored.
    void severalTargetsAreOffered_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("focus");
        QTest::newRow("nothing stored") << std::optional<QString>() << "usb:a";
        QTest::newRow("the second disk") << std::optional<QString>("usb:b") << "usb:b";
        QTest::newRow("this TV") << std::optional<QString>("tv") << "tv";
        // A stored id that is no longer offered cannot take the focus, so it falls to the first
        // entry, the same as with nothing stored.
        QTest::newRow("a disk that is gone") << std::optional<QString>("usb:gone") << "usb:a";
    }
    void severalTargetsAreOffered() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, focus);
        Rig rig;
        rig.rec.targets = {FakeRecorder::disk("a", "Stick"), FakeRecorder::disk("b", "Samsung T7"),
                           FakeRecorder::server("nas", "NAS"), FakeRecorder::server("far", "Office", true),
                           FakeRecorder::tv()};
        rig.rec.free["usb:a"] = 30 * kGiB;
        rig.rec.free["usb:b"] = std::nullopt;  // unreadable: no free part
        rig.rec.free["tv"] = 2 * kGiB;
        rig.settings->setTvRecordTarget(stored);
        // The same choice in every row, so the rows with another stored target also show that the
        // choice replaces it.
        rig.answers = {QString("usb:b")};
        const TvRecordAnswer a = rig.record();
        QCOMPARE(rig.asked.size(), 1);
        const Asked &list = rig.asked[0];
        QCOMPARE(list.title, QString("Record to"));
        QCOMPARE(list.ids(), QStringList({"usb:a", "usb:b", "nas", "far", "tv"}));
        // A target without a readable size shows its bare name. This TV's target carries an empty
        // name, so its label comes from the language texts.
        QCOMPARE(list.labels(), QStringList({"Stick · 30.0 GB free", "Samsung T7", "NAS", "Office", "This TV · 2.0 GB free"}));
        QStringList icons;
        for (const TvOption &o : list.options)
            icons << o.icon;
        // Disks share one icon, while a server in the home and one outside it differ; the outside
        // flag of server() makes that difference.
        QCOMPARE(icons, QStringList({"\u2301", "\u2301", "\u21C4", "\u2641", "\u25AD"}));
        QCOMPARE(list.focus, std::optional<QString>(focus));
        QVERIFY(!list.note);
        QCOMPARE(rig.starts(), QStringList{"start usb:b News 24 live:news http://up/news.ts"});
        QCOMPARE(a.note, std::optional<QString>("Recording to Samsung T7"));
        QCOMPARE(rig.settings->tvRecordTarget(), std::optional<QString>("usb:b"));

        Rig cancel;
        // Only the targets are carried over. Free space stays unset in this Rig, so no refusal can
        // be mistaken for the cancel.
        cancel.rec.targets = rig.rec.targets;
        cancel.settings->setTvRecordTarget(stored);
        cancel.answers = {std::nullopt};
        const TvRecordAnswer none = cancel.record();
        QVERIFY(!none.note && !none.openUrl && cancel.starts().isEmpty());
        // Backing out keeps what was stored before, even the id of a disk that is gone, so that
        // disk can have the focus again once it is back.
        QCOMPARE(cancel.settings->tvRecordTarget(), stored);
    }

    // Too little room where it would write: nothing starts; the place and the free space, and on
    // this TV the advice. Free space that cannot be read never counts as low.
    void lowSpaceRefuses_data() {
        QTest::addColumn<bool>("toDisk");
        QTest::addColumn<std::optional<qint64>>("free");
        QTest::addColumn<QString>("note");
        QTest::newRow("disk") << true << std::optional<qint64>(100 * kMiB)
                              << "Very little space left on Stick (100 MB free): the recording couldn't start.";
        // 147 MiB is 1 MiB under the floor. On the TV the refusal carries the advice, while the
        // disk row ends after its sentence.
        QTest::newRow("this TV") << false << std::optional<qint64>(147 * kMiB)
                                 << "Very little space left on the TV (147 MB free): the recording couldn't start. " + kAdvice;
        // Exactly at the floor: the comparison is "less than", so this starts. An empty note in a
        // row means that a start is expected.
        QTest::newRow("disk at the floor") << true << std::optional<qint64>(148 * kMiB) << "";
        QTest::newRow("disk unreadable") << true << std::optional<qint64>() << "";
    }
    void lowSpaceRefuses() {
        QFETCH(bool, toDisk);
        QFETCH(std::optional<qint64>, free);
        QFETCH(QString, note);
        Rig rig;
        rig.rec.targets = toDisk ? QList<TvRecordTarget>{FakeRecorder::disk("a", "Stick"), FakeRecorder::tv()}
                                 : QList<TvRecordTarget>{FakeRecorder::tv()};
        rig.rec.free[toDisk ? "usb:a" : "tv"] = free;
        // Used by the rows with this TV alone. With one disk no question is asked, and the answer
        // stays in the list.
        rig.answers = {QString("tv")};
        const TvRecordAnswer a = rig.record();
        if (note.isEmpty()) {
            QCOMPARE(rig.starts().size(), 1);
            // Both rows that start are disk rows: one has 148 MiB to show, the other has no size
            // to read.
            QCOMPARE(a.note, std::optional<QString>(free ? "Recording to Stick (148 MB free)" : "Recording to Stick"));
            return;
        }
        QCOMPARE(a.note, std::optional<QString>(note));
        QVERIFY(!a.openUrl);
        QVERIFY(rig.starts().isEmpty());
    }

    // ⏺ on the own recording stops it and names where it went, by the label taken before the stop.
    void stoppingNamesThePlace_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("note");
        QTest::newRow("disk") << "usb:a" << "Stick" << "en" << "Recording stopped: saved on Stick.";
        QTest::newRow("this TV") << "tv" << "" << "en" << "Recording stopped: saved on This TV.";
        // A server gets another sentence from a disk: the file is still on its way when the
        // recording stops, so the text doesn't say it was saved.
        QTest::newRow("server") << "nas" << "NAS" << "en" << "Recording stopped; it is going to NAS";
        QTest::newRow("disk tr") << "usb:a" << "Stick" << "tr" << "Kayıt durdu: Stick içine kaydedildi.";
        QTest::newRow("this TV tr") << "tv" << "" << "tr" << "Kayıt durdu: Bu TV içine kaydedildi.";
        QTest::newRow("server tr") << "nas" << "NAS" << "tr" << "Kayıt durdu; NAS hedefine gönderiliyor";
    }
    void stoppingNamesThePlace() {
        QFETCH(QString, target);
        QFETCH(QString, name);
        QFETCH(QString, lang);
        QFETCH(QString, note);
        UiLanguage::instance()->setLocale(QLocale(lang == "tr" ? "tr_TR" : "en_US"));
        Rig rig;
        TvRecording r;
        r.target = target;
        r.targetName = name;
        r.started = Clock::now();
        // Set directly instead of through start(), so calls holds only what the press itself does.
        rig.rec.rec = r;
        rig.rec.recVideo = &rig.video;
        const TvRecordAnswer a = rig.record();
        // Stopping neither loads the targets nor asks a question.
        QCOMPARE(rig.rec.calls, QStringList{"stop"});
        QCOMPARE(a.note, std::optional<QString>(note));
        QVERIFY(!a.openUrl);
    }

    // A recording of another video does not stop from here: ⏺ starts a new one (the recorder ends
    // the other).
    void anotherVideosRecordingIsNotStopped() {
        Rig rig;
        MediaKitVideo other;
        TvRecording r;
        r.target = "tv";
        rig.rec.rec = r;
        rig.rec.recVideo = &other;
        rig.rec.targets = {FakeRecorder::disk("a", "Stick"), FakeRecorder::tv()};
        QVERIFY(rig.record().openUrl);
        // No "stop" stands between the two calls: the flow leaves the other recording to the
        // recorder's start().
        QCOMPARE(rig.rec.calls, QStringList({"loadTargets", "start usb:a News 24 live:news http://up/news.ts"}));
    }

    // While rolling recording runs ⏺ saves a clip and never stops the rolling recording.
    void clipsWhileRolling_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<std::optional<QString>>("disk");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("note");
        // The results travel as int, a type QtTest already knows, and are turned back into
        // TvClipResult when the answer is built.
        const auto saving = int(TvClipResult::saving), busy = int(TvClipResult::busy),
                   empty = int(TvClipResult::empty), noSpace = int(TvClipResult::noSpace);
        QTest::newRow("saving") << saving << 8 << std::optional<QString>() << "en" << "Saving the last 8 s…";
        QTest::newRow("busy") << busy << 0 << std::optional<QString>() << "en"
                              << "The clip before is still being saved; press ⏺ again once it's done.";
        QTest::newRow("empty") << empty << 0 << std::optional<QString>() << "en"
                               << "Nothing to save yet; try again in a few seconds.";
        QTest::newRow("no space on a disk")
            << noSpace << 30 << std::optional<QString>("Stick") << "en"
            << "Low space on Stick: the last 30 s couldn't be saved. Turn rolling recording on with a shorter time.";
        // Without a disk name the text says "the TV" and adds that a USB disk would last longer;
        // with a disk in use that advice would make no sense.
        QTest::newRow("no space on the TV")
            << noSpace << 30 << std::optional<QString>() << "en"
            << "Low space on the TV: the last 30 s couldn't be saved. Turn rolling recording on with a shorter time. "
               "With a USB disk it lasts much longer.";
        QTest::newRow("saving tr") << saving << 8 << std::optional<QString>() << "tr" << "Son 8 sn kaydediliyor…";
        QTest::newRow("no space tr")
            << noSpace << 30 << std::optional<QString>() << "tr"
            << "TV'de yer az: son 30 sn kaydedilemedi. Takipli kaydı daha kısa süreyle açın. USB disk takarsanız çok daha "
               "uzun sürer.";
    }
    void clipsWhileRolling() {
        QFETCH(int, result);
        QFETCH(int, seconds);
        QFETCH(std::optional<QString>, disk);
        QFETCH(QString, lang);
        QFETCH(QString, note);
        UiLanguage::instance()->setLocale(QLocale(lang == "tr" ? "tr_TR" : "en_US"));
        Rig rig;
        rig.rec.buffering = &rig.video;
        // bufferLength stays 0 in this test, so the 8 s or 30 s in a note can only come from this
        // answer.
        rig.rec.clip = TvClipAnswer{TvClipResult(result), seconds};
        rig.rec.noSpace = disk;
        const TvRecordAnswer a = rig.record();
        // A press while rolling goes straight to the clip, without loading targets or asking where
        // to record.
        QCOMPARE(rig.rec.calls, QStringList{"saveClip"});
        QCOMPARE(a.note, std::optional<QString>(note));
        QVERIFY(!a.openUrl);
        QVERIFY(rig.rec.isBuffering(&rig.video));
    }

    // While the video is shifted neither ⏺ nor rolling recording starts anything.
    void timeShiftRefuses() {
        Rig rig;
        rig.rec.shifting = &rig.video;
        rig.rec.targets = {FakeRecorder::tv()};
        const QString kept = "You are watching what was kept; go back to live with ⏩ first.";
        QCOMPARE(rig.record().note, std::optional<QString>(kept));
        QCOMPARE(rig.rolling().note, std::optional<QString>(kept));
        // The refusal comes before the first dialog and before loadTargets(), for both controls.
        QVERIFY(rig.asked.isEmpty() && rig.rec.calls.isEmpty());
    }

    // Rolling recording on: the lengths with the stored one focused (120 without settings), then
    // the target; the length is stored only once a target was chosen.
    void rollingRecordingOn_data() {
        QTest::addColumn<bool>("withSettings");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("focus");
        QTest::newRow("stored 30") << true << 30 << "30";
        // 0 means that nothing is stored, so the store's own default of 120 is expected to have
        // the focus.
        QTest::newRow("default") << true << 0 << "120";
        QTest::newRow("no settings") << false << 0 << "120";
    }
    void rollingRecordingOn() {
        QFETCH(bool, withSettings);
        QFETCH(int, stored);
        QFETCH(QString, focus);
        Rig rig;
        rig.withSettings = withSettings;
        if (stored)
            rig.settings->setTvBufferSeconds(stored);
        rig.rec.targets = {FakeRecorder::disk("a", "Stick"), FakeRecorder::tv()};
        // One answer is enough, for the length. The single disk is then taken without a second
        // dialog.
        rig.answers = {QString("60")};
        const TvRecordAnswer a = rig.rolling();
        QCOMPARE(rig.asked.size(), 1);
        QCOMPARE(rig.asked[0].title, QString("How Far Back to Keep?"));
        QCOMPARE(rig.asked[0].ids(), QStringList({"15", "30", "60", "90", "120"}));
        QCOMPARE(rig.asked[0].labels()[0], QString("Last 15 seconds"));
        QCOMPARE(rig.asked[0].options[0].icon, QString("\u27F2"));
        QCOMPARE(rig.asked[0].focus, std::optional<QString>(focus));
        QCOMPARE(rig.asked[0].note,
                 std::optional<QString>("While it is on, ⏺ saves the seconds before the press: to a USB disk, a network "
                                        "disk or this TV."));
        // The chosen 60 goes to the recorder, not the stored or focused length.
        QCOMPARE(rig.rec.calls, QStringList({"loadTargets", "startBuffer 60 usb:a"}));
        QCOMPARE(a.note, std::optional<QString>("Rolling recording on: ⏺ saves the last 60 s"));
        QCOMPARE(a.openUrl, std::optional<QString>("http://127.0.0.1/relay/2"));
        // Read straight from the store. In the row without settings the flow cannot reach it, so
        // the default of 120 has to be there still.
        QCOMPARE(rig.settings->tvBufferSeconds(), withSettings ? 60 : (stored ? stored : 120));
    }

    // A cancelled length or target starts nothing and keeps the stored length.
    void rollingCancelled_data() {
        QTest::addColumn<QList<std::optional<QString>>>("answers");
        // Back on the first dialog. The other row chooses 15 s and then backs out of the list of
        // targets.
        QTest::newRow("length") << QList<std::optional<QString>>{std::nullopt};
        QTest::newRow("target") << QList<std::optional<QString>>{QString("15"), std::nullopt};
    }
    void rollingCancelled() {
        QFETCH(QList<std::optional<QString>>, answers);
        Rig rig;
        rig.settings->setTvBufferSeconds(90);
        // Two disks, so that the target has to be asked; with one there would be no second dialog
        // to cancel.
        rig.rec.targets = {FakeRecorder::disk("a", "Stick"), FakeRecorder::disk("b", "T7"), FakeRecorder::tv()};
        rig.answers = answers;
        const TvRecordAnswer a = rig.rolling();
        QVERIFY(!a.note && !a.openUrl);
        // One dialog for each scripted answer shows that the flow got as far as the row says and
        // no further.
        QCOMPARE(rig.asked.size(), answers.size());
        QVERIFY(rig.rec.calls.filter("startBuffer").isEmpty());
        // In the target row 15 was already chosen, but 90 stays because the choice of a target
        // never came.
        QCOMPARE(rig.settings->tvBufferSeconds(), 90);
    }

    // Rolling recording refused: the own recording runs (asked nothing), a recording of another
    // video runs (the recorder's refusal, no address), or the work place is nearly full.
    void rollingRefused() {
        const QString runs = "A recording is running; stop it first.";
        {
            Rig rig;
            TvRecording r;
            rig.rec.rec = r;
            rig.rec.recVideo = &rig.video;
            const TvRecordAnswer a = rig.rolling();
            // The flow sees its own video in recordingVideo() and refuses by itself; the recorder
            // is not called.
            QCOMPARE(a.note, std::optional<QString>(runs));
            QVERIFY(!a.openUrl && rig.asked.isEmpty() && rig.rec.calls.isEmpty());
        }
        {
            Rig rig;
            MediaKitVideo other;
            // An empty recording is enough: the fake refuses whenever one exists, whatever it
            // holds.
            rig.rec.rec = TvRecording{};
            rig.rec.recVideo = &other;
            rig.rec.targets = {FakeRecorder::disk("a", "Stick"), FakeRecorder::tv()};
            rig.answers = {QString("30")};
            const TvRecordAnswer a = rig.rolling();
            // The attempt is in the list because the fake writes it down before it throws. The
            // flow then turns the exception into the same note as for the own recording.
            QCOMPARE(rig.rec.calls, QStringList({"loadTargets", "startBuffer 30 usb:a"}));
            QCOMPARE(a.note, std::optional<QString>(runs));
            QVERIFY(!a.openUrl);
            UiLanguage::instance()->setLocale(QLocale("tr_TR"));
            // The first run used up its answer, so the length has to be given again.
            rig.answers = {QString("30")};
            QCOMPARE(rig.rolling().note, std::optional<QString>("Kayıt sürüyor; önce kaydı durdurun."));
            UiLanguage::instance()->setLocale(QLocale("en_US"));
        }
        {
            Rig rig;
            // 20 MiB is well under the floor. No target is known yet, so the work place is what
            // gets judged.
            rig.rec.free["work"] = 20 * kMiB;
            rig.rec.workName = "Stick";
            QCOMPARE(rig.rolling().note,
                     std::optional<QString>("Very little space left on Stick (20.0 MB free): rolling recording couldn't start."));
            // Without a disk name the work place is the TV itself, which changes the place in the
            // text and brings the advice.
            rig.rec.workName.reset();
            QCOMPARE(rig.rolling().note,
                     std::optional<QString>("Very little space left on the TV (20.0 MB free): rolling recording couldn't "
                                            "start. " + kAdvice));
            UiLanguage::instance()->setLocale(QLocale("tr_TR"));
            QVERIFY(rig.rolling().note->startsWith("TV'de yer çok az (20.0 MB boş): takipli kayıt açılamadı. Bir USB disk"));
            // Holds for all three presses above: the room is checked before the length is asked,
            // so the user never chooses something that cannot start.
            QVERIFY(rig.asked.isEmpty() && rig.rec.calls.isEmpty());
        }
    }

    void rollingOff() {
        Rig rig;
        rig.rec.buffering = &rig.video;
        QCOMPARE(*await(tvStopBufferWith(rig.routes())), QString("Rolling recording off"));
        QCOMPARE(rig.rec.calls, QStringList{"stopBuffer"});
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        // The first call already cleared buffering; the text depends only on the language, so the
        // same Rig serves again.
        QCOMPARE(*await(tvStopBufferWith(rig.routes())), QString("Takipli kayıt kapandı"));
    }

    // The screen closing during a wait ends the flow empty; nothing starts after that point.
    void aClosedScreenStartsNothing_data() {
        QTest::addColumn<int>("closeAfter");  // the dialog after whose answer the screen closes
        QTest::addColumn<bool>("rolling");
        QTest::newRow("record: the list") << 0 << false;
        QTest::newRow("rolling: the length") << 0 << true;
        // Here closeAfter is 1, so the length is answered on an open page and only the answer to
        // the list finds it closed.
        QTest::newRow("rolling: the list") << 1 << true;
    }
    void aClosedScreenStartsNothing() {
        QFETCH(int, closeAfter);
        QFETCH(bool, rolling);
        Rig rig;
        rig.rec.targets = {FakeRecorder::disk("a", "Stick"), FakeRecorder::disk("b", "T7"), FakeRecorder::tv()};
        // The second answer stays unused in the row that closes after the length; its being there
        // shows that the flow didn't go on to ask.
        rig.answers = rolling ? QList<std::optional<QString>>{QString("30"), QString("usb:a")}
                              : QList<std::optional<QString>>{QString("usb:a")};
        rig.afterAsk = [&](const Asked &) {
            // The dialog is logged before this runs, so the size is already 1 after the first one:
            // closeAfter 0 matches 1, and closeAfter 1 matches 2.
            if (rig.asked.size() == closeAfter + 1)
                rig.open = false;
        };
        const TvRecordAnswer a = rolling ? rig.rolling() : rig.record();
        QVERIFY(!a.note && !a.openUrl);
        QCOMPARE(rig.asked.size(), closeAfter + 1);
        QVERIFY(rig.starts().isEmpty());
        // Both choices are dropped with the page: the length stays at the default although 30 was
        // chosen, and no target is stored although a disk was picked.
        QCOMPARE(rig.settings->tvBufferSeconds(), 120);
        QVERIFY(!rig.settings->tvRecordTarget());
    }

    void startedInTurkish() {
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        Rig rig;
        rig.rec.targets = {FakeRecorder::disk("a", "Stick"), FakeRecorder::tv()};
        rig.rec.free["usb:a"] = 30 * kGiB;
        QCOMPARE(rig.record().note, std::optional<QString>("Kayıt başladı: Stick (30.0 GB boş)"));
        Rig tv;
        tv.rec.targets = {FakeRecorder::disk("a", "Stick"), FakeRecorder::disk("b", "T7"), FakeRecorder::tv()};
        tv.rec.free["tv"] = kGiB;
        // One answer for the list. A further question about recording to the TV would get nullopt
        // and start nothing, so the note below also shows that choosing the TV in the list is
        // enough.
        tv.answers = {QString("tv")};
        QCOMPARE(tv.record().note, std::optional<QString>("Kayıt başladı: Bu TV (1.0 GB boş)"));
        QCOMPARE(tv.asked[0].title, QString("Nereye kaydedilsin?"));
        QCOMPARE(tv.asked[0].labels().last(), QString("Bu TV · 1.0 GB boş"));
    }

    void shortDurations_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("tr");
        QTest::newRow("0") << 0 << "0 s" << "0 sn";
        QTest::newRow("89") << 89 << "89 s" << "89 sn";
        // Seconds are kept up to 89. From 90 they become whole minutes, rounded down, so 90 and
        // 119 both give 1 min.
        QTest::newRow("90") << 90 << "1 min" << "1 dk";
        QTest::newRow("119") << 119 << "1 min" << "1 dk";
        // 7199 / 60 is 119 whole minutes. One second more reaches two hours and changes to hours
        // with minutes, the 0 being written out.
        QTest::newRow("7199") << 7199 << "119 min" << "119 dk";
        QTest::newRow("7200") << 7200 << "2 h 0 min" << "2 sa 0 dk";
        // A negative length counts as 0, so a clock that steps back shows no minus sign.
        QTest::newRow("-5") << -5 << "0 s" << "0 sn";
    }
    void shortDurations() {
        QFETCH(int, seconds);
        QFETCH(QString, en);
        QFETCH(QString, tr);
        QCOMPARE(tvShortDuration(false, seconds), en);
        QCOMPARE(tvShortDuration(true, seconds), tr);
    }

    void placesAndLabels() {
        // The first argument is the language, true for Turkish. An empty place means the TV's own
        // storage.
        QCOMPARE(tvPlace(false, std::nullopt), QString("on the TV"));
        QCOMPARE(tvPlace(false, QString("Stick")), QString("on Stick"));
        QCOMPARE(tvPlace(true, std::nullopt), QString("TV'de"));
        QCOMPARE(tvPlace(true, QString("Stick")), QString("Stick diskinde"));
        // The advice is added only where no disk is named; a full disk leaves the sentence as it
        // was.
        QCOMPARE(tvWithDiskAdvice(false, "Full.", QString("Stick")), QString("Full."));
        QCOMPARE(tvWithDiskAdvice(false, "Full.", std::nullopt), QString("Full. With a USB disk it lasts much longer."));
        QCOMPARE(tvTargetLabel(false, "tv", ""), QString("This TV"));
        QCOMPARE(tvTargetLabel(true, "tv", ""), QString("Bu TV"));
        // Any id but "tv" shows the name it was given, while "tv" is translated whatever its name.
        QCOMPARE(tvTargetLabel(false, "usb:a", "Stick"), QString("Stick"));
        QCOMPARE(tvDiskAdvice(false), kAdvice);
        QVERIFY(tvDiskAdvice(true).startsWith("Bir USB disk takarsanız"));
    }

    // Three paragraphs, the first of five lines; line 5 names the app's folder on the disk.
    void theInformationText_data() {
        QTest::addColumn<bool>("turkish");
        QTest::addColumn<QString>("lineFive");
        // The same folder name is expected in both languages: it is a path on the disk, so
        // translating it would send the user to a folder that isn't there.
        const QString folder = "\"Android/data/tv.vexo.player/files/Vexo Player Kayıtlar\"";
        QTest::newRow("en") << false
                            << "• Recordings are in the disk's " + folder +
                                   " folder; plug the disk into a computer to copy them from there. If the app is "
                                   "uninstalled while the disk is plugged in, Android deletes that folder too.";
        QTest::newRow("tr") << true
                            << "• Kayıtlar diskte " + folder +
                                   " klasöründedir; diski bilgisayara takınca oradan kopyalayabilirsiniz. Uygulama disk "
                                   "takılıyken kaldırılırsa Android bu klasörü de siler.";
    }
    void theInformationText() {
        QFETCH(bool, turkish);
        QFETCH(QString, lineFive);
        // A blank line parts the paragraphs and a single line break parts the lines within one, so
        // an extra blank line in the text would shift every index below.
        const QStringList paragraphs = tvStorageInfoText(turkish).split("\n\n");
        QCOMPARE(paragraphs.size(), 3);
        const QStringList first = paragraphs[0].split('\n');
        QCOMPARE(first.size(), 5);
        QCOMPARE(first[4], lineFive);
        QVERIFY(first[0].startsWith(turkish ? "USB disk (en iyisi):" : "USB disk (best):"));
        QVERIFY(paragraphs[2].startsWith(turkish ? "Bu TV:" : "This TV:"));
    }

    // The badge: REC and the running length, the rolling and shift marks, the replay line in
    // the full form; the timer runs only while a time moves.
    void theBadge() {
        // Declared first, so the manual clock is in place before the models exist and goes only
        // after they are destroyed.
        ManualClockScope clock;
        FakeRecorder rec;
        MediaKitVideo video, other;
        // Both forms watch the same recorder and the same video, so each difference below comes
        // from setCompact() alone.
        TvRecordingBadgeModel full, compact;
        full.setPort(&rec);
        compact.setPort(&rec);
        compact.setCompact(true);
        full.setVideo(&video);
        compact.setVideo(&video);
        QCOMPARE(full.mark(), QString());
        QVERIFY(!full.ticking());

        // The fake finishes at once and emits changed(), which is what makes both badges read the
        // new state.
        QVERIFY(await(rec.start(&video, "News", std::nullopt, FakeRecorder::tv(), "u")));
        QCOMPARE(full.mark(), QString("record"));
        QCOMPARE(full.text(), QString("REC 00:00"));
        QCOMPARE(compact.text(), QString("REC"));
        QVERIFY(full.ticking() && compact.ticking());
        // The spy starts after the recording's own change was reported, so it counts nothing but
        // the ticks.
        QSignalSpy ticks(&full, &TvRecordingBadgeModel::changed);
        for (int i = 0; i < 65; ++i)
            clock.clock.advance(1000);
        // One change for each second and no more: 65 steps of 1 000 ms give 65 signals and a
        // length of 01:05.
        QCOMPARE(ticks.count(), 65);
        QCOMPARE(full.text(), QString("REC 01:05"));
        // 3 600 s less the 65 s already passed, which brings the total to one hour exactly. The
        // hour appears only from then on; below it the text has two parts.
        clock.clock.advance(3600 * 1000 - 65 * 1000);
        QCOMPARE(full.text(), QString("REC 1:00:00"));
        QCOMPARE(full.replayText(), QString());

        // Replaying 30 s behind live: a second line in the full form only.
        rec.replaying = &video;
        rec.replayMs = 30000;
        // The two fields above were set by hand, so the change has to be reported for the badges
        // to see it.
        rec.notifyChange();
        QCOMPARE(full.replayText(), QString("00:30 behind live"));
        QCOMPARE(compact.replayText(), QString());
        QVERIFY(await(rec.stop()));
        rec.replaying = nullptr;
        rec.notifyChange();
        QCOMPARE(full.mark(), QString());
        QVERIFY(!full.ticking() && !compact.ticking());

        // Another video's recording shows nothing here.
        QVERIFY(await(rec.start(&other, "News", std::nullopt, FakeRecorder::tv(), "u")));
        QCOMPARE(full.mark(), QString());
        QVERIFY(!full.ticking());
        // Needed before the next step: the fake's startBuffer() throws while any recording exists,
        // even another video's.
        QVERIFY(await(rec.stop()));

        // Rolling recording alone: its length, no timer; the ring while a clip is saved.
        QVERIFY(await(rec.startBuffer(&video, "News", std::nullopt, 30, FakeRecorder::tv(), "u")));
        QCOMPARE(full.mark(), QString("buffer"));
        // A fixed length and not a running time, which is why no timer is needed for it.
        QCOMPARE(full.text(), QString("REPLAY 30 s"));
        QCOMPARE(compact.text(), QString("REPLAY"));
        QVERIFY(!full.saving());
        rec.saving = true;
        rec.notifyChange();
        QVERIFY(full.saving());
        // Saving a clip moves no time in the text either, so the timer stays off.
        QVERIFY(!full.ticking());
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        // The text follows the language without a report from the recorder in between.
        QCOMPARE(full.text(), QString("TAKİP 30 sn"));
        QCOMPARE(compact.text(), QString("TAKİP"));
        UiLanguage::instance()->setLocale(QLocale("en_US"));
        QVERIFY(await(rec.stopBuffer()));

        // Time shift: the delay, "behind live" in the full form; the timer runs.
        rec.shifting = &video;
        // 75 000 ms are 1 min 15 s. The compact form keeps this number and drops the words after
        // it.
        rec.shiftMs = 75000;
        rec.notifyChange();
        QCOMPARE(full.mark(), QString("shift"));
        QCOMPARE(full.text(), QString("01:15 behind live"));
        QCOMPARE(compact.text(), QString("01:15"));
        // The delay is a time that can move, so the badge has to keep reading it while the video
        // is shifted.
        QVERIFY(full.ticking());
        rec.shifting = nullptr;
        rec.notifyChange();
        QVERIFY(!full.ticking());
        // The manual clock counts the timers made on it; none may remain from either badge once
        // both are idle, or the TV would wake every second for nothing.
        QCOMPARE(clock.clock.activeTimers(), 0);
    }
};

// Supplies main() with an application object and runs the test slots. The .moc line after it is
// needed because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestTvRecordUi)
#include "tst_tv_record_ui.moc"
