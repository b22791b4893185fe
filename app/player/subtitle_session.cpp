/*
 * Loads external subtitle files, hands them to the engine as in-memory tracks, and keeps subtitle
 * and audio delays. A picked file is read as raw bytes and decoded on a worker, and its text is
 * then added under the file's name. SubtitleSession keeps the bytes, so that a change of encoding
 * can decode them again and replace the track. The engine tasks suspend, so after each wait they
 * must check that the session, player and file they need are still there.
 */
#include "player/subtitle_session.h"

#include "core/worker.h"
#include "player/subtitle_decoding.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "player/engine_player.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {

QString unreadable(const AppLocalizations &l10n)
{
    return tr2(l10n, QStringLiteral("This subtitle file couldn't be read."),
               QStringLiteral("Bu altyazı dosyası okunamadı."));
}

PlayerTracks tracksOf(const EnginePlayer &player)
{
    return PlayerTracks::fromTrackList(player.tracks());
}

// Up to 8 MiB of legacy code page guessing and decoding: on a worker, not the UI thread.
QCoro::Task<DecodedSubtitle> decodeOffThread(QByteArray bytes, QString encoding, std::optional<QString> language)
{
    return runWorker([bytes, encoding, language] { return decodeSubtitle(bytes, encoding, language); });
}

QCoro::Task<> addDecoded(QPointer<EnginePlayer> player, QString name, QString text)
{
    if (!player)
        co_return;
    // The language comes from the file name; an empty one still fills its place in the command.
    const QString lang = subtitleNameLanguage(name).value_or(QString());
    // "select" makes the new track the current one, and the name becomes its title, by which
    // extTrack finds it again.
    co_await player->command({QStringLiteral("sub-add"), kMemorySubtitlePrefix + text, QStringLiteral("select"),
                              name, lang});
}

}  // namespace

const QStringList &subtitleFileExtensions()
{
    static const QStringList accepted = {"srt", "ass", "ssa", "vtt", "sub", "smi", "txt"};
    return accepted;
}

PickedSubtitle readSubtitleFile(const AppLocalizations &l10n, const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name without a dot gets an empty extension, which the list refuses.
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (!subtitleFileExtensions().contains(ext))
        return {std::nullopt, unreadable(l10n)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, unreadable(l10n)};
    const QString tooBig = tr2(l10n, QStringLiteral("This file is too big for a subtitle."),
                               QStringLiteral("Bu dosya altyazı için çok büyük."));
    if (file.size() > kMaxSubtitleFileBytes)
        return {std::nullopt, tooBig};
    // One byte over the limit is asked for, so a file that grew after the size check is still
    // noticed, without reading all of it.
    const QByteArray bytes = file.read(kMaxSubtitleFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, unreadable(l10n)};
    if (bytes.size() > kMaxSubtitleFileBytes)
        return {std::nullopt, tooBig};
    // The code page is provisional; showExternal sets the real one after decoding.
    return {ExternalSubtitle{name, bytes, QStringLiteral("utf-8")}, std::nullopt};
}

QString trackDisplayName(const AppLocalizations &l10n, const QString &id, const QString &title,
                         const std::optional<QString> &language)
{
    if (id == QLatin1String("no"))
        return tr2(l10n, QStringLiteral("Off"), QStringLiteral("Kapalı"));
    QStringList parts;
    // A code that cannot be normalized is shown as it came. With neither language nor title the id
    // serves, as in "Track 3".
    if (const std::optional<QString> code = normalizeLangCode(language))
        parts << langName(l10n, *code);
    else if (language && !language->isEmpty())
        parts << *language;
    if (!title.isEmpty())
        parts << title;
    if (parts.isEmpty())
        return tr2(l10n, QStringLiteral("Track "), QStringLiteral("İz ")) + id;
    return parts.join(QStringLiteral(" · "));
}

QCoro::Task<std::optional<QString>> mpvTrackId(QPointer<EnginePlayer> player, QString property)
{
    if (!player)
        co_return std::nullopt;
    const std::optional<QString> value = co_await player->getEngineProperty(property);
    if (!value || value->isEmpty())
        co_return std::nullopt;
    co_return value;
}

int pickableTrackCount(const QStringList &ids)
{
    // "auto" and "no" are choices, not tracks: auto, no, 1 and 2 count as 2.
    return int(std::count_if(ids.begin(), ids.end(), [](const QString &id) {
        return id != QLatin1String("auto") && id != QLatin1String("no");
    }));
}

std::optional<QString> subtitleNameLanguage(const QString &name)
{
    const QStringList parts = name.toLower().split(u'.');
    // The language sits between name and extension: "film.tr.srt" yields "tr", but "tr.srt" has
    // just two parts, and there "tr" is the name itself.
    if (parts.size() <= 2)
        return std::nullopt;
    return normalizeLangCode(parts.at(parts.size() - 2));
}

