/*
 * Backs the subtitle, audio, subtitle style and encoding sheets of the player. Each show function
 * checks its context, asks the engine for the current track where needed, keeps the model in its
 * coroutine frame and waits for the sheet to close. The subtitle model applies taps while its
 * sheet is open, whereas adding a file or a network or online subtitle happens after closing, as
 * does the audio track choice. The models rebuild their rows from the engine's track list whenever
 * it changes. Engine, session and context are held by QPointer and must be checked again after
 * each wait.
 */
#include "ui/sheets/player_sheets.h"
#include "ui/ui_types.h"

#include "data/stores/settings_store.h"
#include "player/subtitle_decoding.h"
#include "l10n/ui_language.h"
#include "player/engine_player.h"
#include "data/stores/subtitle_style.h"
#include "ui/sheets/app_sheet.h"
#include "ui/widgets/feedback.h"
#include "ui/sheets/subtitle_file_picker.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQmlEngine>

#include <cmath>
#include <span>

namespace vexo {

namespace {

const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }

std::optional<QString> appLanguage() { return l10n().localeName(); }

QString secondsSuffix() { return tr2(QStringLiteral(" s"), QStringLiteral(" sn")); }

QString trackLabel(const PlayerTrack &t) { return trackDisplayName(l10n(), t.id, t.title, t.language); }

// The kind travels back to SubtitleSheetModel::pick: "off" and "track" rows select by id, while a
// "file" row may need its file loaded again.
QVariantMap row(const QString &kind, const QString &id, const QString &label, bool marked)
{
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("id"), id}, {QStringLiteral("label"), label},
            {QStringLiteral("marked"), marked}};
}

// Starts a task whose failure must not reach the event loop.
QCoro::Task<> guarded(QCoro::Task<> task)
{
    // A failure is logged and the wrapper then completes normally, so callers go on to refresh
    // their rows either way.
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Vexo][subtitles]" << e.what();
    }
}

}  // namespace

// The tooltip knows two sizes: a step of 1 or more in either direction reads 1, anything smaller
// reads 0.1. A step of -0.1 thus gives the prefix, a true minus sign (U+2212), "0.1" and the
// seconds suffix.
QString delayStepTooltip(const QString &prefix, double step)
{
    const QString sign = step < 0 ? QStringLiteral("\u2212") : QStringLiteral("+");
    const QString size = std::abs(step) >= 1 ? QStringLiteral("1") : QStringLiteral("0.1");
    return prefix + sign + size + secondsSuffix();
}

QVariantList subtitleEncodingRows(const QString &current)
{
    QVariantList rows;
    for (const SubtitleEncoding &e : subtitleEncodings()) {
        rows.append(QVariantMap{{QStringLiteral("id"), e.id},
                                {QStringLiteral("label"), subtitleEncodingLabel(l10n(), e.id)},
                                {QStringLiteral("marked"), e.id == current}});
    }
    return rows;
}

// ---- Subtitle sheet

SubtitleSheetModel::SubtitleSheetModel(QPointer<EnginePlayer> player, QPointer<SubtitleSession> session,
                                       SettingsStore *settings, std::optional<QString> openingSid, Options options,
                                       QObject *parent)
    : QObject(parent), m_player(player), m_session(session), m_settings(settings), m_openingSid(std::move(openingSid)),
      m_allowFile(options.allowFile), m_fromNetwork(options.fromNetwork), m_fromOnline(options.fromOnline)
{
    // The engine can add or drop tracks while the sheet is open; each such change rebuilds the
    // rows.
    if (m_player)
        connect(m_player, &EnginePlayer::tracksChanged, this, &SubtitleSheetModel::rebuild);
    rebuild();
}

