// The live player's way back in time: pause and play on live with time shift or replay, the
// rewind keys and the timeline, the way back to live, the recorder's notes and the record and
// rolling-recording entries.
#include "core/text_helpers.h"
#include "data/iptv_source.h"
#include "data/stores/settings_store.h"
#include "l10n/ui_language.h"
#include "player/tv_video.h"
#include "tv/downloads/tv_recording_notices.h"
#include "tv/player/tv_player_spine.h"
#include "tv/toolkit/tv_clock_text.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_overlay.h"
#include "tv/toolkit/tv_keys.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// Moves one live channel between playing, paused and running behind live. The recorder keeps what
// was missed, and TvPlayerState is the shared record of where the viewer stands. A pause picks a
// way to keep the stream, the rewind keys collect a target in rewindTo that a timer later hands to
// the recorder, and backToLive drops that target and reopens the live address. The coroutines wait
// on the recorder, a dialog or the recording callbacks, so they hold a TvPlayerGuard and test it
// after a wait before they go on with the page.
bool turkish() { return isTurkish(UiLanguage::instance()->l10n()); }

}  // namespace

// ---- predicates

QString TvPlayerLive::liveAddress() const {
    // Both an unset source callback and a callback that returns null end in an empty address,
    // which callers treat as nothing to open.
    std::shared_ptr<IptvSource> source = p.services().source ? p.services().source() : nullptr;
    if (!source || !s.channel)
        return {};
    // The variant already open wins; before one is chosen, the address is that of the variant the
    // channel would open in.
    const LiveVariant v = s.variant ? *s.variant : tvPreferredVariant(*s.channel, p.user());
    return tvLiveUrl(*source, v.streamId).value_or(QString());
}

// False also covers "not live", "no channel" and "no address", so it does not prove that a
// relayable address exists. toggleRecord and toggleBuffer therefore test the address separately.
bool TvPlayerLive::liveDirect() const {
    if (!p.live() || !s.channel)
        return false;
    const QString url = liveAddress();
    return !url.isEmpty() && !p.services().recorder->canRelay(url);
}

// Missing settings count as time shift being on. The setting is tested first, so the address is
// not looked up when it is off.
bool TvPlayerLive::relayLive() const {
    if (!p.live())
        return false;
    const SettingsStore *st = p.settings();
    return (!st || st->tvTimeShift()) && !liveDirect();
}

// A capture already running keeps this true even on a direct address, so the entries that would
// stop it still work.
bool TvPlayerLive::canCapture() const {
    return !liveDirect() || p.services().recorder->isCapturing(s.video.get());
}

// A running replay keeps the line visible however short its window is. Otherwise the window must
// have reached kMinWindowMs: 2999 ms hides the line, 3000 ms shows it.
bool TvPlayerLive::rewindShown() const {
    const TvPlayerRecorder *rec = p.services().recorder;
    const TvVideo *v = s.video.get();
    if (!p.live() || !rec->isCapturing(v))
        return false;
    return rec->isReplaying(v) || rec->rewindWindow(v).value_or(0) >= kMinWindowMs;
}

int TvPlayerLive::rewindStep() const { return p.overlay().shortcuts().singleSkipSeconds(); }

// ---- pause and play

void TvPlayerLive::pauseLive() {
    TvPlayerRecorder *rec = p.services().recorder;
    TvVideo *v = s.video.get();
    // A second pause, a stream that is not running or a missing video only brings up the controls,
    // so no shift or replay is started twice.
    if (s.livePaused || !liveRunning() || !v) {
        p.overlay().showOverlay();
        return;
    }
    // Must be set before shiftOnPause is called, because that coroutine gives up when livePaused
    // is false.
    s.livePaused = true;
    v->pause();
    p.overlay().pinOverlay();
    // The order matters: a running time shift is only told about the pause, a running capture
    // already holds the stream and is replayed from, and only when neither exists is a new shift
    // begun.
    if (rec->isShifting(v)) {
        rec->shiftPaused(v, true);
    } else if (rec->isCapturing(v)) {
        const bool wasReplaying = rec->isReplaying(v);
        // The note appears only when this pause began the replay; pausing again while already
        // watching the recording stays silent.
        if (rec->replayPause(v) && !wasReplaying)
            noteRecord(tr2(u"Paused; the recording goes on — ▶ continues from here"_s,
                           u"Duraklatıldı; kayıt sürüyor — ▶ ile buradan devam eder"_s));
    } else if (relayLive()) {
        // Not awaited: the redraw below does not wait for the shift to be set up.
        shiftOnPause();
    }
    p.redraw();
}

