/*
 * Runs the TV player's record controls as coroutines that ask the user, check for space and then
 * call the recorder through a port. The flows ending in With take recorder, settings and dialogs
 * from TvRecordRoutes; the versions with a context fill that struct for a page and forward to
 * them. Recording goes from target to space check to start, while rolling recording checks space
 * first and then asks for length and target. Both test mounted() after each await and end with an
 * empty answer once the screen is gone.
 */
#include "tv/player/tv_record_ui.h"

#include "core/log.h"
#include "core/text_helpers.h"
#include "data/stores/settings_store.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "tv/downloads/tv_recording_notices.h"
#include "tv/home/tv_home_open.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

bool turkishNow() { return isTurkish(UiLanguage::instance()->l10n()); }

// Forwards the port's calls to the recorder it was given. The recorder is not owned and must
// outlive the port.
class TvRecorderPort final : public TvRecordPort {
public:
    explicit TvRecorderPort(TvRecorder *recorder) : r(recorder) {}
    TvPlayerRecorder *watch() override { return r; }
    std::optional<TvRecording> running() const override {
        // The recording is copied out, so a caller's value stays readable after the recorder has
        // ended or replaced the running one.
        const TvRecording *cur = r->currentRecording();
        return cur ? std::optional<TvRecording>(*cur) : std::nullopt;
    }
    bool clipSaving() const override { return r->savingClip().has_value(); }
    std::optional<QString> noSpacePlace() const override { return r->noSpacePlace(); }
    QCoro::Task<QList<TvRecordTarget>> loadTargets() override { return r->loadTargets(); }
    TvRecorder::Room roomFor(const TvRecordTarget &target) const override { return r->roomFor(target); }
    std::optional<TvRecorder::Room> lowSpace(const std::optional<TvRecordTarget> &target) const override {
        return r->lowSpace(target);
    }
    QCoro::Task<QString> start(const TvVideo *video, QString channel, std::optional<QString> key, TvRecordTarget target,
                               QString url) override {
        return r->start(video, std::move(channel), std::move(key), std::move(target), std::move(url));
    }
    QCoro::Task<> stop() override { return r->stop(); }
    QCoro::Task<QString> startBuffer(const TvVideo *video, QString channel, std::optional<QString> key, int seconds,
                                     TvRecordTarget target, QString url) override {
        return r->startBuffer(video, std::move(channel), std::move(key), seconds, std::move(target), std::move(url));
    }
    QCoro::Task<> stopBuffer() override { return r->stopBuffer(); }
    QCoro::Task<TvClipAnswer> saveClip() override { return r->saveClip(); }

private:
    TvRecorder *r;
};

// These three smooth over optional parts: routes without a mounted function count as still shown,
// routes without settings give null, and an empty channel key becomes nullopt instead of an empty
// string passed on as a key.
bool mounted(const TvRecordRoutes &r) { return !r.mounted || r.mounted(); }
SettingsStore *settingsOf(const TvRecordRoutes &r) { return r.settings ? r.settings() : nullptr; }
std::optional<QString> keyOf(const QString &key) { return key.isEmpty() ? std::nullopt : std::optional<QString>(key); }

QString watchingKept() {
    return tr2(u"You are watching what was kept; go back to live with ⏩ first."_s,
               u"Kayıttan izliyorsunuz; önce ⏩ ile canlıya dönün."_s);
}

QString recordingRuns() {
    return tr2(u"A recording is running; stop it first."_s, u"Kayıt sürüyor; önce kaydı durdurun."_s);
}

// "Very little space left on X (N free): …", the disk advice after it on this TV.
QString lowSpaceNote(const TvRecorder::Room &low, bool rolling) {
    const bool tr = turkishNow();
    const QString place = tvPlace(tr, low.place);
    const QString free = formatBytes(low.free.value_or(0));
    QString text = tr ? place + u" yer çok az ("_s + free +
                            (rolling ? u" boş): takipli kayıt açılamadı."_s : u" boş): kayıt başlatılamadı."_s)
                      : u"Very little space left "_s + place + u" ("_s + free +
                            (rolling ? u" free): rolling recording couldn't start."_s
                                     : u" free): the recording couldn't start."_s);
    // No place means this TV itself, and the advice about disks is added for that case alone.
    if (!low.place)
        text += u' ' + tvDiskAdvice(tr);
    return text;
}