// Puts the rows together from three sources: the engine's tracks, the session's external file and
// the track id read before the sheet opened. Everything is computed anew, so it may be called at
// any time, also without a player or session.
void SubtitleSheetModel::rebuild()
{
    m_rows.clear();
    const PlayerTracks all = m_player ? PlayerTracks::fromTrackList(m_player->tracks()) : PlayerTracks();
    // The engine's own track for the external file, if it has one. It is left out of the ordinary
    // tracks below and shown as the "file" row instead, so the file is not listed twice.
    const std::optional<PlayerTrack> ext = m_player && m_session ? m_session->extTrack(*m_player) : std::nullopt;
    const bool sel = m_player && m_session && m_session->extSelected(*m_player);
    QString current = selectedTrack(all.subtitles).id;
    // "auto" does not say which track is showing, so the id read at opening stands in for it. If
    // that is missing too, the value stays "auto" and no off or track row is marked.
    if (current == QLatin1String("auto"))
        current = m_openingSid.value_or(QStringLiteral("auto"));
    QList<PlayerTrack> tracks;
    QStringList ids;
    for (const PlayerTrack &t : all.subtitles) {
        if (t.id == QLatin1String("auto") || (ext && t.id == ext->id))
            continue;
        tracks << t;
        ids << t.id;
    }
    const bool hasExternal = m_session && m_session->external();
    // The external file counts as one more, since its engine track was skipped above.
    const int count = pickableTrackCount(ids) + (hasExternal ? 1 : 0);
    m_title = tr2(QStringLiteral("Subtitles"), QStringLiteral("Altyazı")) + QStringLiteral(" (") +
              QString::number(count) + QLatin1Char(')');
    // Off gets its own first row unless the engine already lists a "no" track, which then appears
    // among the tracks.
    if (!ids.contains(QStringLiteral("no")))
        m_rows.append(row(QStringLiteral("off"), QStringLiteral("no"), tr2(QStringLiteral("Off"), QStringLiteral("Kapalı")),
                          current == QLatin1String("no")));
    // While the external file is selected no ordinary track is marked, whatever the current id
    // says.
    for (const PlayerTrack &t : tracks)
        m_rows.append(row(QStringLiteral("track"), t.id, trackLabel(t), !sel && t.id == current));
    if (hasExternal) {
        // The id is empty when the engine has no track for the file; pick() takes that as the sign
        // to load the file again.
        m_rows.append(row(QStringLiteral("file"), ext ? ext->id : QString(),
                          m_session->external()->name + tr2(QStringLiteral(" (file)"), QStringLiteral(" (dosya)")), sel));
    }
    Q_EMIT rebuilt();
}

QString SubtitleSheetModel::encodingId() const
{
    return m_settings ? m_settings->subtitleEncoding() : QStringLiteral("auto");
}

QString SubtitleSheetModel::encodingLabel() const
{
    const QString id = encodingId();
    std::optional<QString> resolved;
    // The code page found for the file is added to the label only when the setting is "auto" and
    // the file is the selected subtitle; otherwise it would describe text that is not on screen.
    if (id == QLatin1String("auto") && m_player && m_session && m_session->external() && m_session->extSelected(*m_player))
        resolved = m_session->external()->codepage;
    return subtitleEncodingLabel(l10n(), id, resolved);
}

QString SubtitleSheetModel::delayValue() const
{
    return delayText(m_session ? m_session->delay() : 0.0) + secondsSuffix();
}

QString SubtitleSheetModel::scaleValue() const
{
    const double scale = m_settings ? m_settings->subtitleScale() : 1.0;
    // Rounded, not cut: 1.15 * 100 is slightly below 115 as a double and would otherwise read
    // 114%.
    return QString::number(std::lround(scale * 100)) + QLatin1Char('%');
}

// Without settings there is nothing to change, so both directions are disabled, as each is at its
// own limit.
bool SubtitleSheetModel::canShrink() const { return m_settings && m_settings->subtitleScale() > SubtitleStyle::kMinScale; }
bool SubtitleSheetModel::canGrow() const { return m_settings && m_settings->subtitleScale() < SubtitleStyle::kMaxScale; }

QString SubtitleSheetModel::delayTooltip(double step) const
{
    return delayStepTooltip(tr2(QStringLiteral("Subtitle delay "), QStringLiteral("Altyazı gecikmesi ")), step);
}

// Common path for taps that need the engine: wait for the task, then rebuild the rows and, if
// asked, tell the host through changed(). The callers do not wait for it, so the sheet may close
// first; then the task still finishes but nothing is refreshed.
QCoro::Task<> SubtitleSheetModel::run(QCoro::Task<> task, bool notifyHost)
{
    QPointer<SubtitleSheetModel> self(this);
    co_await guarded(std::move(task));
    if (!self)
        co_return;
    rebuild();
    if (notifyHost)
        Q_EMIT changed();
}