void TvPlayerLive::playLive() {
    TvPlayerRecorder *rec = p.services().recorder;
    TvVideo *v = s.video.get();
    if (s.livePaused && v) {
        const bool replaying = rec->isReplaying(v);
        s.livePaused = false;
        // Marks a resumed pause that is not a replay. For a replay, the distance to live comes
        // from the recorder through replayBehind.
        s.behindLive = !replaying;
        s.stillTicks = 0;
        rec->shiftPaused(v, false);
        v->play();
        p.overlay().showOverlay();
    } else if (s.channel && !liveRunning()) {
        // Nothing is paused and nothing runs, so play means opening the same channel again.
        openChannel(s.channel, false);
    } else {
        p.overlay().showOverlay();
    }
}

QCoro::Task<> TvPlayerLive::shiftOnPause() {
    TvPlayerRecorder *rec = p.services().recorder;
    // An own shared pointer keeps the video alive while startShift is awaited, even if the page
    // replaces s.video meanwhile.
    const std::shared_ptr<TvVideo> video = s.video;
    if (!video || rec->isShifting(video.get()) || rec->isCapturing(video.get()))
        co_return;
    TvPlayerGuard page(p);
    const std::optional<TvLowRoom> low = rec->lowRoom();
    if (!page || !p.mounted() || !s.livePaused)
        co_return;
    // No value means there is room enough, so the shift starts; a value carries the place and the
    // free bytes for the message below.
    if (!low) {
        const bool ok = co_await rec->startShift(video.get());
        if (ok && page && p.mounted()) {
            s.shiftDropNoted = false;
            noteRecord(tr2(u"Paused: the channel is being kept — ▶ goes on from here"_s,
                           u"Duraklatıldı: yayın kaydediliyor — ▶ ile buradan devam eder"_s));
        }
        co_return;
    }
    // The low-space note is not repeated while this mark is set. The picture stays paused either
    // way; only the missed part is not kept.
    if (s.lowSpaceNoted)
        co_return;
    const bool tr = turkish();
    const QString place = tvPlace(tr, low->place);
    const QString free = formatBytes(low->free);
    const QString text = tr ? u"Yayın durdu, ama "_s + place + u" yer çok az ("_s + free +
                                  u" boş): kaçırdığınız kısım tutulamıyor."_s
                            : u"Paused, but there is very little space left "_s + place + u" ("_s + free +
                                  u" free): what you miss can't be kept."_s;
    noteRecord(tvWithDiskAdvice(tr, text, low->place));
    s.lowSpaceNoted = true;
}