QString freeSuffix(std::optional<qint64> free, const QString &lead) {
    // Unknown space gives an empty suffix, so the label stays the bare name instead of claiming
    // zero bytes.
    if (!free)
        return {};
    return lead + formatBytes(*free) + tr2(u" free"_s, u" boş"_s);
}

QString targetIcon(const TvRecordTarget &t) {
    // The tests run from the most specific kind down: the TV, a target with a directory, then
    // outside or home network for what is left.
    if (t.isTv())
        return u"\u25AD"_s;  // a screen
    if (t.dir)
        return u"\u2301"_s;  // a plug
    return t.outside ? u"\u2641"_s : u"\u21C4"_s;  // a globe; the home network
}

// "Recording to This TV": true to record here; the information on the way as often as asked.
QCoro::Task<bool> confirmRecordToTv(TvRecordRoutes r, std::optional<qint64> free) {
    // A pass ends in yes, in no, or in the information dialog, after which the question comes up
    // again. The loop condition also catches a screen that went away while that dialog was open.
    while (mounted(r)) {
        const QList<TvOption> options{{u"\u25CF"_s, u"tv"_s, tr2(u"Record to TV"_s, u"TV'ye Kaydet"_s)},
                                      {u"\u2139"_s, u"info"_s, tr2(u"More Info"_s, u"Daha Fazla Bilgi"_s)}};
        const std::optional<QString> chosen =
            co_await r.options(tr2(u"Recording to This TV"_s, u"Kayıt Bu TV'ye Yapılacak"_s), options, u"tv"_s,
                               tvRecordToTvNote(turkishNow(), free));
        if (!chosen || !mounted(r))
            co_return false;
        if (*chosen == u"tv"_s)
            co_return true;
        // True means the user went on to Home Media and came back. The question is then dropped
        // and nothing is recorded; false leads to another pass.
        if (co_await showTvStorageInfoWith(r))
            co_return false;
    }
    co_return false;
}

// Where a recording or rolling recording goes; none when nothing was chosen.
QCoro::Task<std::optional<TvRecordTarget>> pickTarget(TvRecordRoutes r) {
    const QList<TvRecordTarget> targets = co_await r.recorder->loadTargets();
    if (!mounted(r) || targets.isEmpty())
        co_return std::nullopt;
    // The targets other than this TV decide the flow: with none the TV is confirmed, with one it
    // is taken at once, with more the user picks from the full list.
    QList<TvRecordTarget> others;
    for (const TvRecordTarget &t : targets)
        if (!t.isTv())
            others << t;
    if (others.isEmpty()) {
        // This TV alone: asked every time, never stored.
        const TvRecordTarget tv = targets.first();
        const bool yes = co_await confirmRecordToTv(r, r.recorder->roomFor(tv).free);
        if (!yes || !mounted(r))
            co_return std::nullopt;
        co_return tv;
    }
    // A single other target is used without a question, and this TV is not offered beside it. For
    // example, a list of this TV and one USB disk gives the disk. The choice is stored as if the
    // user had made it.
    if (others.size() == 1) {
        if (SettingsStore *s = settingsOf(r))
            s->setTvRecordTarget(others.first().id);
        co_return others.first();
    }
    QList<TvOption> options;
    for (const TvRecordTarget &t : targets) {
        QString label = t.isTv() ? tr2(u"This TV"_s, u"Bu TV"_s) : t.name;
        // Free space is put on the label just for targets with a directory; the others show their
        // name alone.
        if (t.dir)
            label += freeSuffix(r.recorder->roomFor(t).free, u" · "_s);
        options << TvOption{targetIcon(t), t.id, label};
    }
    // The focus starts on the first target and moves to the remembered one only if that is still
    // in the list, since a disk may have been unplugged since.
    QString focus = targets.first().id;
    if (SettingsStore *s = settingsOf(r)) {
        const std::optional<QString> last = s->tvRecordTarget();
        if (last && std::any_of(targets.begin(), targets.end(), [&](const TvRecordTarget &t) { return t.id == *last; }))
            focus = *last;
    }
    const std::optional<QString> chosen =
        co_await r.options(tr2(u"Record to"_s, u"Nereye kaydedilsin?"_s), options, focus, std::nullopt);
    if (!chosen || !mounted(r))
        co_return std::nullopt;
    const auto it =
        std::find_if(targets.begin(), targets.end(), [&](const TvRecordTarget &t) { return t.id == *chosen; });
    // An id that matches no target is treated like a cancelled dialog, and nothing is stored for
    // it.
    if (it == targets.end())
        co_return std::nullopt;
    if (SettingsStore *s = settingsOf(r))
        s->setTvRecordTarget(it->id);
    co_return *it;
}

}  // namespace