// An off or track row sets the engine's "sid" to its id, with "no" for off. A file whose track
// still exists is selected the same way; one without a track goes through the session.
void SubtitleSheetModel::pick(const QString &kind, const QString &id)
{
    if (!m_player)
        return;
    // The engine may have dropped the file's track (a new stream): put the file back.
    if (kind == QLatin1String("file") && m_session && (id.isEmpty() || !m_session->extTrack(*m_player))) {
        run(m_session->showExternal(m_player, encodingId(), appLanguage()), true);
        return;
    }
    if (kind == QLatin1String("file") && !m_session)
        return;
    // The lambda takes its values as parameters instead of captures: parameters are copied into
    // the coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement.
    run([](QPointer<EnginePlayer> p, QString sid) -> QCoro::Task<> {
        if (p)
            co_await p->setEngineProperty(QStringLiteral("sid"), sid);
    }(m_player, id), true);
}

// The new delay is the session's present delay plus the step. Only the sheet is refreshed;
// changed() is not emitted for it.
void SubtitleSheetModel::stepDelay(double step)
{
    if (m_session)
        run(m_session->setDelay(m_player, m_session->delay() + step), false);
}

void SubtitleSheetModel::stepScale(double step)
{
    if (!m_settings)
        return;
    // Plain additions; the style clamps to its bounds.
    m_settings->setSubtitleScale(m_settings->subtitleScale() + step);
    rebuild();
    Q_EMIT changed();
}

void SubtitleSheetModel::chooseEncoding(const QString &id)
{
    // Choosing the encoding already in use does nothing, so the file is not decoded again and the
    // host hears no change.
    if (!m_settings || id == m_settings->subtitleEncoding())
        return;
    // Stored before the session applies it, so the label shows the new choice and files added
    // later use it too.
    m_settings->setSubtitleEncoding(id);
    if (m_session)
        run(m_session->applyEncoding(m_player, id, appLanguage()), true);
    else {
        // With no session there is no text to decode again, but the label and the host still need
        // the new setting.
        rebuild();
        Q_EMIT changed();
    }
}

void SubtitleSheetModel::openStyle(QQuickItem *context)
{
    // The task ends when the style sheet closes; the rebuild that follows picks up a scale changed
    // there, and the host is told.
    run(showSubtitleStyleSheet(context, m_settings), true);
}

// ---- Audio sheet

AudioSheetModel::AudioSheetModel(QPointer<EnginePlayer> player, QPointer<AudioDelay> delay,
                                 std::optional<QString> openingAid, QObject *parent)
    : QObject(parent), m_player(player), m_delay(delay), m_openingAid(std::move(openingAid))
{
    if (m_player)
        connect(m_player, &EnginePlayer::tracksChanged, this, &AudioSheetModel::rebuild);
    rebuild();
}

// Same idea as the subtitle rows, but with one kind of row: off is an ordinary entry, and there is
// no external file to separate.
void AudioSheetModel::rebuild()
{
    m_rows.clear();
    const PlayerTracks all = m_player ? PlayerTracks::fromTrackList(m_player->tracks()) : PlayerTracks();
    QList<PlayerTrack> tracks;
    QStringList ids;
    for (const PlayerTrack &t : all.audio) {
        if (t.id == QLatin1String("auto"))
            continue;
        tracks << t;
        ids << t.id;
    }
    // The engine lists no "off" entry of its own; the sheet offers one as an ordinary row.
    if (!ids.contains(QStringLiteral("no"))) {
        // Appended after the engine's tracks, so off is the last row here, while the subtitle
        // sheet puts its off row first.
        tracks << PlayerTrack{QStringLiteral("no"), QString(), std::nullopt};
        ids << QStringLiteral("no");
    }
    QString current = selectedTrack(all.audio).id;
    // As with subtitles, the id read at opening replaces "auto"; without one no row is marked.
    if (current == QLatin1String("auto"))
        current = m_openingAid.value_or(QStringLiteral("auto"));
    m_title = tr2(QStringLiteral("Audio"), QStringLiteral("Ses")) + QStringLiteral(" (") +
              QString::number(pickableTrackCount(ids)) + QLatin1Char(')');
    for (const PlayerTrack &t : tracks) {
        m_rows.append(QVariantMap{{QStringLiteral("id"), t.id},
                                  {QStringLiteral("label"), trackLabel(t)},
                                  {QStringLiteral("marked"), t.id == current}});
    }
    Q_EMIT rebuilt();
}

QString AudioSheetModel::delayValue() const
{
    return delayText(m_delay ? m_delay->seconds() : 0.0) + secondsSuffix();
}

