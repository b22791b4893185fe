/*
 * Puts one engine player behind the calls of the TV screens and turns its signals into a single
 * change notice. The base class keeps the picture fit, subtitle look and subtitle inset, drops a
 * value equal to the last one, and hands new ones to hooks that write engine properties. Track ids
 * come from two sources: the user's choice, and the engine's own pick, read again after each track
 * change. The engine calls are coroutines, so those that go on to use the object hold the engine
 * by shared pointer and check after a wait that the object still exists. Disposal is final: the
 * engine is given up and not made again.
 */
#include "player/tv_video.h"

#include "player/player_slot.h"
#include "player/preferred_tracks.h"
#include "player/subtitle_engine_style.h"

#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vexo {

// Empty until the TV start has run: no TV video is made before it.
TvVideoFactory tvVideoFactory;

namespace {

constexpr int kSubtitleMoveMs = 180;

// "auto" and "no" are engine settings, not tracks, so neither may appear in a track list or as a
// current id.
bool isReal(const QString &id) { return !id.isEmpty() && id != u"auto"_s && id != u"no"_s; }

QList<TvTrack> tvTracks(const QList<PlayerTrack> &tracks) {
    QList<TvTrack> out;
    for (const PlayerTrack &t : tracks) {
        if (!isReal(t.id))
            continue;
        out << TvTrack{t.id, t.language, t.title.isEmpty() ? std::nullopt : std::optional<QString>(t.title)};
    }
    return out;
}

// A definite choice wins over what the engine reports; only "auto" defers to it. Chosen "auto"
// with engine "2" gives "2", chosen "3" with engine "1" gives "3", and chosen "no" gives none.
std::optional<QString> currentId(const QString &chosen, const std::optional<QString> &engine) {
    const QString id = chosen == u"auto"_s ? engine.value_or(QString()) : chosen;
    return isReal(id) ? std::optional<QString>(id) : std::nullopt;
}

}  // namespace

QCoro::Task<QList<MediaChapter>> TvVideo::chapters() { co_return QList<MediaChapter>{}; }

void TvVideo::setAspect(VideoAspect a) {
    if (a == m_aspect)
        return;
    // Stored first, because applyAspect() reads the new value back through aspect().
    m_aspect = a;
    applyAspect();
    notifyListeners();
}

void TvVideo::setSubtitleStyle(const SubtitleStyle &style) {
    // The first style goes to the engine even when it equals the defaults, since the optional is
    // still empty then.
    if (m_subtitleStyle && style == *m_subtitleStyle)
        return;
    m_subtitleStyle = style;
    applySubtitleStyle();
}

void TvVideo::setSubtitleBottom(double px) {
    if (px == m_subtitleBottom)
        return;
    m_subtitleBottom = px;
    applySubtitleBottom();
}

void TvVideo::notifyListeners() {
    if (!m_disposed)
        Q_EMIT changed();
}

QString TvVideo::delayText(double seconds, double limit) {
    // Clamps first, then rounds to tenths: with a limit of 60, 1.26 becomes "1.3" and 75 becomes
    // "60.0". -0.04 rounds to negative zero and becomes "-0.0".
    const double v = std::round(std::clamp(seconds, -limit, limit) * 10.0) / 10.0;
    QString text = QString::number(v, 'f', 1);
    // A delay that rounds to zero from below keeps its sign, as the engine writes it.
    if (v == 0 && std::signbit(v) && !text.startsWith(u'-'))
        text.prepend(u'-');
    return text;
}

MediaKitVideo::MediaKitVideo(QObject *parent) : TvVideo(parent) {
    m_player = createEngine(PlayerSlot::configFor(false));
    EnginePlayer *p = m_player.get();
    const auto notify = [this] { notifyListeners(); };
    // Listeners read the state again on each notice, so these signals carry no values on. A track
    // change notifies through refreshIds() instead, once the ids have been read, so that the lists
    // and the current ids change together for the listener.
    m_subs << connect(p, &EnginePlayer::positionChanged, this, notify)
           << connect(p, &EnginePlayer::playingChanged, this, notify)
           << connect(p, &EnginePlayer::bufferingChanged, this, notify)
           << connect(p, &EnginePlayer::completedChanged, this, notify)
           << connect(p, &EnginePlayer::tracksChanged, this, [this] { refreshIds(); })
           << connect(p, &EnginePlayer::errorOccurred, this, [this](const QString &text) {
                  m_lastError = text;
                  notifyListeners();
              });
    m_marginMove = new QVariantAnimation(this);
    m_marginMove->setDuration(kSubtitleMoveMs);
    connect(m_marginMove, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setEngineMargin(qRound(v.toDouble())); });
    // Sends the starting inset at once, without a move. m_engineMargin is -1 until now, which no
    // clamped value can equal, so this first write is not skipped as a repeat.
    setEngineMargin(qRound(subtitleBottom()));
}