// Built on the first call and kept for the life of the process, so callers may hold the pointer
// without owning it.
TvRecordPort *tvRecordPort() {
    static TvRecorderPort port(TvRecorder::instance());
    return &port;
}

// Builds the routes for one page. The page is held by QPointer, so once it is destroyed mounted()
// turns false and the dialogs answer as if cancelled. A null context gives that state from the
// beginning.
TvRecordRoutes tvRecordRoutes(QQuickItem *context) {
    QPointer<QQuickItem> page(context);
    TvRecordRoutes r;
    r.recorder = tvRecordPort();
    // Looked up at each call rather than once, so settings that finish loading during a flow are
    // found by its later steps.
    r.settings = []() -> SettingsStore * {
        AppState *app = AppState::instance();
        return app->hasSettings() ? &app->settings() : nullptr;
    };
    r.mounted = [page] { return !page.isNull(); };
    // The captured page lives in the std::function, not in the coroutine's frame, so the routes
    // must outlive the awaited task. The flows take TvRecordRoutes by value, which keeps a copy in
    // their own frame for that time.
    r.options = [page](QString title, QList<TvOption> options, std::optional<QString> focus,
                       std::optional<QString> note) -> QCoro::Task<std::optional<QString>> {
        if (!page)
            co_return std::nullopt;
        co_return co_await showTvOptions(page, std::move(title), std::move(options), std::move(focus), std::move(note));
    };
    r.infoDialog = [page]() -> QCoro::Task<bool> {
        static const QUrl url(u"qrc:/qt/qml/Vexo/tv/player/TvRecordStorageInfo.qml"_s);
        Navigator *nav = page ? Navigator::of(page) : nullptr;
        if (!nav)
            co_return false;
        const bool tr = turkishNow();
        QPointer<NavRoute> route = nav->pushUrl(url, {{u"body"_s, tvStorageInfoText(tr)}}, int(NavRoute::Kind::dialog));
        if (!route)
            co_return false;
        const std::optional<QVariant> answer = co_await route->result();
        // Only a boolean true counts as a yes; a dialog closed without an answer, or with another
        // type of value, gives false.
        co_return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
    };
    r.homeMedia = [page]() -> QCoro::Task<> {
        if (page)
            co_await tvOpenHomeMedia(page);
    };
    return r;
}

QString tvRecordToTvNote(bool turkish, std::optional<qint64> freeBytes) {
    QString note;
    if (freeBytes) {
        // The recorder's reserve is taken off first, and a disk with less than the reserve counts
        // as zero instead of a negative length. With 6,553,600,000 bytes above the reserve, the
        // division by 655,360 gives 10,000 seconds, about 2 hours 46 minutes.
        const qint64 room = std::max<qint64>(*freeBytes - TvRecorder::kReserveBytes, 0);
        const int seconds = int(room / kTvHdBytesPerSecond);
        const QString free = formatBytes(*freeBytes);
        const QString length = tvShortDuration(turkish, seconds);
        note = turkish ? u"Bu TV'de "_s + free + u" boş; HD bir kanaldan yaklaşık "_s + length + u" kayıt sığar."_s
                       : u"This TV has "_s + free + u" free: about "_s + length + u" of an HD channel."_s;
        note += u"\n\n"_s;
    }
    return note + tvDiskAdvice(turkish);
}