double roundedDelay(double seconds, double limit)
{
    const double clamped = std::clamp(seconds, -limit, limit);
    // Rounding through text gives the double nearest to one decimal, so repeated steps of 0.1
    // don't pile up error: 0.30000000000000004 becomes 0.3.
    return QString::number(clamped, 'f', 1).toDouble();
}

QString delayText(double seconds)
{
    return QString::number(seconds, 'f', 1);
}

std::optional<PlayerTrack> SubtitleSession::extTrack(const EnginePlayer &player) const
{
    if (!m_external)
        return std::nullopt;
    // The engine assigns the ids, so the file name given as title is what identifies our track.
    for (const PlayerTrack &t : tracksOf(player).subtitles) {
        if (t.title == m_external->name && t.id != QLatin1String("auto") && t.id != QLatin1String("no"))
            return t;
    }
    return std::nullopt;
}

bool SubtitleSession::extSelected(const EnginePlayer &player) const
{
    const PlayerTrack current = selectedTrack(tracksOf(player).subtitles);
    // A selected in-memory track counts as the external one as long as a file is held; otherwise
    // the ids are compared.
    if (current.inMemory)
        return m_external.has_value();
    const std::optional<PlayerTrack> ext = extTrack(player);
    return ext && ext->id == current.id;
}

QCoro::Task<> SubtitleSession::useExternal(QPointer<EnginePlayer> player, ExternalSubtitle subtitle, QString encoding,
                                           std::optional<QString> language)
{
    // Stored before decoding starts, so a task still waiting for an earlier file sees that it was
    // replaced.
    m_external = std::move(subtitle);
    co_await showExternal(player, encoding, language);
}

QCoro::Task<> SubtitleSession::showExternal(QPointer<EnginePlayer> player, QString encoding,
                                            std::optional<QString> language)
{
    if (!m_external || !player)
        co_return;
    QPointer<SubtitleSession> self(this);
    // This copy shares the buffer and keeps it alive during the wait. Its address therefore can't
    // be reused, and comparing pointers below tells whether the same file is still held, without
    // comparing contents.
    const QByteArray bytes = m_external->bytes;
    const QString name = m_external->name;
    const DecodedSubtitle decoded = co_await decodeOffThread(bytes, encoding, language);
    // Another file or player came meanwhile: this one is no longer wanted.
    if (!self || !player || !m_external || m_external->name != name ||
        m_external->bytes.constData() != bytes.constData())
        co_return;
    m_external->codepage = decoded.codepage;
    // The old track goes first, or two tracks would carry the same title and extTrack could find
    // the outdated one.
    const std::optional<PlayerTrack> old = extTrack(*player);
    if (old)
        co_await player->command({QStringLiteral("sub-remove"), old->id});
    if (!self || !player)
        co_return;
    co_await addDecoded(player, name, decoded.text);
}

// Leaves m_external alone, so a track added this way is not decoded again by applyEncoding.
QCoro::Task<> SubtitleSession::addTrack(QPointer<EnginePlayer> player, ExternalSubtitle subtitle, QString encoding,
                                        std::optional<QString> language)
{
    const DecodedSubtitle decoded = co_await decodeOffThread(subtitle.bytes, encoding, language);
    co_await addDecoded(player, subtitle.name, decoded.text);
}

QCoro::Task<> SubtitleSession::applyEncoding(QPointer<EnginePlayer> player, QString encoding,
                                             std::optional<QString> language)
{
    if (!m_external || !player)
        co_return;
    QPointer<SubtitleSession> self(this);
    // Both must be read before showExternal, because adding the track again selects it.
    const bool wasSelected = extSelected(*player);
    const PlayerTrack noted = selectedTrack(tracksOf(*player).subtitles);
    co_await showExternal(player, encoding, language);
    if (!self || !player || wasSelected || noted.inMemory)
        co_return;
    // The external track was not in use, so the earlier selection is put back.
    co_await player->setEngineProperty(QStringLiteral("sid"), noted.id);
}

QCoro::Task<> SubtitleSession::setDelay(QPointer<EnginePlayer> player, double seconds)
{
    // Kept even without a player, so the value shown and the value sent are the same rounded
    // number.
    m_delay = roundedDelay(seconds, kMaxDelay);
    if (player)
        co_await player->setEngineProperty(QStringLiteral("sub-delay"), delayText(m_delay));
}

// Clears the session's own state only; nothing is sent to the engine.
void SubtitleSession::reset()
{
    m_external.reset();
    m_delay = 0;
}

QCoro::Task<> AudioDelay::set(QPointer<EnginePlayer> player, double seconds)
{
    // Remembered so that follow can tell a new player from the one that already has the delay.
    m_player = player;
    m_seconds = roundedDelay(seconds, kMaxDelay);
    if (player)
        co_await player->setEngineProperty(QStringLiteral("audio-delay"), delayText(m_seconds));
}

QCoro::Task<> AudioDelay::follow(QPointer<EnginePlayer> player)
{
    // A zero delay is not sent, and neither is one this player was already given.
    if (m_seconds == 0 || !player || player == m_player)
        co_return;
    co_await set(player, m_seconds);
}

}  // namespace vexo
