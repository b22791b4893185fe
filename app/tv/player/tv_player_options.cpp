/*
 * Builds the TV player's options panel as a list of row maps, with a table from row keys to
 * actions. A rebuild reads the inputs, the watched video and the sleep timer, fills both from
 * scratch and then swaps them in; press looks a key up and runs its action. An action either
 * changes something in place, after which a rebuild refreshes the rows, or ends the panel through
 * close, which sends an id with finished. Once finished has been sent, further presses are
 * refused.
 */
#include "tv/player/tv_player_options.h"

#include "data/catalog/lang_hints.h"
#include "data/stores/settings_store.h"
#include "data/stores/subtitle_style.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "player/picture_shape_texts.h"
#include "player/sleep_timer.h"
#include "player/stream_info.h"
#include "player/tv_video.h"
#include "tv/toolkit/tv_clock_text.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace vexo {

using namespace Qt::StringLiterals;

namespace {

const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }

constexpr double kSpeeds[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
constexpr int kSleepMinutes[] = {15, 30, 45, 60, 90, 120};

QString realText(double v) {
    QString t = QString::number(v, 'g', 6);
    if (!t.contains(u'.'))
        t += u".0"_s;
    return t;
}

QVariantMap row(const QString &kind, QVariantMap fields = {}) {
    fields.insert(u"kind"_s, kind);
    return fields;
}

QVariantMap heading(const QString &text) { return row(u"heading"_s, {{u"text"_s, text}}); }

QVariantMap chip(const QString &key, const QString &label, bool selected) {
    return {{u"key"_s, key}, {u"label"_s, label}, {u"selected"_s, selected}};
}

QString secondsText(double v) { return QString::number(v, 'f', 1) + tr2(u" s"_s, u" sn"_s); }

}  // namespace

// Joins the language and the title, so a track can read "English · Commentary". A language that
// cannot be normalized is shown as it came, and a track with neither part falls back to its id, as
// in "Track 3".
QString tvTrackName(const AppLocalizations &l, const TvTrack &track) {
    QStringList parts;
    if (std::optional<QString> code = normalizeLangCode(track.language))
        parts << langName(l, *code);
    else if (track.language && !track.language->isEmpty())
        parts << *track.language;
    if (track.title && !track.title->isEmpty())
        parts << *track.title;
    if (parts.isEmpty())
        return tr2(l, u"Track "_s, u"İz "_s) + track.id;
    return parts.join(u" · "_s);
}

double tvDelayStep(double value, double step, double limit) {
    const double v = std::clamp(value + step, -limit, limit);
    // Going through one-decimal text removes binary drift: 0.2 + 0.1 becomes 0.3 rather than
    // 0.30000000000000004. Adding 0.0 turns a negative zero into a plain one, so no minus sign
    // shows before zero.
    return QString::number(v, 'f', 1).toDouble() + 0.0;
}

TvPlayerOptions::TvPlayerOptions(TvOptionsInputs inputs, QObject *parent) : QObject(parent), m_in(std::move(inputs)) {
    // The sleep actions do not rebuild by themselves; this connection does it when the timer
    // changes. sleepChanged is sent separately because the rows hold no remaining time and may be
    // equal to the old ones.
    connect(SleepTimer::instance(), &SleepTimer::changed, this, [this] {
        rebuild();
        Q_EMIT sleepChanged();
    });
    rebuild();
}

QString TvPlayerOptions::scrimLabel() const { return tr2(u"Audio, Subtitles & Picture"_s, u"Ses, Altyazı ve Görüntü"_s); }

QString TvPlayerOptions::sleepCaption() const {
    SleepTimer *t = SleepTimer::instance();
    if (t->endOfTitle())
        return tr2(u"Stops when this ends"_s, u"Bu bitince durur"_s);
    if (std::optional<qint64> left = t->remaining()) {
        const QString at = tvClockText(*left);
        return tr2(u"Stops in "_s + at, at + u" sonra durur"_s);
    }
    return {};
}