// Decides by what the recorder does for this video, and the order of the tests matters: rolling
// recording makes the key save a clip, the video's own recording is stopped, a time shift is
// refused, and otherwise a recording starts. The routes and strings are taken by value because a
// coroutine keeps using them after its caller has moved on.
QCoro::Task<TvRecordAnswer> tvToggleRecordWith(TvRecordRoutes r, const TvVideo *video, QString channel,
                                               QString channelKey, QString url) {
    if (!r.recorder)
        co_return TvRecordAnswer{};
    TvPlayerRecorder *w = r.recorder->watch();
    if (w->isBuffering(video)) {
        QString note = co_await tvSaveClipWith(r);
        if (!mounted(r))
            co_return TvRecordAnswer{};
        co_return TvRecordAnswer{std::move(note), std::nullopt};
    }
    if (video && w->recordingVideo() == video) {
        // The label before the stop, while the recording is still the running one.
        const std::optional<TvRecording> cur = r.recorder->running();
        const bool tr = turkishNow();
        const QString label = cur ? tvTargetLabel(tr, cur->target, cur->targetName) : QString();
        // A local recording is reported as saved, one to another device as still on its way.
        // Without details of the running recording the local wording is used.
        const bool local = !cur || cur->local();
        co_await r.recorder->stop();
        if (!mounted(r))
            co_return TvRecordAnswer{};
        if (local)
            co_return TvRecordAnswer{tr2(u"Recording stopped: saved on "_s + label + u"."_s,
                                         u"Kayıt durdu: "_s + label + u" içine kaydedildi."_s),
                                     std::nullopt};
        co_return TvRecordAnswer{tr2(u"Recording stopped; it is going to "_s + label,
                                     u"Kayıt durdu; "_s + label + u" hedefine gönderiliyor"_s),
                                 std::nullopt};
    }
    if (w->isShifting(video))
        co_return TvRecordAnswer{watchingKept(), std::nullopt};
    const std::optional<TvRecordTarget> target = co_await pickTarget(r);
    if (!target || !mounted(r))
        co_return TvRecordAnswer{};
    // Checked once the target is known, since the room depends on it, and before start(), so a
    // refusal leaves nothing running.
    if (const std::optional<TvRecorder::Room> low = r.recorder->lowSpace(target))
        co_return TvRecordAnswer{lowSpaceNote(*low, false), std::nullopt};
    // Read before the start, so the message shows the space as it was before the recording began
    // to fill it.
    const TvRecorder::Room room = r.recorder->roomFor(*target);
    const QString relay = co_await r.recorder->start(video, channel, keyOf(channelKey), *target, url);
    // By now the recording has been handed to the recorder. If the screen is gone, the message is
    // dropped but the recording is not stopped.
    if (!mounted(r))
        co_return TvRecordAnswer{};
    const QString label = tvTargetLabel(turkishNow(), target->id, target->name);
    const QString free = target->dir && room.free ? u" ("_s + formatBytes(*room.free) + tr2(u" free)"_s, u" boş)"_s)
                                                  : QString();
    co_return TvRecordAnswer{tr2(u"Recording to "_s, u"Kayıt başladı: "_s) + label + free, relay};
}