QCoro::Task<> TvPlayerLive::catchUpLive() {
    // catchUpAsking stops a second key press from putting another dialog on top of the first.
    if (!s.channel || s.catchUpAsking)
        co_return;
    const ChannelPtr channel = s.channel;
    TvPlayerRecorder *rec = p.services().recorder;
    TvPlayerGuard page(p);
    const bool shifting = rec->isShifting(s.video.get());
    const SettingsStore *st = p.settings();
    // While shifting the question cannot be switched off, since a yes deletes the kept part.
    // Otherwise the setting decides, and missing settings mean asking.
    if (shifting || !st || st->tvLiveCatchUpConfirm()) {
        s.timers[TvPlayerTimers::overlayHide].stop();
        TvConfirmAsk ask;
        ask.title = tr2(u"Back to Live"_s, u"Canlıya Dön"_s);
        ask.confirm = ask.title;
        ask.confirmIcon = u"⏩"_s;
        if (shifting) {
            ask.text = tr2(u"Going back to live deletes what was kept since you paused. Go back to live?"_s,
                           u"Canlıya dönülürse durdurduğunuzdan beri kaydedilen kısım silinecek. Canlıya dönülsün mü?"_s);
            ask.cancel = tr2(u"Keep Watching"_s, u"Kayıttan İzle"_s);
        } else {
            ask.text = tr2(u"The channel will reconnect and jump back to the live broadcast. Go on?"_s,
                           u"Yayın yeniden bağlanıp canlı yayına dönecek. Devam edilsin mi?"_s);
            ask.cancel = tr2(u"Cancel"_s, u"Vazgeç"_s);
        }
        const auto confirm = p.services().confirm;
        // Without a dialog to ask with, nothing is deleted or reopened. This return comes before
        // catchUpAsking is set, so the mark is not left behind.
        if (!confirm)
            co_return;
        s.catchUpAsking = true;
        QPointer<QQuickItem> context = p.view;
        const std::optional<QVariant> answer =
            co_await p.overPlayer([confirm, context, ask]() -> QCoro::Task<std::optional<QVariant>> {
                const bool yes = co_await confirm(context, ask);
                co_return QVariant(yes);
            });
        // The guard comes first because s must not be touched once the page is gone. The mark is
        // then cleared ahead of the other returns, or a "no" would block every later call.
        if (!page)
            co_return;
        s.catchUpAsking = false;
        // The channel can change while the dialog is open. Keys are compared rather than pointers,
        // so a new object for the same channel still counts as the same.
        const bool same = s.channel && s.channel->key == channel->key;
        if (!p.mounted() || !answer || !answer->toBool() || !same)
            co_return;
    }
    // Asked afresh instead of reusing the earlier value, since the shift can have ended during the
    // dialog. It is stopped before the channel reopens.
    if (rec->isShifting(s.video.get()))
        co_await rec->stopShift();
    if (page && p.mounted())
        openChannel(s.channel, false);
}

// ---- rewind keys and the timeline

void TvPlayerLive::rewindKey(TvPlayerKeys::Phase phase, int direction) {
    TvPlayerRecorder *rec = p.services().recorder;
    const TvVideo *v = s.video.get();
    const bool repeat = phase == TvPlayerKeys::Phase::repeat;
    // A held key is thinned out: after a repeat accepted at 0 ms, one at 100 ms is dropped and one
    // at 200 ms counts. First presses are not limited.
    if (repeat) {
        const qint64 now = Clock::nowMs();
        if (now - s.lastRewindRepeat < kRepeatGapMs)
            return;
        s.lastRewindRepeat = now;
    }
    const qint64 window = rec->rewindWindow(v).value_or(0);
    // A target not yet applied is the base for the next press, so quick presses add up instead of
    // each starting from the replay position.
    const qint64 behind = s.rewindTo ? *s.rewindTo : rec->replayBehind(v).value_or(0);
    p.overlay().showOverlay();
    // At live with under 3 seconds recorded there is nowhere to go back to. The note comes only
    // with a first press, so holding the key does not keep renewing it.
    if (direction < 0 && behind == 0 && window < kMinWindowMs) {
        if (!repeat)
            noteRecord(tr2(u"Not enough recorded yet to go back."_s, u"Geri sarmak için henüz yeterince kayıt yok."_s));
        return;
    }
    qint64 step = qint64(rewindStep()) * 1000;
    // A held key moves at least 10 seconds each time: a 5 second step becomes 10, a 30 second step
    // stays 30.
    if (repeat)
        step = std::max<qint64>(step, 10000);
    // Counted in milliseconds behind live, so going back adds. With a window of 25000, 20000 plus
    // 10000 is cut to 25000. Going forward, 10500 minus 10000 leaves 500, which snaps to 0.
    qint64 target = direction < 0 ? behind + step : behind - step;
    if (target > window)
        target = window;
    if (target < 1000)
        target = 0;  // live
    // Already at an end of the window, such as pressing forward at live, so no seek is planned.
    if (target == behind)
        return;
    // The timeline shows the target at once, while the seek waits kRewindApplyMs so that further
    // presses can still change it.
    s.rewindTo = target;
    s.timers[TvPlayerTimers::rewindApply].start(kRewindApplyMs, [this] { seekRewind(); });
    p.redraw();
}