QString AudioSheetModel::delayTooltip(double step) const
{
    return delayStepTooltip(tr2(QStringLiteral("Audio delay "), QStringLiteral("Ses gecikmesi ")), step);
}

void AudioSheetModel::stepDelay(double step)
{
    if (!m_delay)
        return;
    QPointer<AudioSheetModel> self(this);
    // The values go in as parameters so that they live in the coroutine frame, and the target is
    // worked out before the task starts. The delay is set through guarded(), so the rebuild after
    // it also runs when the engine refuses.
    [](QPointer<AudioSheetModel> self, QPointer<AudioDelay> delay, QPointer<EnginePlayer> player,
       double seconds) -> QCoro::Task<> {
        co_await guarded(delay->set(player, seconds));
        if (self)
            self->rebuild();
    }(self, m_delay, m_player, m_delay->seconds() + step);
    // Refreshes without waiting for the engine; the task rebuilds once more when it is done.
    rebuild();
}

// ---- Style sheet

namespace {

// Colors are 0xAARRGGBB. The text colors are fully opaque; the backgrounds start with a fully
// transparent entry and are otherwise about two thirds opaque (0xAA of 0xFF).
constexpr quint32 kTextSwatches[] = {0xFFFFFFFF, 0xFFF2C037, 0xFF00E5FF, 0xFF69F0AE, 0xFFFF6E6E, 0xFFFFB3D9, 0xFF000000};
constexpr quint32 kBackgroundSwatches[] = {0x00000000, 0xAA000000, 0xAA3A3A3A, 0xAA1A237E, 0xAA4A148C};

// A color with zero alpha becomes the "none" swatch, but only when the caller passes a label for
// it; the text colors pass none, so each of theirs is labelled by its hex value.
QVariantList swatches(std::span<const quint32> values, quint32 selected, const std::optional<QString> &noneLabel)
{
    QVariantList out;
    for (const quint32 v : values) {
        const bool none = noneLabel && (v >> 24) == 0;
        // Sent as a double because 0xFFFFFFFF does not fit a signed 32-bit int, while a double
        // holds every 32-bit value exactly. pickText and pickBackground convert it back.
        out.append(QVariantMap{{QStringLiteral("value"), double(v)},
                               {QStringLiteral("color"), QColor::fromRgba(v)},
                               {QStringLiteral("selected"), v == selected},
                               {QStringLiteral("none"), none},
                               {QStringLiteral("label"),
                                none ? *noneLabel : tr2(QStringLiteral("Color "), QStringLiteral("Renk ")) + swatchHex(v)}});
    }
    return out;
}

}  // namespace

