// Subtitle files from outside the stream, per player view: kept as bytes so they can be decoded
// again in another encoding, handed to the engine as text, and the view's subtitle and audio
// delays.
#pragma once

#include "player/preferred_tracks.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace vexo {

class AppLocalizations;
class EnginePlayer;

struct ExternalSubtitle {
    QString name;  // the file name, also the title of its engine track
    QByteArray bytes;
    QString codepage = QStringLiteral("utf-8");  // what the last decoding used
};

// Largest subtitle file taken from the device.
inline constexpr qint64 kMaxSubtitleFileBytes = 8 * 1024 * 1024;

struct PickedSubtitle {
    std::optional<ExternalSubtitle> subtitle;
    std::optional<QString> error;  // for the user; none with a subtitle or after a cancel
};

// The file endings taken from the device, lower case.
const QStringList &subtitleFileExtensions();

// The checks after the file picker: extension, size, then the bytes. Reads at most one byte
// past the limit, so a file that grows while it is read is refused, never read whole.
PickedSubtitle readSubtitleFile(const AppLocalizations &l10n, const QString &path);

// "Off" for "no"; the language's name and the title joined by " · "; "Track <id>" otherwise.
QString trackDisplayName(const AppLocalizations &l10n, const QString &id, const QString &title,
                         const std::optional<QString> &language);
// "sid" or "aid"; none when empty or unreadable.
QCoro::Task<std::optional<QString>> mpvTrackId(QPointer<EnginePlayer> player, QString property);
int pickableTrackCount(const QStringList &ids);
// The language in a name like film.tr.srt: the second-to-last dot part.
std::optional<QString> subtitleNameLanguage(const QString &name);

class SubtitleSession : public QObject {
    Q_OBJECT
public:
    static constexpr double kMaxDelay = 60;

    explicit SubtitleSession(QObject *parent = nullptr) : QObject(parent) {}

    const std::optional<ExternalSubtitle> &external() const { return m_external; }
    double delay() const { return m_delay; }

    // encoding: the "subEncoding" setting; language: the app's, the hint of a guess.
    QCoro::Task<> useExternal(QPointer<EnginePlayer> player, ExternalSubtitle subtitle, QString encoding,
                              std::optional<QString> language);
    // Puts the external subtitle on the engine again, replacing the track an earlier call made.
    QCoro::Task<> showExternal(QPointer<EnginePlayer> player, QString encoding, std::optional<QString> language);
    // One more file as a track, without making it the session's subtitle.
    QCoro::Task<> addTrack(QPointer<EnginePlayer> player, ExternalSubtitle subtitle, QString encoding,
                           std::optional<QString> language);
    // Decodes the file again after the encoding changed; a stream track or "off" the user chose
    // stays chosen.
    QCoro::Task<> applyEncoding(QPointer<EnginePlayer> player, QString encoding, std::optional<QString> language);
    // Clamped to ±60 s in 0.1 s steps; stored before the engine hears of it.
    QCoro::Task<> setDelay(QPointer<EnginePlayer> player, double seconds);
    void reset();

    std::optional<PlayerTrack> extTrack(const EnginePlayer &player) const;
    bool extSelected(const EnginePlayer &player) const;

private:
    std::optional<ExternalSubtitle> m_external;
    double m_delay = 0;
};

class AudioDelay : public QObject {
    Q_OBJECT
public:
    static constexpr double kMaxDelay = 10;

    explicit AudioDelay(QObject *parent = nullptr) : QObject(parent) {}
    double seconds() const { return m_seconds; }
    QCoro::Task<> set(QPointer<EnginePlayer> player, double seconds);
    // A new engine player of the view gets a non-zero delay.
    QCoro::Task<> follow(QPointer<EnginePlayer> player);

private:
    double m_seconds = 0;
    QPointer<EnginePlayer> m_player;
};

// Clamped to ±limit and brought to one decimal, as the sheets show it.
double roundedDelay(double seconds, double limit);
// The engine's form of a delay: "1.5", "-0.5", "0.0".
QString delayText(double seconds);

}  // namespace vexo