QCoro::Task<> TvPlayerLive::seekRewind() {
    if (!s.rewindTo || !p.mounted())
        co_return;
    const qint64 target = *s.rewindTo;
    // A changed generation after the wait means the answer belongs to an earlier stream, and it
    // must not replace the present one.
    const int gen = s.liveGen;
    TvPlayerGuard page(p);
    const std::optional<QString> url = co_await p.services().recorder->seekBehind(s.video.get(), target);
    if (!page || !p.mounted() || s.liveGen != gen)
        co_return;
    // Nothing changed: the chosen point stays shown and nothing reopens.
    if (!url)
        co_return;
    // A key pressed during the wait may have set a newer target; that one stays for its own timer.
    if (s.rewindTo == target)
        s.rewindTo.reset();
    s.livePaused = s.behindLive = false;
    p.openStream(*url, true);
    p.redraw();
}

std::optional<bool> TvPlayerLive::onLineKey(int key, TvPlayerKeys::Phase phase) {
    if (!s.lineMode)
        return std::nullopt;
    // Line mode ends by itself once the line can no longer be used. The key is reported as
    // unhandled, so the caller can still act on it.
    if (!s.overlay || s.panelOpen || !rewindShown()) {
        s.lineMode = false;
        return std::nullopt;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        rewindKey(phase, key == Qt::Key_Right ? 1 : -1);
        return true;
    }
    // Holding any other key neither leaves the line nor counts as handled; only a fresh press does
    // that.
    if (phase == TvPlayerKeys::Phase::repeat)
        return std::nullopt;
    const bool ok = tvIsOkKey(key);
    if (ok || key == Qt::Key_Up || key == Qt::Key_Down) {
        s.lineMode = false;
        p.overlay().showOverlay();
        // Up and Down leave the line and, when they are set to volume, also change it by one step.
        // OK only leaves.
        if (!ok && tvLiveAxes(p.overlay().shortcuts().liveArrows()).upDown == TvAxis::volume)
            nudgeVolume(key == Qt::Key_Up ? kVolumeStep : -kVolumeStep);
        p.redraw();
        return true;
    }
    return std::nullopt;
}

TvPlayerLive::Timeline TvPlayerLive::timeline() const {
    const TvPlayerRecorder *rec = p.services().recorder;
    const TvVideo *v = s.video.get();
    Timeline t;
    t.windowMs = rec->rewindWindow(v).value_or(0);
    // A pending target is shown ahead of the real position, so the line follows the keys before
    // the seek happens.
    const qint64 behind = s.rewindTo ? *s.rewindTo : rec->replayBehind(v).value_or(0);
    t.shownMs = std::min(t.windowMs, behind);
    // A window of 60000 ms watched 15000 ms behind gives 0.75. An empty window gives 1, live, and
    // avoids dividing by zero.
    t.fraction = t.windowMs < 1 ? 1.0 : std::clamp(1.0 - double(t.shownMs) / double(t.windowMs), 0.0, 1.0);
    const QString shown = tvClockText(t.shownMs);
    t.value = t.shownMs == 0 ? tr2(u"Live"_s, u"Canlı"_s)
                             : tr2(shown + u" behind live"_s, u"Canlının "_s + shown + u" gerisinde"_s);
    const QString w = tvClockText(t.windowMs);
    t.window = tr2(u"Can go back "_s + w, w + u" geri gidilebilir"_s);
    return t;
}

// ---- following the recorder

void TvPlayerLive::onRecorder() {
    if (!p.mounted())
        return;
    if (p.services().recorder->takeReopen(s.video.get()))
        backToLive();
    p.redraw();
}

void TvPlayerLive::backToLive() {
    // A rewind still waiting for its timer is cancelled together with its target, so it cannot
    // pull the stream back again.
    s.timers[TvPlayerTimers::rewindApply].stop();
    s.rewindTo.reset();
    s.lineMode = false;
    s.livePaused = s.behindLive = false;
    // Lets noteRecord add "Back to live." to a note that follows shortly.
    s.backToLiveAt = Clock::nowMs();
    // Outside live or without an address nothing is opened, but the state above is reset all the
    // same.
    const QString url = p.live() ? liveAddress() : QString();
    if (!url.isEmpty())
        openThenWatch(url, s.liveGen);
}