// The engine's margin is in pixels of a 720-line picture, the TV's design pixels at full screen.
void MediaKitVideo::setEngineMargin(int px) {
    // Clamped before the comparison, so 700 and then 800 both count as 600 and only the first
    // reaches the engine. The animation's many steps that round to the same pixel are dropped in
    // the same way.
    px = std::clamp(px, 0, 600);
    if (!m_player || disposed() || px == m_engineMargin)
        return;
    m_engineMargin = px;
    m_player->setEngineProperty(u"sub-margin-y"_s, QString::number(px));
}

void MediaKitVideo::applySubtitleBottom() {
    if (!m_player || disposed())
        return;
    m_marginMove->stop();
    // Starts from the margin last sent, not from the old target: a move from 24 to 100 that is
    // interrupted at 60 goes on from 60 without a jump. Both ends are doubles, because the
    // animation interpolates between values of one type.
    m_marginMove->setStartValue(double(m_engineMargin < 0 ? subtitleBottom() : m_engineMargin));
    m_marginMove->setEndValue(subtitleBottom());
    m_marginMove->start();
}

MediaKitVideo::~MediaKitVideo() { dispose(); }

QCoro::Task<> MediaKitVideo::open(QString url, bool live, std::optional<qint64> startMs) {
    m_lastError.reset();
    // This copy keeps the engine alive through the waits below, even if dispose() empties m_player
    // meanwhile.
    std::shared_ptr<EnginePlayer> p = m_player;
    if (!p || disposed())
        co_return;
    // The video may be gone by the time the engine answers (none of these calls is awaited
    // by every caller).
    QPointer<MediaKitVideo> self(this);
    co_await PlayerSlot::tune(p, live, false);
    // The pointer must be tested first, since disposed() reads a member of an object that may be
    // gone.
    if (!self || disposed())
        co_return;
    // Track ids belong to one media, so choices made for the last one are dropped. This comes
    // before the engine opens the new media; done afterwards, it could wipe ids that a track
    // change had already brought in.
    m_chosenAudio = u"auto"_s;
    m_chosenSub = u"auto"_s;
    m_engineAid.reset();
    m_engineSid.reset();
    try {
        co_await p->open(PlayerSlot::media(url, startMs));
    } catch (const EngineError &e) {
        if (!self)
            co_return;
        m_lastError = e.text();
        notifyListeners();
    }
    // Runs after a failed open as well; applyAspect() itself checks for disposal.
    if (self)
        applyAspect();
}

void MediaKitVideo::applySubtitleStyle() {
    std::shared_ptr<EnginePlayer> p = m_player;
    if (!p || disposed() || !p->isNative())
        return;
    for (const auto &[name, value] : subtitleEngineProperties(subtitleStyle()))
        p->setEngineProperty(name, value);
}

void MediaKitVideo::play() {
    if (m_player)
        m_player->play();
}

void MediaKitVideo::pause() {
    if (m_player)
        m_player->pause();
}

void MediaKitVideo::stop() {
    if (m_player)
        m_player->stop();
    // Told directly, also when the engine sends no signal for the stop.
    notifyListeners();
}

void MediaKitVideo::seekTo(qint64 ms) {
    if (m_player)
        m_player->seekTo(ms);
}

QCoro::Task<> MediaKitVideo::setSpeed(double rate) {
    std::shared_ptr<EnginePlayer> p = m_player;
    QPointer<MediaKitVideo> self(this);
    // The default number format writes up to six significant digits without trailing zeros: 1.25
    // is "1.25" and 1.0 is "1".
    if (p)
        co_await p->setEngineProperty(u"speed"_s, QString::number(rate));
    if (self)
        notifyListeners();
}

