/*
 * Builds the display texts, options and questions for one recording, passing tr2 an English and a
 * Turkish wording for each text. The recording's state() settles the status line and which options
 * are offered, while local() settles whether removing means deleting files or only leaving the
 * list. The unplugged disk, when there is one, is handed in by the caller and takes precedence
 * over the other explanations, except while a recording is still running. Nothing is kept between
 * calls.
 */
#include "tv/downloads/tv_recording_rows.h"

#include "l10n/app_localizations.h"
#include "tv/downloads/tv_recording_notices.h"
#include "tv/toolkit/tv_clock_text.h"

namespace vexo {

namespace {

// The literals hold characters outside ASCII, such as "·", "…" and Turkish letters, so they are
// decoded as UTF-8.
QString u8(const char *text) { return QString::fromUtf8(text); }

// 7 becomes "07" and 12 stays "12"; a longer number would not be cut.
QString two(int n) { return QString::number(n).rightJustified(2, u'0'); }

QString unpluggedText(const AppLocalizations &l10n, const QString &disk) {
    return tr2(l10n, u8("This recording is on ") + disk + u8("; the disk isn't plugged in."),
               u8("Bu kayıt ") + disk + u8(" diskinde; disk takılı değil."));
}

}  // namespace

QString tvRecordingWhen(const AppLocalizations &l10n, const TvRecording &r) {
    const QDateTime at = r.started.toLocalTime();
    const QString start = two(at.date().day()) + u'.' + two(at.date().month()) + u'.' + QString::number(at.date().year()) +
                          u' ' + two(at.time().hour()) + u':' + two(at.time().minute());
    // A clip is labelled with its clipSeconds and lengthMs() is not asked. The test is for
    // presence, so a value of 0 would still count as a clip.
    if (r.clipSeconds) {
        const QString s = QString::number(*r.clipSeconds);
        return start + u8(" · ") + tr2(l10n, u8("last ") + s + u8(" s"), u8("son ") + s + u8(" sn"));
    }
    return start + u8(" · ") + tvClockText(r.lengthMs());
}

QString tvRecordingStatus(const AppLocalizations &l10n, const TvRecording &r, const std::optional<QString> &missingDisk) {
    const TvRecordingState state = r.state();
    // A running recording skips this and shows its growing length; in the other states the missing
    // disk hides where the recording went.
    if (missingDisk && state != TvRecordingState::recording)
        return unpluggedText(l10n, *missingDisk);
    const QString target = tvTargetLabel(isTurkish(l10n), r.target, r.targetName);
    switch (state) {
    case TvRecordingState::failed:
        return tr2(l10n, u8("Couldn't reach ") + target + u8("; on this TV"), target + u8(" hedefine gönderilemedi; bu TV'de"));
    case TvRecordingState::done: return tr2(l10n, u8("On ") + target, target + u8(" içinde"));
    case TvRecordingState::uploading:
        return tr2(l10n, u8("Sending to ") + target + u8("…"), target + u8(" hedefine gönderiliyor…"));
    // With no default case, a state added later ends up with the recording text below unless it
    // gets its own case.
    case TvRecordingState::recording: break;
    }
    const QString length = tvClockText(r.lengthMs());
    return tr2(l10n, u8("Recording · ") + length, u8("Kaydediliyor · ") + length);
}

bool tvRecordingPlayable(const TvRecording &r) { return r.state() != TvRecordingState::recording && !r.parts.isEmpty(); }

QList<TvOption> tvRecordingOptions(const AppLocalizations &l10n, const TvRecording &r) {
    QList<TvOption> out;
    if (tvRecordingPlayable(r))
        out.append({u8("\u25B6"), QStringLiteral("play"), tr2(l10n, u8("Play"), u8("Oynat"))});
    if (r.state() == TvRecordingState::failed)
        out.append({u8("\u21BB"), QStringLiteral("retry"), tr2(l10n, u8("Send Again"), u8("Yeniden Gönder"))});
    // Both labels share the id "remove"; tvRecordingRemoveQuestion() makes the same local()
    // choice, so the two must change together.
    if (r.state() != TvRecordingState::recording)
        out.append({u8("\u2716"), QStringLiteral("remove"),
                    r.local() ? tr2(l10n, u8("Delete"), u8("Sil")) : tr2(l10n, u8("Remove from List"), u8("Listeden Kaldır"))});
    return out;
}

TvQuestion tvRecordingRemoveQuestion(const AppLocalizations &l10n, const TvRecording &r) {
    if (r.local()) {
        const QString target = tvTargetLabel(isTurkish(l10n), r.target, r.targetName);
        const QString del = tr2(l10n, u8("Delete"), u8("Sil"));
        return {del,
                tr2(l10n, u8("Delete this recording? It is deleted from ") + target + u8(" too."),
                    u8("Kayıt silinsin mi? ") + target + u8(" içinden de silinir.")),
                del};
    }
    const QString remove = tr2(l10n, u8("Remove from List"), u8("Listeden Kaldır"));
    return {remove,
            tr2(l10n, u8("It leaves this list; the recording stays on its server."),
                u8("Bu listeden çıkar; kayıt sunucusunda kalır.")),
            remove};
}

QString tvRecordingUnreachableText(const AppLocalizations &l10n, const TvRecording &r,
                                   const std::optional<QString> &missingDisk) {
    // The disk is tested first, or a local recording on an unplugged disk would be reported as
    // possibly deleted.
    if (missingDisk)
        return unpluggedText(l10n, *missingDisk);
    if (r.local())
        return tr2(l10n, u8("The recording's file wasn't found (it may have been deleted)."),
                   u8("Kaydın dosyası bulunamadı (silinmiş olabilir)."));
    return tr2(l10n, u8("Its server is no longer saved on this TV."), u8("Kaydın sunucusu artık bu TV'de kayıtlı değil."));
}

}  // namespace vexo