void TvPlayerLive::noteRecord(QString text) {
    if (s.backToLiveAt) {
        // The exchange uses up the mark with the first note, whatever its age. A note 500 ms later
        // gets the addition; one after 2500 ms does not, and neither does the next.
        const qint64 since = Clock::nowMs() - *std::exchange(s.backToLiveAt, std::nullopt);
        if (since < kBackToLiveNoteMs)
            text += u" "_s + tr2(u"Back to live."_s, u"Canlı yayına dönüldü."_s);
    }
    s.recordNote = text;
    // The length includes any added sentence: 90 characters stay for 4 seconds, 91 for 7.
    const qint64 ms = text.size() <= kLongNoteChars ? 4000 : 7000;
    s.timers[TvPlayerTimers::recordNote].start(ms, [this] {
        if (!p.mounted())
            return;
        s.recordNote.reset();
        p.redraw();
    });
    p.redraw();
}

void TvPlayerLive::onSpaceNote(const TvSpaceNoteInfo &note) {
    const bool tr = turkish();
    const std::optional<QString> &disk = note.disk;
    const QString place = tvPlace(tr, disk);
    // Both the flag and a disk name are needed, because the unplugged texts begin with that name.
    const bool unplugged = disk && note.diskRemoved;
    const QString d = disk.value_or(QString());
    const QString seconds = QString::number(note.seconds);
    const QString dur = tvShortDuration(tr, note.seconds);
    const auto advised = [&](const QString &text) { return tvWithDiskAdvice(tr, text, disk); };
    QString text;
    switch (note.kind) {
    case TvSpaceNote::bufferShort:
        text = advised(tr ? place + u" yer az: takipli kayıt şimdilik son "_s + seconds + u" sn'yi tutabiliyor."_s
                          : u"Low space "_s + place + u": rolling recording can keep only the last "_s + seconds +
                                u" s for now."_s);
        break;
    case TvSpaceNote::bufferStopped:
        if (unplugged)
            text = tr ? d + u" çıkarıldı: takipli kayıt kapandı."_s : d + u" was unplugged: rolling recording turned off."_s;
        else
            text = advised(tr ? place + u" yer kalmadı: takipli kayıt kapandı."_s
                              : u"No space left "_s + place + u": rolling recording turned off."_s);
        break;
    case TvSpaceNote::recordStopped:
        // The first matching cause decides the text: unplugged, then a write error, then lack of
        // space, which is split by whether the part stays here or is sent on.
        if (unplugged)
            text = tr ? d + u" çıkarıldı: kayıt durdu; o ana kadarki kısım diskte."_s
                      : d + u" was unplugged: the recording stopped; what was recorded so far is on the disk."_s;
        else if (note.writeFailed)
            text = tr ? place + u" yazma hatası: kayıt durdu; o ana kadar yazılabilen kısım kaydedildi."_s
                      : u"Write error "_s + place + u": the recording stopped; what could be written so far is saved."_s;
        else if (note.keptLocal)
            text = advised(tr ? place + u" yer kalmadı: kayıt durdu; o ana kadarki kısım kaydedildi."_s
                              : u"No space left "_s + place + u": the recording stopped; what was recorded so far is saved."_s);
        else {
            const QString target = note.targetName.value_or(QString());
            text = tr ? place + u" yer kalmadı: kayıt durdu. Kaydedilen kısım "_s + target + u" hedefine gönderiliyor."_s
                      : u"No space left "_s + place + u": the recording stopped. What was recorded is being sent to "_s +
                            target + u"."_s;
        }
        break;
    case TvSpaceNote::shiftEnded:
        // The channel reopens before the note is shown, because the text already says that live is
        // back.
        if (p.live() && s.channel)
            openChannel(s.channel, false);
        if (unplugged)
            text = tr ? d + u" çıkarıldı: canlı yayına dönüldü."_s : d + u" was unplugged: back to live."_s;
        else
            text = tr ? place + u" yer kalmadı: canlı yayına dönüldü, duraklatılan kısım silindi."_s
                      : u"No space left "_s + place + u": back to live; what was kept while paused is deleted."_s;
        break;
    case TvSpaceNote::recordLow:
        text = advised(tr ? place + u" yaklaşık "_s + dur + u" kayıt yeri kaldı."_s
                          : u"About "_s + dur + u" of recording space left "_s + place + u"."_s);
        break;
    case TvSpaceNote::shiftLimited:
        text = advised(tr ? place + u" yer az: duraklatma en çok ~"_s + dur + u" tutulabilir."_s
                          : u"Low space "_s + place + u": a pause can be kept for about "_s + dur + u" at most."_s);
        break;
    case TvSpaceNote::replayEnded:
        // This text itself says that live is back. Without the reset, noteRecord could add the
        // same sentence a second time.
        s.backToLiveAt.reset();
        text = advised(tr ? place + u" yer azaldı: canlı yayına dönüldü, kayıt sürüyor."_s
                          : u"Low space "_s + place + u": back to live; the recording goes on."_s);
        break;
    }
    noteRecord(text);
}