QCoro::Task<> MediaKitVideo::setVolume(double volume) {
    // Callers use 0 to 1 and the engine 0 to 100, so 0.35 is sent as 35. The clamped value is
    // stored before the wait, so volume() answers with it at once.
    m_volume = std::clamp(volume, 0.0, 1.0);
    std::shared_ptr<EnginePlayer> p = m_player;
    QPointer<MediaKitVideo> self(this);
    if (p)
        co_await p->setVolume(m_volume * 100.0);
    if (self)
        notifyListeners();
}

// After dispose() there is no player, and these getters answer 0 or false instead of failing.
qint64 MediaKitVideo::position() const { return m_player ? m_player->position() : 0; }
qint64 MediaKitVideo::duration() const { return m_player ? m_player->duration() : 0; }
bool MediaKitVideo::completed() const { return m_player && m_player->completed(); }
bool MediaKitVideo::playing() const { return m_player && m_player->playing(); }
bool MediaKitVideo::buffering() const { return m_player && m_player->buffering(); }

QList<TvTrack> MediaKitVideo::audioTracks() const {
    return m_player ? tvTracks(PlayerTracks::fromTrackList(m_player->tracks()).audio) : QList<TvTrack>();
}

QList<TvTrack> MediaKitVideo::subtitleTracks() const {
    return m_player ? tvTracks(PlayerTracks::fromTrackList(m_player->tracks()).subtitles) : QList<TvTrack>();
}

std::optional<QString> MediaKitVideo::audioTrackId() const { return currentId(m_chosenAudio, m_engineAid); }
std::optional<QString> MediaKitVideo::subtitleTrackId() const { return currentId(m_chosenSub, m_engineSid); }

QCoro::Task<> MediaKitVideo::refreshIds() {
    if (disposed() || !m_player || !m_player->isNative())
        co_return;
    std::shared_ptr<EnginePlayer> p = m_player;
    QPointer<MediaKitVideo> self(this);
    // Each call takes a new number. If a second read starts while the first waits, the first finds
    // 2 where it holds 1 and ends without storing or notifying; the second does both.
    const quint64 gen = ++m_refreshGen;
    const std::optional<QString> aid = co_await p->getEngineProperty(u"aid"_s);
    if (!self || self->disposed())
        co_return;
    const std::optional<QString> sid = co_await p->getEngineProperty(u"sid"_s);
    if (!self || self->disposed())
        co_return;
    // A newer read supersedes this one.
    if (gen != m_refreshGen)
        co_return;
    // Stored only as a pair, so the two ids come from the same read. If either is missing, the
    // earlier ids stay, but listeners are still told, as the track lists changed.
    if (aid && sid) {
        m_engineAid = aid;
        m_engineSid = sid;
    }
    notifyListeners();
}

QCoro::Task<> MediaKitVideo::selectAudio(QString id) {
    const QList<TvTrack> tracks = audioTracks();
    // The list holds real tracks only, so "auto", "no" and ids of an earlier media are refused
    // here.
    if (disposed() || std::none_of(tracks.begin(), tracks.end(), [&](const TvTrack &t) { return t.id == id; }))
        co_return;
    // Stored before the wait, so audioTrackId() names the new track while the engine is still
    // starting.
    m_chosenAudio = id;
    std::shared_ptr<EnginePlayer> p = m_player;
    QPointer<MediaKitVideo> self(this);
    co_await untilEngineStarted(p.get());
    if (!self || self->disposed())
        co_return;
    co_await p->setEngineProperty(u"aid"_s, id);
    if (self)
        notifyListeners();
}

QCoro::Task<> MediaKitVideo::selectSubtitle(std::optional<QString> id) {
    if (disposed())
        co_return;
    if (id) {
        const QList<TvTrack> tracks = subtitleTracks();
        if (std::none_of(tracks.begin(), tracks.end(), [&](const TvTrack &t) { return t.id == *id; }))
            co_return;
    }
    // No id means subtitles off, which the engine knows as "no". That value skips the list check
    // above, since the list never contains it.
    const QString value = id.value_or(u"no"_s);
    m_chosenSub = value;
    std::shared_ptr<EnginePlayer> p = m_player;
    QPointer<MediaKitVideo> self(this);
    co_await untilEngineStarted(p.get());
    if (!self || self->disposed())
        co_return;
    co_await p->setEngineProperty(u"sid"_s, value);
    if (self)
        notifyListeners();
}