// Refuses what can be known without a question first, so the user isn't led through two dialogs
// for nothing. Then come the length, the target and the start, and leaving either dialog ends the
// flow without a change.
QCoro::Task<TvRecordAnswer> tvStartBufferWith(TvRecordRoutes r, const TvVideo *video, QString channel,
                                              QString channelKey, QString url) {
    if (!r.recorder)
        co_return TvRecordAnswer{};
    TvPlayerRecorder *w = r.recorder->watch();
    // Catches a recording of this video only; one of another video shows up as the exception from
    // startBuffer() below.
    if (video && w->recordingVideo() == video)
        co_return TvRecordAnswer{recordingRuns(), std::nullopt};
    if (w->isShifting(video))
        co_return TvRecordAnswer{watchingKept(), std::nullopt};
    // No target has been chosen yet, so the question is put without one.
    if (const std::optional<TvRecorder::Room> low = r.recorder->lowSpace(std::nullopt))
        co_return TvRecordAnswer{lowSpaceNote(*low, true), std::nullopt};
    const SettingsStore *s = settingsOf(r);
    // While the settings are not loaded the dialog opens on 120 seconds.
    const int stored = s ? s->tvBufferSeconds() : 120;
    QList<TvOption> options;
    // The length in decimal is the option's id. That lets the stored length serve as the focus,
    // and toInt() below turns the chosen id back into seconds: "90" becomes 90.
    for (int n : kTvRollingLengths)
        options << TvOption{u"\u27F2"_s, QString::number(n),
                            tr2(u"Last "_s + QString::number(n) + u" seconds"_s, u"Son "_s + QString::number(n) + u" saniye"_s)};
    const std::optional<QString> chosen = co_await r.options(
        tr2(u"How Far Back to Keep?"_s, u"Kaç Saniye Geriye Tutulsun?"_s), options, QString::number(stored),
        tr2(u"While it is on, ⏺ saves the seconds before the press: to a USB disk, a network disk or this TV."_s,
            u"Açıkken ⏺, bastığınız andan önceki saniyeleri kaydeder: USB diske, ağ diskine ya da bu TV'ye."_s));
    if (!chosen || !mounted(r))
        co_return TvRecordAnswer{};
    const int seconds = chosen->toInt();
    const std::optional<TvRecordTarget> target = co_await pickTarget(r);
    if (!target || !mounted(r))
        co_return TvRecordAnswer{};
    // Fetched again because s was taken before two dialogs were awaited. The length is stored only
    // now, so a cancelled target question leaves the old one in place.
    if (SettingsStore *now = settingsOf(r))
        now->setTvBufferSeconds(seconds);
    QString relay;
    try {
        relay = co_await r.recorder->startBuffer(video, channel, keyOf(channelKey), seconds, *target, url);
    } catch (const TvRecorderStateException &) {
        // Any recording, also one of another video, keeps rolling recording off.
        co_return TvRecordAnswer{mounted(r) ? std::optional<QString>(recordingRuns()) : std::nullopt, std::nullopt};
    }
    // As with a recording, rolling recording stays on when the screen is gone; just its message is
    // lost.
    if (!mounted(r))
        co_return TvRecordAnswer{};
    const QString n = QString::number(seconds);
    co_return TvRecordAnswer{tr2(u"Rolling recording on: ⏺ saves the last "_s + n + u" s"_s,
                                 u"Takipli kayıt açık: ⏺ son "_s + n + u" sn'yi kaydeder"_s),
                             relay};
}

// Shows no dialog and so needs no mounted() test; the recorder is the one route it uses.
QCoro::Task<QString> tvStopBufferWith(TvRecordRoutes r) {
    if (r.recorder)
        co_await r.recorder->stopBuffer();
    co_return tr2(u"Rolling recording off"_s, u"Takipli kayıt kapandı"_s);
}

