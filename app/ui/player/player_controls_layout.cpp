/*
 * Builds the player chrome's control lists from a snapshot of the screen's state.
 * playerControlsLayout runs once from top to bottom, appending to the top bar's two lists, then
 * the centre row, then choosing the bottom bar; the order of the appends is the order of the
 * controls. It keeps nothing between calls, so a changed state needs a new call. The toMap methods
 * then turn the result into nested variant maps under string keys.
 */
#include "ui/player/player_controls_layout.h"

#include "l10n/app_localizations.h"
#include "ui/sheets/player_options_sheet.h"

#include <QVariantList>

namespace vexo {

namespace {

QString pick(bool tr, const char *en, const char *turkish) { return QString::fromUtf8(tr ? turkish : en); }

// An empty label falls back to the tip, shortcut hint included, as for "list". The centre row
// passes its own labels, which keeps hints such as "(P)" out of them.
PlayerControl control(const QString &id, const QString &tip, const QString &label = {}, const QString &key = {}) {
    PlayerControl c;
    c.id = id;
    c.tip = tip;
    c.label = label.isEmpty() ? tip : label;
    c.key = key;
    return c;
}

QVariantList mapsOf(const QList<PlayerControl> &controls) {
    QVariantList out;
    for (const PlayerControl &c : controls)
        out << c.toMap();
    return out;
}

}  // namespace

// Readers find these values by string at run time, so the compiler does not catch a key renamed on
// one side only.
QVariantMap PlayerControl::toMap() const {
    return {{QStringLiteral("id"), id},       {QStringLiteral("tip"), tip},         {QStringLiteral("label"), label},
            {QStringLiteral("key"), key},     {QStringLiteral("big"), big},         {QStringLiteral("opacity"), opacity},
            {QStringLiteral("inert"), inert}};
}

QVariantMap PlayerControlsLayout::toMap() const {
    return {{QStringLiteral("main"), mapsOf(mainButtons)},
            {QStringLiteral("extras"), mapsOf(extraButtons)},
            {QStringLiteral("centre"), mapsOf(centreRow)},
            {QStringLiteral("centreGap"), centreGap},
            {QStringLiteral("windowFullscreen"), windowFullscreen},
            {QStringLiteral("aspect"), aspect},
            {QStringLiteral("skipSeconds"), skipSeconds},
            {QStringLiteral("seekBar"), seekBar},
            {QStringLiteral("volumeBar"), volumeBar}};
}

// With noSource set and the other fields at their defaults, the result is "back" on the left,
// "badges", "aspect" and "fullscreen" on the right, an empty centre row and neither bottom bar.
PlayerControlsLayout playerControlsLayout(const PlayerControlsState &s) {
    const bool tr = s.turkish;
    // The casts give both branches of the conditional one common base type. Only the aspect
    // tooltip takes its text from here; the other strings go through pick.
    const AppLocalizations &l10n = tr ? static_cast<const AppLocalizations &>(AppLocalizationsTr::instance())
                                      : static_cast<const AppLocalizations &>(AppLocalizationsEn::instance());
    PlayerControlsLayout out;
    out.windowFullscreen = s.windowFullscreen;
    out.aspect = s.aspect;
    out.skipSeconds = s.skipSeconds;

    // Top bar.
    out.mainButtons << control(QStringLiteral("back"), pick(tr, "Back", "Geri"));
    if (s.live && !s.noSource)
        out.mainButtons << control(QStringLiteral("guide"), pick(tr, "Program guide", "Program rehberi"));
    if (!s.noSource)
        out.mainButtons << control(QStringLiteral("list"),
                                   pick(tr, "Channels, movies & series (C)", "Kanallar, filmler ve diziler (C)"));

    // Added in every state, with tip and label both empty because the label falls back to the
    // empty tip.
    out.extraButtons << control(QStringLiteral("badges"), QString());
    // A single variant leaves nothing to choose, so the button needs at least two.
    if (s.live && s.variants >= 2)
        out.extraButtons << control(QStringLiteral("quality"), pick(tr, "Quality", "Kalite"), {},
                                    QStringLiteral("playerQualityChip"));
    if (s.hasPlayer)
        out.extraButtons << control(QStringLiteral("audio"), pick(tr, "Audio", "Ses"), {}, QStringLiteral("playerAudioIptv"));
    // On demand, a player is enough for this button; a live stream must also list a subtitle
    // track.
    if (s.hasPlayer && (s.onDemand || s.liveSubtitleTrack))
        out.extraButtons << control(QStringLiteral("subtitles"), pick(tr, "Subtitles", "Altyazı"));
    if (!s.noSource)
        out.extraButtons << control(QStringLiteral("multiview"), pick(tr, "Multiview", "Çoklu Ekran"));
    if (s.pipSupported && !s.noSource)
        out.extraButtons << control(QStringLiteral("pip"), pick(tr, "Picture in Picture", "Resim İçinde Resim"), {},
                                    QStringLiteral("playerPip"));
    // Narrow screens go without this button: a width of 699 leaves it out, 700 includes it. The
    // tooltip is built from the current aspect, so it changes with each step.
    if (s.width >= 700)
        out.extraButtons << control(QStringLiteral("aspect"), aspectNextTooltip(l10n, s.aspect) + QStringLiteral(" (A)"),
                                    {}, QStringLiteral("playerAspect"));
    out.extraButtons << control(QStringLiteral("fullscreen"), s.windowFullscreen
                                                                  ? pick(tr, "Exit full screen (F)", "Tam ekrandan çık (F)")
                                                                  : pick(tr, "Full screen (F)", "Tam ekran (F)"));
    // Being in portrait is enough on its own, so the way back to landscape stays even when the
    // video is not upright.
    if (!s.desktop && s.hasPlayer && !s.noSource && (s.portrait || s.uprightVideo))
        out.extraButtons << control(QStringLiteral("portrait"), s.portrait ? pick(tr, "Back to landscape", "Yataya çevir")
                                                                           : pick(tr, "Rotate to portrait", "Dikeye çevir"),
                                    {}, QStringLiteral("playerPortrait"));
    if (s.hasPlayer && !s.noSource)
        out.extraButtons << control(QStringLiteral("options"), pick(tr, "Playback options", "Oynatma seçenekleri"), {},
                                    QStringLiteral("playerMore"));

    // Centre row.
    if (s.hasPlayer && !s.failure) {
        const QString n = QString::number(s.skipSeconds);
        const bool zapping = s.live && s.channels >= 2 && !s.noSource;
        const bool episodes = s.onDemand && s.episodeSpot;
        // An episode gives the fullest row on demand, previousEpisode, skipBack, playPause,
        // skipForward, nextEpisode, hence the tighter gap. A live channel with zapping gets
        // previousChannel, playPause, nextChannel at 28.
        out.centreGap = episodes ? 12 : 28;
        if (episodes)
            out.centreRow << control(QStringLiteral("previousEpisode"), pick(tr, "Previous episode (P)", "Önceki bölüm (P)"),
                                     pick(tr, "Previous episode", "Önceki bölüm"));
        // The step is written into the text: 5 gives the tip "Back 5 s (←)" and the label "Back 5
        // s". Turkish word order differs between the two, so each string is assembled separately.
        if (s.onDemand)
            out.centreRow << control(QStringLiteral("skipBack"),
                                     tr ? n + QStringLiteral(" sn geri (←)") : QStringLiteral("Back ") + n + QStringLiteral(" s (←)"),
                                     tr ? QStringLiteral("Geri ") + n + QStringLiteral(" sn") : QStringLiteral("Back ") + n + QStringLiteral(" s"),
                                     QStringLiteral("playerSkipBack"));
        if (zapping)
            out.centreRow << control(QStringLiteral("previousChannel"), pick(tr, "Previous channel (↑)", "Önceki kanal (↑)"),
                                     pick(tr, "Previous channel", "Önceki kanal"));
        // The tip names both actions and stays fixed, while the label names what a tap would do
        // now: "Pause" during playback, "Play" otherwise.
        PlayerControl play = control(QStringLiteral("playPause"), pick(tr, "Play/Pause (Space)", "Oynat/Duraklat (Boşluk)"),
                                     s.playing ? pick(tr, "Pause", "Duraklat") : pick(tr, "Play", "Oynat"));
        play.big = true;
        out.centreRow << play;
        if (s.onDemand)
            out.centreRow << control(QStringLiteral("skipForward"),
                                     tr ? n + QStringLiteral(" sn ileri (→)") : QStringLiteral("Forward ") + n + QStringLiteral(" s (→)"),
                                     tr ? QStringLiteral("İleri ") + n + QStringLiteral(" sn") : QStringLiteral("Forward ") + n + QStringLiteral(" s"),
                                     QStringLiteral("playerSkipForward"));
        if (episodes) {
            PlayerControl next = control(QStringLiteral("nextEpisode"), pick(tr, "Next episode (N)", "Sonraki bölüm (N)"),
                                         pick(tr, "Next episode", "Sonraki bölüm"));
            // The button stays in the row at the last episode, since dropping it would leave fewer
            // buttons after Play than before it. Opacity only dims it; inert is what marks the tap
            // as dead, so the two are set together.
            if (s.lastEpisode) {
                next.opacity = 0.35;
                next.inert = true;
            }
            out.centreRow << next;
        }
        if (zapping)
            out.centreRow << control(QStringLiteral("nextChannel"), pick(tr, "Next channel (↓)", "Sonraki kanal (↓)"),
                                     pick(tr, "Next channel", "Sonraki kanal"));
    }

    // Bottom.
    out.seekBar = s.onDemand && s.hasPlayer && !s.noSource;
    // Reads the seekBar just computed, so it must come after it; the two bars are never both on.
    // On demand without a source or a player, neither is.
    out.volumeBar = s.live && !out.seekBar;
    return out;
}

}  // namespace vexo
