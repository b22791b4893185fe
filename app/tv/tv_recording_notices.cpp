/*
 * Turns disk and recording events into short Turkish or English notices. The text functions take
 * the language as an argument and keep no state, so they can be called on their own;
 * listenTvRecordings() connects them to the storage and recorder signals and passes their text to
 * the notices object. Language, host and adult lock are consulted when an event arrives, so a
 * change made after subscribing counts for the next notice.
 */
#include "tv/tv_recording_notices.h"

#include "core/text_helpers.h"
#include "l10n/ui_language.h"
#include "tv/tv_notices.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace vexo {

namespace {

bool turkishNow() { return isTurkish(UiLanguage::instance()->l10n()); }

}  // namespace

// The cases are ordered by what still matters: an unplugged disk needs only its label, a read-only
// one gets advice instead of free space, and only a writable one shows space and format. Label
// "USB" with unknown space and format name "exFAT" gives "USB plugged in (? free, exFAT):
// recordings and downloads can go there."
QString tvDiskNoticeText(bool added, const TvVolume &volume, std::optional<qint64> freeBytes, bool turkish) {
    const QString &label = volume.label;
    if (!added)
        return label + (turkish ? QStringLiteral(" çıkarıldı.") : QStringLiteral(" unplugged."));
    if (volume.readOnly)
        return label + (turkish ? QStringLiteral(" takıldı ama yazılamıyor (salt okunur). Videoları izlenebilir; kayıt "
                                                 "için exFAT biçimli bir disk kullanın.")
                                : QStringLiteral(" plugged in but can't be written to (read-only). Its videos can be "
                                                 "watched; use an exFAT disk to record."));
    const QString free = freeBytes ? formatBytes(*freeBytes) : QStringLiteral("?");
    const std::optional<QString> format = tvDiskFormatName(volume);
    const QString inside = format ? free + (turkish ? QStringLiteral(" boş, ") : QStringLiteral(" free, ")) + *format
                                  : free + (turkish ? QStringLiteral(" boş") : QStringLiteral(" free"));
    return turkish ? label + QStringLiteral(" takıldı (") + inside + QStringLiteral("): kayıt ve indirmeler buraya yapılabilir.")
                   : label + QStringLiteral(" plugged in (") + inside +
                         QStringLiteral("): recordings and downloads can go there.");
}

// The target "tv" is a fixed marker and gets a translated label; for any other target the given
// name is shown unchanged.
QString tvTargetLabel(bool turkish, const QString &target, const QString &targetName) {
    if (target == QLatin1String("tv"))
        return turkish ? QStringLiteral("Bu TV") : QStringLiteral("This TV");
    return targetName;
}

QString tvPlace(bool turkish, const std::optional<QString> &disk) {
    if (!disk)
        return turkish ? QStringLiteral("TV'de") : QStringLiteral("on the TV");
    return turkish ? *disk + QStringLiteral(" diskinde") : QStringLiteral("on ") + *disk;
}

// The advice is added only when no disk is named, as it would be pointless to someone already
// using one.
QString tvWithDiskAdvice(bool turkish, const QString &message, const std::optional<QString> &disk) {
    if (disk)
        return message;
    return message + QLatin1Char(' ') +
           (turkish ? QStringLiteral("USB disk takarsanız çok daha uzun sürer.")
                    : QStringLiteral("With a USB disk it lasts much longer."));
}

// Divisions round down and negative input counts as 0. So 89 gives "89 s", 90 and 119 both give "1
// min", 7199 gives "119 min", 7200 gives "2 h 0 min" and 7500 gives "2 h 5 min".
QString tvShortDuration(bool turkish, int seconds) {
    if (seconds < 90)
        return QString::number(std::max(seconds, 0)) + (turkish ? QStringLiteral(" sn") : QStringLiteral(" s"));
    const int minutes = seconds / 60;
    const QString min = turkish ? QStringLiteral(" dk") : QStringLiteral(" min");
    if (minutes < 120)
        return QString::number(minutes) + min;
    return QString::number(minutes / 60) + (turkish ? QStringLiteral(" sa ") : QStringLiteral(" h ")) +
           QString::number(minutes % 60) + min;
}