QString swatchHex(quint32 argb)
{
    // The mask drops the alpha byte: 0xFFF2C037 gives "F2C037". Padding to six digits keeps black
    // as "000000".
    return QStringLiteral("%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

SubtitleStyleSheetModel::SubtitleStyleSheetModel(SettingsStore *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

// Read from the settings at each call, so the model holds no copy that could go stale. Without
// settings it is always the default style.
SubtitleStyle SubtitleStyleSheetModel::style() const
{
    return m_settings ? m_settings->subtitleStyle() : SubtitleStyle::defaults();
}

// The single way back to the settings for every edit here. The signal is sent even without
// settings, so a control the user moved reads its unchanged value again.
void SubtitleStyleSheetModel::store(const SubtitleStyle &style)
{
    if (m_settings)
        m_settings->setSubtitleStyle(style);
    Q_EMIT styleChanged();
}

QVariantList SubtitleStyleSheetModel::textSwatches() const
{
    return swatches(kTextSwatches, style().textColor(), std::nullopt);
}

QVariantList SubtitleStyleSheetModel::backgroundSwatches() const
{
    // The selected swatch is found by the whole ARGB value: a background with the same color but
    // another alpha selects nothing.
    return swatches(kBackgroundSwatches, style().backgroundColor(), tr2(QStringLiteral("None"), QStringLiteral("Yok")));
}

QColor SubtitleStyleSheetModel::textColor() const { return style().textColorValue(); }
QColor SubtitleStyleSheetModel::boxColor() const
{
    // Box color, font size and shadows all ask for textStyle(22), so the parts of the preview
    // belong to the same size.
    return style().textStyle(22).background.value_or(QColor(Qt::transparent));
}
bool SubtitleStyleSheetModel::outline() const { return style().outline(); }
bool SubtitleStyleSheetModel::bold() const { return style().bold(); }
double SubtitleStyleSheetModel::previewFontSize() const { return style().textStyle(22).fontSize; }

QVariantList SubtitleStyleSheetModel::shadows() const
{
    return shadowMaps(style().textStyle(22).shadows);
}

QString SubtitleStyleSheetModel::scaleValue() const
{
    return QString::number(std::lround(style().scale() * 100)) + QLatin1Char('%');
}

bool SubtitleStyleSheetModel::canShrink() const { return style().scale() > SubtitleStyle::kMinScale; }
bool SubtitleStyleSheetModel::canGrow() const { return style().scale() < SubtitleStyle::kMaxScale; }

void SubtitleStyleSheetModel::pickText(double value)
{
    // Each edit fills in just its own field of Changes and applies it to the style as stored now,
    // so edits made one after another add up.
    SubtitleStyle::Changes c;
    c.textColor = quint32(value);
    store(style().copyWith(c));
}

void SubtitleStyleSheetModel::pickBackground(double value)
{
    SubtitleStyle::Changes c;
    c.backgroundColor = quint32(value);
    store(style().copyWith(c));
}

void SubtitleStyleSheetModel::setOutline(bool on)
{
    SubtitleStyle::Changes c;
    c.outline = on;
    store(style().copyWith(c));
}

void SubtitleStyleSheetModel::setBold(bool on)
{
    SubtitleStyle::Changes c;
    c.bold = on;
    store(style().copyWith(c));
}

void SubtitleStyleSheetModel::stepScale(double step)
{
    SubtitleStyle::Changes c;
    // Steps from the stored scale, not from the rounded percentage on screen.
    c.scale = style().scale() + step;
    store(style().copyWith(c));
}

void SubtitleStyleSheetModel::reset()
{
    store(SubtitleStyle::defaults());
}

// Edits are stored as they are made, so there is nothing to save or return when the sheet closes.
QCoro::Task<> showSubtitleStyleSheet(QPointer<QQuickItem> context, SettingsStore *settings)
{
    if (!context)
        co_return;
    SubtitleStyleSheetModel model(settings);
    co_await showAppSheet(context, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/sheets/SubtitleStyleSheet.qml")),
                          {{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}});
}

// ---- Opening them

QCoro::Task<std::optional<QString>> pickSubtitleEncoding(QPointer<QQuickItem> context, QString current)
{
    if (!context)
        co_return std::nullopt;
    const std::optional<QVariant> picked = co_await showAppSheet(
        context, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/sheets/SubtitleEncodingSheet.qml")),
        {{QStringLiteral("rows"), subtitleEncodingRows(current)}});
    // A sheet closed without a choice, or with an empty one, gives none, which tells the caller to
    // leave the encoding alone.
    if (!picked || !picked->isValid() || picked->toString().isEmpty())
        co_return std::nullopt;
    co_return picked->toString();
}

// Works in two stages. While the sheet is open the model applies taps and passes each change to
// the host. When it closes with "file", "network" or "online", the matching source is asked for a
// subtitle, which is handed to the session. Any other result ends here.
QCoro::Task<> showSubtitleSheet(SubtitleSheetHost host)
{
    if (!host.context || !host.player)
        co_return;
    // Asked before the model is built, because its rebuild() cannot wait and needs the id whenever
    // the engine reports "auto".
    const std::optional<QString> sid = co_await mpvTrackId(host.player, QStringLiteral("sid"));
    if (!host.context)
        co_return;
    SubtitleSheetModel model(host.player, host.session, host.settings, sid,
                             {host.allowFile, bool(host.fromNetwork), bool(host.fromOnline)});
    // Capturing host by reference holds because host is a parameter of this coroutine: it lives in
    // the same frame as the model and is destroyed after it.
    QObject::connect(&model, &SubtitleSheetModel::changed, [&host] {
        if (host.onChanged)
            host.onChanged();
    });
    QPointer<QQuickItem> context = host.context;
    const std::optional<QVariant> closed = co_await showAppSheet(
        context, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/sheets/SubtitleSheet.qml")),
        {{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}});
    if (!context || !closed)
        co_return;
    const QString how = closed->toString();
    auto changed = [&host] {
        if (host.onChanged)
            host.onChanged();
    };
    if (how == QLatin1String("file") && host.allowFile && host.session) {
        // A picker given by the host takes the place of the app's own.
        const SubtitleFilePicker::Pick pick = host.pickFile ? host.pickFile : SubtitleFilePicker::pick;
        std::optional<QString> path;
        std::optional<QString> error;
        try {
            if (pick)
                path = co_await pick();
        } catch (...) {
            // Kept as text and shown further down, once the host has been told and the context is
            // known to be alive.
            error = tr2(QStringLiteral("This subtitle file couldn't be read."),
                        QString::fromUtf8("Bu altyazı dosyası okunamadı."));
        }
        if (!context)
            co_return;
        // No path and no error means the user cancelled; the steps below then add nothing and show
        // no message.
        if (path) {
            PickedSubtitle picked = readSubtitleFile(l10n(), *path);
            // A file that was opened but could not be used brings its own message, which replaces
            // any earlier one.
            error = picked.error;
            // The session is checked again because it may have ended while the picker was open.
            if (picked.subtitle && host.session)
                co_await host.session->useExternal(host.player, std::move(*picked.subtitle),
                                                   host.settings ? host.settings->subtitleEncoding() : QStringLiteral("auto"),
                                                   appLanguage());
        }
        if (!context)
            co_return;
        changed();
        if (error)
            toast(*error, true);
        co_return;
    }
    // Stays empty for any other closing result, and also when the host offers no such source;
    // either way the function ends. The copy held here keeps the callable alive while its task
    // runs.
    std::function<QCoro::Task<std::optional<ExternalSubtitle>>()> action;
    if (how == QLatin1String("network"))
        action = host.fromNetwork;
    else if (how == QLatin1String("online"))
        action = host.fromOnline;
    if (!action || !host.session)
        co_return;
    std::optional<ExternalSubtitle> subtitle = co_await action();
    if (!context || !subtitle || !host.session)
        co_return;
    // Copied first, because the subtitle is moved into the session before the message needs its
    // name.
    const QString name = subtitle->name;
    co_await host.session->useExternal(host.player, std::move(*subtitle),
                                       host.settings ? host.settings->subtitleEncoding() : QStringLiteral("auto"),
                                       appLanguage());
    if (!context)
        co_return;
    changed();
    toast(tr2(QStringLiteral("Subtitle added: "), QStringLiteral("Altyazı eklendi: ")) + name);
}

// Unlike the subtitle sheet, the track is set only after the sheet has closed with an id; delay
// steps are applied by the model while it is open.
QCoro::Task<> showAudioSheet(QPointer<QQuickItem> context, QPointer<EnginePlayer> player, QPointer<AudioDelay> delay)
{
    if (!context || !player)
        co_return;
    const std::optional<QString> aid = co_await mpvTrackId(player, QStringLiteral("aid"));
    if (!context)
        co_return;
    AudioSheetModel model(player, delay, aid);
    const std::optional<QVariant> chosen = co_await showAppSheet(
        context, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/sheets/AudioSheet.qml")),
        {{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}});
    // Dismissed, closed without a track, or the player ended meanwhile: the audio stays as it is.
    if (!chosen || !chosen->isValid() || chosen->toString().isEmpty() || !player)
        co_return;
    co_await player->setEngineProperty(QStringLiteral("aid"), chosen->toString());
}

// Lets QML use the encoding sheet with a callback, since it cannot wait for the task itself. The
// callback gets the chosen id, or undefined when nothing was chosen.
void PlayerSheetsBridge::pickSubtitleEncoding(QQuickItem *context, const QString &current, const QJSValue &done)
{
    [](QPointer<QQuickItem> context, QString current, QJSValue done) -> QCoro::Task<> {
        // The namespace is needed: without it the name would find this class's own method instead
        // of the free function.
        const std::optional<QString> id = co_await vexo::pickSubtitleEncoding(context, current);
        if (done.isCallable())
            done.call({id ? QJSValue(*id) : QJSValue()});
    }(context, current, done);
}

void registerPlayerSheets()
{
    // Has to run before QML that imports Vexo.Sheets is loaded. The engine owns the bridge object
    // created here.
    qmlRegisterSingletonType<PlayerSheetsBridge>("Vexo.Sheets", 1, 0, "PlayerSheets",
                                                 [](QQmlEngine *, QJSEngine *) -> QObject * { return new PlayerSheetsBridge; });
}

}  // namespace vexo