// Called at the start of each rebuild, so a swapped video is picked up there. The old link is cut
// first, or changes of the former video would keep rebuilding the panel; an unchanged pointer
// returns early so that no second connection is made.
void TvPlayerOptions::watchVideo() {
    TvVideo *v = m_in.video ? m_in.video() : nullptr;
    if (v == m_watched)
        return;
    disconnect(m_videoLink);
    m_watched = v;
    if (v)
        m_videoLink = connect(v, &TvVideo::changed, this, &TvPlayerOptions::rebuild);
}

void TvPlayerOptions::rebuild() {
    watchVideo();
    TvVideo *video = m_watched.data();
    QVariantList rows;
    QHash<QString, std::function<void()>> actions;
    QString autofocus;
    // The actions are stored and outlive this call, so they capture guarded pointers and copied
    // values rather than references to locals.
    QPointer<TvPlayerOptions> self(this);
    const auto closeWith = [self](const QString &id) {
        return [self, id] {
            if (self)
                self->close(id);
        };
    };

    const QStringList &sources = m_in.sources;
    const bool quality = sources.size() >= 2;
    rows << row(u"title"_s, {{u"text"_s, quality ? tr2(u"Quality, Audio & Subtitles"_s, u"Kalite, Ses ve Altyazı"_s)
                                                 : scrimLabel()}});
    // Both labels are needed for the row. A disabled next still shows but gets no action, so press
    // returns false for it.
    if (m_in.prevLabel && m_in.nextLabel) {
        rows << row(u"navs"_s, {{u"prev"_s, *m_in.prevLabel}, {u"next"_s, *m_in.nextLabel},
                                {u"nextEnabled"_s, m_in.nextEnabled}});
        actions.insert(u"tvPanel-prev"_s, closeWith(u"prev"_s));
        if (m_in.nextEnabled)
            actions.insert(u"tvPanel-next"_s, closeWith(u"next"_s));
    }
    const QList<TvTrack> audio = video ? video->audioTracks() : QList<TvTrack>();
    const QList<TvTrack> subs = video ? video->subtitleTracks() : QList<TvTrack>();
    if (audio.isEmpty() && subs.isEmpty() && !quality)
        rows << row(u"empty"_s, {{u"text"_s, tr2(u"This stream has no other audio or subtitle tracks."_s,
                                                 u"Bu yayında başka ses ya da altyazı seçeneği yok."_s)}});

    QString audioFocus, subFocus, qualityFocus, sourcesFocus;
    if (quality) {
        const int playing = m_in.currentSource ? m_in.currentSource() : -1;
        const std::optional<int> busy = m_in.busySource ? m_in.busySource() : std::nullopt;
        rows << heading(tr2(u"Quality"_s, u"Kalite"_s) + u" ("_s + QString::number(sources.size()) + u")"_s);
        for (int i = 0; i < sources.size(); ++i) {
            const QString key = u"tvQuality-"_s + QString::number(i);
            rows << row(u"choice"_s, {{u"key"_s, key}, {u"label"_s, sources[i]}, {u"selected"_s, i == playing},
                                      {u"busy"_s, busy && *busy == i}});
            // The busy source is asked for again at press time, since a switch may have begun
            // after the rows were built; while one is running, every choice is ignored.
            actions.insert(key, [self, i] {
                if (!self || (self->m_in.busySource && self->m_in.busySource()))
                    return;
                if (self->m_in.onSource)
                    self->m_in.onSource(i);
            });
        }
        const int n = int(sources.size());
        // sourcesFocus points at the source after the playing one and wraps: with 3 sources and
        // index 2 playing, (2 + 1) % 3 gives 0. qualityFocus stays on the playing one. A negative
        // index gives 0 in both.
        sourcesFocus = u"tvQuality-"_s + QString::number(playing < 0 ? 0 : (playing + 1) % n);
        qualityFocus = u"tvQuality-"_s + QString::number(playing < 0 || playing >= n ? 0 : playing);
    }

    const auto stepRow = [&](const QString &value, const QString &valueKey, const QString &minusText,
                             const QString &plusText, const QString &minusKey, const QString &plusKey) {
        return row(u"step"_s, {{u"value"_s, value}, {u"valueKey"_s, valueKey}, {u"minusText"_s, minusText},
                               {u"plusText"_s, plusText}, {u"minusKey"_s, minusKey}, {u"plusKey"_s, plusKey}});
    };

    // A delay: its heading, the value between two steps of 0.1 s, each stored and set on the video.
    using Get = std::function<double()> TvOptionsInputs::*;
    using Store = std::function<void(double)> TvOptionsInputs::*;
    // Member pointers let one lambda serve the audio and subtitle delays: get reads the stored
    // value, store writes it and apply sends it to the video. The keys end in "-0.1" and "0.1",
    // with no plus sign.
    const auto delayRows = [&](const QString &title, const QString &keyBase, const QString &valueKey, double limit,
                               Get get, Store store, QCoro::Task<> (TvVideo::*apply)(double)) {
        rows << heading(title);
        const double d = (m_in.*get) ? (m_in.*get)() : 0;
        rows << stepRow(secondsText(d), valueKey, u"−0.1"_s, u"+0.1"_s, keyBase + u"-0.1"_s, keyBase + u"0.1"_s);
        for (const double step : {-0.1, 0.1}) {
            actions.insert(keyBase + (step < 0 ? u"-0.1"_s : u"0.1"_s), [self, step, limit, get, store, apply] {
                if (!self)
                    return;
                TvOptionsInputs &in = self->m_in;
                // The stored value is read afresh at the press instead of reusing the one shown,
                // so repeated presses add up: 0.2 goes to 0.3, then 0.4. With a limit of 10, a
                // plus at 10 stays at 10.
                const double now = tvDelayStep((in.*get) ? (in.*get)() : 0, step, limit);
                if (in.*store)
                    (in.*store)(now);
                if (TvVideo *v = self->m_watched.data())
                    (v->*apply)(now);
                self->rebuild();
            });
        }
    };

    if (!audio.isEmpty() && video) {
        rows << heading(tr2(u"Audio"_s, u"Ses"_s) + u" ("_s + QString::number(audio.size()) + u")"_s);
        const std::optional<QString> current = video->audioTrackId();
        for (const TvTrack &t : audio) {
            const QString key = u"tvAudio-"_s + t.id;
            const bool sel = current && *current == t.id;
            rows << row(u"choice"_s, {{u"key"_s, key}, {u"label"_s, tvTrackName(l10n(), t)}, {u"selected"_s, sel}});
            // The first track takes the focus until the selected one replaces it; later tracks
            // leave it alone because the key is no longer empty.
            if (sel || audioFocus.isEmpty())
                audioFocus = key;
            // Bound to the video whose tracks are listed, as the id was read from it. No rebuild
            // is called here; the rows follow when the video sends changed.
            const QPointer<TvVideo> v(video);
            const QString id = t.id;
            actions.insert(key, [v, id] {
                if (v)
                    v->selectAudio(id);
            });
        }
        delayRows(tr2(u"Audio delay"_s, u"Ses gecikmesi"_s), u"tvAudioDelay"_s, u"tvAudioDelayValue"_s, 10,
                  &TvOptionsInputs::audioDelay, &TvOptionsInputs::storeAudioDelay, &TvVideo::setAudioDelay);
    }

    const bool tizen = m_in.platformTag == u"tizen"_s;
    if (!subs.isEmpty() && video) {
        rows << heading(tr2(u"Subtitles"_s, u"Altyazı"_s) + u" ("_s + QString::number(subs.size()) + u")"_s);
        const std::optional<QString> current = video->subtitleTrackId();
        const QPointer<TvVideo> v(video);
        rows << row(u"choice"_s, {{u"key"_s, u"tvSub-off"_s}, {u"label"_s, tr2(u"Off"_s, u"Kapalı"_s)},
                                  {u"selected"_s, !current.has_value()}});
        // Off takes the subtitle focus even when a subtitle track is selected; it matters only
        // when there is no audio focus.
        subFocus = u"tvSub-off"_s;
        actions.insert(u"tvSub-off"_s, [v] {
            if (v)
                v->selectSubtitle(std::nullopt);
        });
        for (const TvTrack &t : subs) {
            const QString key = u"tvSub-"_s + t.id;
            rows << row(u"choice"_s, {{u"key"_s, key}, {u"label"_s, tvTrackName(l10n(), t)},
                                      {u"selected"_s, current && *current == t.id}});
            const QString id = t.id;
            actions.insert(key, [v, id] {
                if (v)
                    v->selectSubtitle(id);
            });
        }
        if (!tizen) {
            delayRows(tr2(u"Delay"_s, u"Gecikme"_s), u"tvSubDelay"_s, QString(), 60, &TvOptionsInputs::subDelay,
                      &TvOptionsInputs::storeSubDelay, &TvVideo::setSubtitleDelay);
        }
        SettingsStore *store = m_in.settings ? m_in.settings() : nullptr;
        if (store && !tizen) {
            rows << heading(tr2(u"Subtitle size"_s, u"Altyazı boyutu"_s));
            const double scale = store->subtitleStyle().scale();
            rows << stepRow(QString::number(std::lround(scale * 100)) + u"%"_s, u"tvSubSizeValue"_s, u"−"_s, u"+"_s,
                            u"tvSubSize-"_s, u"tvSubSize+"_s);
            for (const double step : {-0.1, 0.1}) {
                actions.insert(step < 0 ? u"tvSubSize-"_s : u"tvSubSize+"_s, [self, step] {
                    SettingsStore *st = self && self->m_in.settings ? self->m_in.settings() : nullptr;
                    if (!st)
                        return;
                    const SubtitleStyle old = st->subtitleStyle();
                    SubtitleStyle::Changes change;
                    // Snaps to tenths and keeps the scale between 0.6 and 2.0: 1.0 plus 0.1 gives
                    // 1.1, shown as 110%, and a plus at 2.0 stays at 2.0.
                    change.scale = std::clamp(std::round((old.scale() + step) * 10) / 10, 0.6, 2.0);
                    st->setSubtitleStyle(old.copyWith(change));
                    // Nothing here listens to the settings store, so the new size has to be read
                    // back by hand.
                    self->rebuild();
                });
            }
        }
    }

    if (m_in.showNetSub) {
        rows << row(u"action"_s, {{u"key"_s, u"tvPanel-netsub"_s}, {u"icon"_s, u"folder"_s},
                                  {u"label"_s, tr2(u"Add from Home Network"_s, u"Ağdan Altyazı Ekle"_s)}});
        actions.insert(u"tvPanel-netsub"_s, closeWith(u"netsub"_s));
    }
    if (m_in.showOnline) {
        rows << row(u"action"_s, {{u"key"_s, u"tvPanel-online"_s}, {u"icon"_s, u"globe"_s},
                                  {u"label"_s, tr2(u"Search the internet"_s, u"İnternette ara"_s)}});
        actions.insert(u"tvPanel-online"_s, closeWith(u"online"_s));
    }

    rows << heading(tr2(u"Aspect ratio"_s, u"Görüntü oranı"_s));
    const int aspect = video ? video->aspectValue() : 0;
    QVariantList chips;
    for (int a = 0; a < kAspectModeCount; ++a) {
        const QString key = u"tvAspect-"_s + aspectModeName(a);
        chips << chip(key, aspectChipLabel(l10n(), a), a == aspect);
        const QPointer<TvVideo> v(video);
        actions.insert(key, [v, a] {
            if (v)
                v->setAspect(VideoAspect(a));
        });
    }
    rows << row(u"chips"_s, {{u"chips"_s, chips}});
    if (std::optional<QString> note = aspectNote(l10n(), aspect))
        rows << row(u"note"_s, {{u"text"_s, *note}, {u"key"_s, u"tvAspectNote"_s}});

    if (const std::optional<double> speed = m_in.speed ? m_in.speed() : std::nullopt) {
        rows << heading(tr2(u"Playback speed"_s, u"Oynatma hızı"_s));
        chips.clear();
        for (const double rate : kSpeeds) {
            const QString key = u"tvSpeed"_s + realText(rate);
            chips << chip(key, speedLabel(rate), std::abs(rate - *speed) < 1e-9);
            actions.insert(key, [self, rate] {
                if (!self)
                    return;
                if (self->m_in.storeSpeed)
                    self->m_in.storeSpeed(rate);
                if (TvVideo *v = self->m_watched.data())
                    v->setSpeed(rate);
                self->rebuild();
            });
        }
        rows << row(u"chips"_s, {{u"chips"_s, chips}});
    }

    SleepTimer *sleep = SleepTimer::instance();
    rows << heading(tr2(u"Sleep timer"_s, u"Uyku zamanlayıcısı"_s));
    chips.clear();
    chips << chip(u"tvSleepOff"_s, tr2(u"Off"_s, u"Kapalı"_s), !sleep->running());
    actions.insert(u"tvSleepOff"_s, [sleep] { sleep->cancel(); });
    for (const int m : kSleepMinutes) {
        const QString key = u"tvSleep"_s + QString::number(m);
        // A matching minutes value is not enough; a deadline must be set too, so a length without
        // a running countdown marks no chip.
        chips << chip(key, QString::number(m) + tr2(u" min"_s, u" dk"_s),
                      sleep->deadline().has_value() && sleep->minutes() == m);
        actions.insert(key, [sleep, m] { sleep->start(qint64(m) * 60000); });
    }
    if (m_in.endOfTitle) {
        chips << chip(u"tvSleepEnd"_s, tr2(u"When this ends"_s, u"Bitince"_s), sleep->endOfTitle());
        actions.insert(u"tvSleepEnd"_s, [sleep] { sleep->startEndOfTitle(); });
    }
    rows << row(u"chips"_s, {{u"chips"_s, chips}});
    // Carries no text, so the passing time does not alter the rows; sleepCaption gives the words.
    rows << row(u"sleep"_s);

    rows << row(u"gap"_s);
    // The same id serves as the key suffix and as the value sent with finished: "guide" is pressed
    // as tvPanel-guide and ends the panel with "guide".
    const auto action = [&](const QString &id, const QString &icon, const QString &label) {
        rows << row(u"action"_s, {{u"key"_s, u"tvPanel-"_s + id}, {u"icon"_s, icon}, {u"label"_s, label}});
        actions.insert(u"tvPanel-"_s + id, closeWith(id));
    };
    if (m_in.recordLabel)
        action(u"record"_s, u"record"_s, *m_in.recordLabel);
    if (m_in.bufferLabel)
        action(u"buffer"_s, u"history"_s, *m_in.bufferLabel);
    if (m_in.showGuide)
        action(u"guide"_s, u"calendar"_s, tr2(u"TV guide"_s, u"Yayın akışı"_s));
    if (m_in.showMultiview)
        action(u"multiview"_s, u"grid"_s, tr2(u"Open in multiview"_s, u"Çoklu ekranda aç"_s));
    action(u"info"_s, u"info"_s, tr2(u"Stream info"_s, u"Yayın bilgisi"_s));

    // Focus goes to the next source when asked for, else to audio, then subtitles, then the
    // playing quality; with none of these the key is empty.
    if (m_in.focusSources)
        autofocus = sourcesFocus;
    else if (!audioFocus.isEmpty())
        autofocus = audioFocus;
    else if (!subFocus.isEmpty())
        autofocus = subFocus;
    else
        autofocus = qualityFocus;

    // Actions are replaced even when the rows are equal, because they may be bound to another
    // video, and before rowsChanged, so a listener that presses a key at once meets the new table.
    m_actions = std::move(actions);
    m_autofocus = autofocus;
    if (rows != m_rows) {
        m_rows = std::move(rows);
        Q_EMIT rowsChanged();
    }
}

bool TvPlayerOptions::press(const QString &key) {
    const auto it = m_actions.constFind(key);
    if (m_done || it == m_actions.constEnd())
        return false;
    // The copy is needed: the action may call rebuild, which replaces m_actions and would destroy
    // the function while it runs.
    const std::function<void()> run = *it;
    run();
    return true;
}

void TvPlayerOptions::cancel() {
    if (m_done)
        return;
    // Set before the signal, so a listener that calls cancel or close again cannot send finished
    // twice. The empty value tells a cancel from a chosen id.
    m_done = true;
    Q_EMIT finished(QVariant());
}

void TvPlayerOptions::close(const QString &action) {
    if (m_done)
        return;
    m_done = true;
    Q_EMIT finished(action);
}

}  // namespace vexo