QString tvRecordingNoticeText(TvRecordEvent event, const TvRecording &r, bool turkish) {
    const QString &channel = r.channel;
    // A missing clip length becomes 0 here. The saved case tests clipSeconds before using this
    // text, but clipFailed does not, so its sender has to fill the length in.
    const QString clip = QString::number(r.clipSeconds.value_or(0));
    const QString target = tvTargetLabel(turkish, r.target, r.targetName);
    switch (event) {
    case TvRecordEvent::saved:
        // The presence of clipSeconds alone separates a saved clip from a full recording.
        if (r.clipSeconds)
            return turkish ? channel + QStringLiteral(": son ") + clip + QStringLiteral(" sn ") + target +
                                 QStringLiteral(" içine kaydedildi")
                           : channel + QStringLiteral(": the last ") + clip + QStringLiteral(" s saved to ") + target;
        return turkish ? channel + QStringLiteral(" kaydı ") + target + QStringLiteral(" içine kaydedildi")
                       : QStringLiteral("Recording of ") + channel + QStringLiteral(" saved to ") + target;
    // Uses the target's own name rather than the "This TV" label, because the message contrasts
    // the unreachable target with this TV, where the recording stays. An empty name would leave a
    // gap in the sentence.
    case TvRecordEvent::failed:
        return turkish ? channel + QStringLiteral(" kaydı ") + r.targetName +
                             QStringLiteral(" hedefine gönderilemedi. Bu TV'de duruyor, bir sonraki açılışta yeniden "
                                            "gönderilecek.")
                       : QStringLiteral("The recording of ") + channel + QStringLiteral(" couldn't reach ") +
                             r.targetName +
                             QStringLiteral(". It stays on this TV and is sent again next time.");
    case TvRecordEvent::clipFailed:
        return turkish ? channel + QStringLiteral(" kanalının son ") + clip + QStringLiteral(" sn'si kaydedilemedi.")
                       : QStringLiteral("The last ") + clip + QStringLiteral(" s of ") + channel +
                             QStringLiteral(" couldn't be saved.");
    }
    // Reached only for a value outside the enumerators; the switch has no default, so compilers
    // can warn when a new event is not handled.
    return {};
}

// Storage and recorder are each optional and are tracked separately, so one can be subscribed in a
// later call than the other. Repeating a call with the same source adds no second connection,
// which would show each notice twice.
void listenTvRecordings(TvStorage *storage, TvRecorder *recorder, TvNotices *notices) {
    // One subscription per source for the life of the process, whatever rebuilds the root.
    static QSet<const QObject *> listened;
    // Returns before a source is marked as listened to, so a later call with a notices object can
    // still subscribe.
    if (!notices)
        return;
    QPointer<TvNotices> target(notices);
    if (storage && !listened.contains(storage)) {
        listened.insert(storage);
        QObject::connect(storage, &TvStorage::changes, notices, [target](bool added, const TvVolume &volume) {
            // Without a host the event is dropped, not kept for later.
            if (!target || !target->hasHost())
                return;
            std::optional<qint64> free;
            // Free space is asked for only where the text uses it; an unplugged disk has no folder
            // left to measure.
            if (added && !volume.readOnly)
                free = diskFreeBytes(volume.dir);
            target->show(tvDiskNoticeText(added, volume, free, turkishNow()), kTvDiskNoticeMs);
        });
    }
    if (recorder && !listened.contains(recorder)) {
        listened.insert(recorder);
        QObject::connect(recorder, &TvRecorder::events, notices,
                         [target](TvRecordEvent event, const TvRecording &recording) {
                             // A recording the adult lock hides from lists must not give its
                             // channel away in a notice either.
                             if (!target || !target->hasHost() || recording.hidden())
                                 return;
                             target->show(tvRecordingNoticeText(event, recording, turkishNow()),
                                          kTvRecordingNoticeMs);
                         });
    }
}

}  // namespace vexo