// Asks the recorder for a clip and turns its result into the line to show. The recorder decides
// how many seconds the clip has, so the texts use the answer's number and not the length set for
// rolling recording.
QCoro::Task<QString> tvSaveClipWith(TvRecordRoutes r) {
    if (!r.recorder)
        co_return QString();
    const TvClipAnswer a = co_await r.recorder->saveClip();
    const QString n = QString::number(a.seconds);
    switch (a.result) {
    case TvClipResult::saving:
        co_return tr2(u"Saving the last "_s + n + u" s…"_s, u"Son "_s + n + u" sn kaydediliyor…"_s);
    case TvClipResult::busy:
        co_return tr2(u"The clip before is still being saved; press ⏺ again once it's done."_s,
                      u"Önceki kayıt hâlâ kaydediliyor; bitince ⏺ tuşuna yeniden basın."_s);
    case TvClipResult::empty:
        co_return tr2(u"Nothing to save yet; try again in a few seconds."_s,
                      u"Henüz kaydedilecek görüntü yok; birkaç saniye sonra yeniden deneyin."_s);
    case TvClipResult::noSpace: {
        const bool tr = turkishNow();
        // Asked after saveClip() because it names the place where the latest clip found no room.
        const std::optional<QString> disk = r.recorder->noSpacePlace();
        const QString place = tvPlace(tr, disk);
        const QString text =
            tr ? place + u" yer az: son "_s + n + u" sn kaydedilemedi. Takipli kaydı daha kısa süreyle açın."_s
               : u"Low space "_s + place + u": the last "_s + n +
                     u" s couldn't be saved. Turn rolling recording on with a shorter time."_s;
        co_return tvWithDiskAdvice(tr, text, disk);
    }
    }
    // Reached with a result that none of the cases handles; the caller then gets no text.
    co_return QString();
}

// Returns true once the user has chosen Home Media, even if the routes have no function to open
// it, and otherwise false. confirmRecordToTv() relies on this to tell whether to ask again.
QCoro::Task<bool> showTvStorageInfoWith(TvRecordRoutes r) {
    if (!r.infoDialog || !mounted(r))
        co_return false;
    const bool open = co_await r.infoDialog();
    if (!open || !mounted(r))
        co_return false;
    if (r.homeMedia)
        co_await r.homeMedia();
    co_return true;
}

// The versions with a context build fresh routes for the page and await the shared flow. The
// routes are moved into that flow's frame and so last until it is done.
QCoro::Task<TvRecordAnswer> tvToggleRecord(QQuickItem *context, TvVideo *video, QString channel, QString channelKey,
                                           QString url) {
    co_return co_await tvToggleRecordWith(tvRecordRoutes(context), video, std::move(channel), std::move(channelKey),
                                          std::move(url));
}

QCoro::Task<TvRecordAnswer> tvStartBuffer(QQuickItem *context, TvVideo *video, QString channel, QString channelKey,
                                          QString url) {
    co_return co_await tvStartBufferWith(tvRecordRoutes(context), video, std::move(channel), std::move(channelKey),
                                         std::move(url));
}

QCoro::Task<QString> tvStopBuffer(QQuickItem *context) { co_return co_await tvStopBufferWith(tvRecordRoutes(context)); }

QCoro::Task<QString> tvSaveClip(QQuickItem *context) { co_return co_await tvSaveClipWith(tvRecordRoutes(context)); }

QCoro::Task<bool> showTvStorageInfo(QQuickItem *context) {
    co_return co_await showTvStorageInfoWith(tvRecordRoutes(context));
}

// Hands the player its three controls as functions. Saving a clip needs no entry of its own, since
// toggleRecord does that while rolling recording is on.
TvPlayerRecording tvPlayerRecording() {
    TvPlayerRecording rec;
    rec.toggleRecord = [](QQuickItem *context, TvVideo *video, QString channel, QString key,
                          QString url) -> QCoro::Task<TvRecordAnswer> {
        co_return co_await tvToggleRecord(context, video, std::move(channel), std::move(key), std::move(url));
    };
    rec.startBuffer = [](QQuickItem *context, TvVideo *video, QString channel, QString key,
                         QString url) -> QCoro::Task<TvRecordAnswer> {
        co_return co_await tvStartBuffer(context, video, std::move(channel), std::move(key), std::move(url));
    };
    rec.stopBuffer = [](QQuickItem *context) -> QCoro::Task<QString> { co_return co_await tvStopBuffer(context); };
    return rec;
}

}  // namespace vexo