// ---- recording and rolling recording

QCoro::Task<> TvPlayerLive::toggleRecord() {
    if (!p.live() || !s.channel || !canCapture() || !p.services().recording.toggleRecord)
        co_return;
    s.timers[TvPlayerTimers::overlayHide].stop();
    const QString url = liveAddress();
    if (url.isEmpty())
        co_return;
    TvPlayerGuard page(p);
    // A copy of the pointer keeps the name and key valid during the wait, even if the page changes
    // channel.
    const ChannelPtr channel = s.channel;
    const TvRecordAnswer r =
        co_await p.services().recording.toggleRecord(p.view, s.video.get(), channel->name, channel->key, url);
    if (!page || !p.mounted())
        co_return;
    // The note and the address are independent: an answer may bring either, both or neither. Only
    // an address makes the player reopen.
    if (r.note)
        noteRecord(*r.note);
    if (r.openUrl)
        p.openStream(*r.openUrl, true);
    p.refocus();
    p.overlay().showOverlay();
}

QCoro::Task<> TvPlayerLive::toggleBuffer() {
    const QString url = liveAddress();
    if (!p.live() || !s.channel || url.isEmpty() || !canCapture())
        co_return;
    const TvPlayerRecording &rec = p.services().recording;
    s.timers[TvPlayerTimers::overlayHide].stop();
    TvPlayerGuard page(p);
    // The recorder's own state decides between off and on, so no separate flag here can fall out
    // of step with it.
    if (p.services().recorder->isBuffering(s.video.get())) {
        if (!rec.stopBuffer)
            co_return;
        const QString note = co_await rec.stopBuffer(p.view);
        if (page && p.mounted())
            noteRecord(note);
    } else {
        if (!rec.startBuffer)
            co_return;
        const ChannelPtr channel = s.channel;
        const TvRecordAnswer r = co_await rec.startBuffer(p.view, s.video.get(), channel->name, channel->key, url);
        if (page && p.mounted()) {
            if (r.note)
                noteRecord(*r.note);
            if (r.openUrl)
                p.openStream(*r.openUrl, true);
        }
    }
    // Tested once more for both branches, since the page can go away during either wait.
    if (!page || !p.mounted())
        co_return;
    p.refocus();
    p.overlay().showOverlay();
}

QString TvPlayerLive::recordLabel() const {
    const TvPlayerRecorder *rec = p.services().recorder;
    const TvVideo *v = s.video.get();
    // A rolling recording takes precedence over a plain one: with 30 seconds held, the entry
    // offers to save the last 30 s.
    if (const std::optional<int> n = rec->bufferSeconds(v)) {
        const QString sec = QString::number(*n);
        return tr2(u"Save the Last "_s + sec + u" s"_s, u"Son "_s + sec + u" sn'yi Kaydet"_s);
    }
    // The test for a video matters: without it, no video and no recording would compare as equal
    // and show "Stop Recording".
    if (v && rec->recordingVideo() == v)
        return tr2(u"Stop Recording"_s, u"Kaydı Durdur"_s);
    return tr2(u"Record"_s, u"Kaydet"_s);
}

QString TvPlayerLive::bufferLabel() const {
    // A value means rolling recording is on, and the entry then turns it off and names the seconds
    // held.
    if (const std::optional<int> n = p.services().recorder->bufferSeconds(s.video.get())) {
        const QString sec = QString::number(*n);
        return tr2(u"Turn Off Rolling Recording ("_s + sec + u" s)"_s, u"Takipli Kaydı Kapat ("_s + sec + u" sn)"_s);
    }
    return tr2(u"Rolling Recording…"_s, u"Takipli Kayıt…"_s);
}

}  // namespace vexo