QCoro::Task<> MediaKitVideo::addSubtitle(QString text, std::optional<QString> language, std::optional<QString> title) {
    std::shared_ptr<EnginePlayer> p = m_player;
    QPointer<MediaKitVideo> self(this);
    if (p && !disposed()) {
        // The engine takes it as a selected track and draws it.
        m_chosenSub = u"auto"_s;
        // The arguments go by position, title before language, the reverse of this method's
        // parameters. An absent title is sent as an empty string so that the language keeps its
        // place.
        co_await p->command({u"sub-add"_s, kMemorySubtitlePrefix + text, u"select"_s, title.value_or(QString()),
                             language.value_or(QString())});
    }
    if (self)
        notifyListeners();
}

QCoro::Task<> MediaKitVideo::setSubtitleDelay(double seconds) {
    std::shared_ptr<EnginePlayer> p = m_player;
    if (!p || !p->isNative())
        co_return;
    QPointer<MediaKitVideo> self(this);
    // The delay is passed on and not kept here, so a caller that needs it later must remember it.
    // The limits are 60 seconds for subtitles and 10 for audio.
    co_await p->setEngineProperty(u"sub-delay"_s, delayText(seconds, 60));
    if (self)
        notifyListeners();
}

QCoro::Task<> MediaKitVideo::setAudioDelay(double seconds) {
    std::shared_ptr<EnginePlayer> p = m_player;
    if (!p || !p->isNative())
        co_return;
    QPointer<MediaKitVideo> self(this);
    co_await p->setEngineProperty(u"audio-delay"_s, delayText(seconds, 10));
    if (self)
        notifyListeners();
}

QCoro::Task<StreamInfo> MediaKitVideo::streamInfo() {
    co_return co_await readMpvStreamInfo(QPointer<EnginePlayer>(m_player.get()));
}

QCoro::Task<QList<MediaChapter>> MediaKitVideo::chapters() {
    // The engine goes with dispose(); the reader checks the pointer after every wait.
    co_return co_await readMpvChapters(QPointer<EnginePlayer>(m_player.get()));
}

QObject *MediaKitVideo::output() const {
    // Made on the first request and then returned unchanged until dispose(), after which the
    // result is null.
    if (!m_controller && m_player && !disposed())
        m_controller = std::make_shared<VideoOutput>(m_player, false);
    return m_controller.get();
}

void MediaKitVideo::applyAspect() {
    if (!m_player || disposed())
        return;
    // The engine draws the bars itself, at the view's size.
    const VideoAspect a = aspect();
    // All three properties are written each time, so nothing of the previous fit remains. "-1"
    // leaves the video's own ratio in force; 64:27 is about 2.37, slightly wider than 21:9 at
    // 2.33.
    QString ratio = u"-1"_s;
    if (a == VideoAspect::ratio16x9)
        ratio = u"16:9"_s;
    else if (a == VideoAspect::ratio4x3)
        ratio = u"4:3"_s;
    else if (a == VideoAspect::ratio21x9)
        ratio = u"64:27"_s;
    m_player->setEngineProperty(u"panscan"_s, a == VideoAspect::fill ? u"1.0"_s : u"0.0"_s);
    m_player->setEngineProperty(u"keepaspect"_s, a == VideoAspect::stretch ? u"no"_s : u"yes"_s);
    m_player->setEngineProperty(u"video-aspect-override"_s, ratio);
}

void MediaKitVideo::dispose() {
    if (disposed())
        return;
    // Disconnected before the engine ends, so that no signal from its shutdown reaches this
    // object.
    for (const auto &c : m_subs)
        disconnect(c);
    m_subs.clear();
    markDisposed();
    m_marginMove->stop();
    if (std::shared_ptr<EnginePlayer> p = std::exchange(m_player, nullptr)) {
        m_controller.reset();
        // Not awaited: the engine ends off the UI thread.
        [](std::shared_ptr<EnginePlayer> p) -> QCoro::Task<> { co_await p->dispose(); }(std::move(p));
    }
}

}  // namespace vexo
