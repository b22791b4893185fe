/*
 * Builds the short Turkish or English texts about disks and recordings, and puts some of them on
 * screen as notices. The text functions keep no state: the caller passes the language as a flag,
 * so each result depends only on the arguments and on constants. At the end, listenTvRecordings
 * connects the storage and recorder signals to the notices object; each signal is turned into text
 * by tvDiskNoticeText or tvRecordingNoticeText at the moment it arrives. The only state kept
 * between calls is the set of sources already connected.
 */
#include "tv/downloads/tv_recording_notices.h"

#include "core/text_helpers.h"
#include "features/storage/tv_usb_media_backend.h"
#include "l10n/ui_language.h"
#include "tv/toolkit/tv_notices.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace vexo {

namespace {

// Asked again for each notice rather than stored, so a language switched while the app runs
// applies from the next notice on.
bool turkishNow() { return isTurkish(UiLanguage::instance()->l10n()); }

}  // namespace

// The checks run from the least to the most that can be said: gone, readable only, usable.
// `freeBytes` matters only in the last case, so callers may leave it empty for the other two.
QString tvDiskNoticeText(bool added, const TvVolume &volume, std::optional<qint64> freeBytes, bool turkish) {
    const QString &label = volume.label;
    // Tested before `readOnly`, so a read-only disk that is pulled out gets the plain unplugged
    // text and not the advice about its format.
    if (!added)
        return label + (turkish ? QStringLiteral(" çıkarıldı.") : QStringLiteral(" unplugged."));
    if (volume.readOnly)
        return label + (turkish ? QStringLiteral(" takıldı ama yazılamıyor (salt okunur). Videoları izlenebilir; kayıt "
                                                 "için exFAT biçimli bir disk kullanın.")
                                : QStringLiteral(" plugged in but can't be written to (read-only). Its videos can be "
                                                 "watched; use an exFAT disk to record."));
    // Free space that couldn't be read shows as a question mark instead of a misleading zero. With
    // no known format either, a disk labelled "Disk A" gives "Disk A plugged in (? free):
    // recordings and downloads can go there."
    const QString free = freeBytes ? formatBytes(*freeBytes) : QStringLiteral("?");
    const std::optional<QString> format = tvDiskFormatName(volume);
    // The format name is optional: with one the bracket reads "<size> free, <format>", without one
    // the comma goes too. The comma therefore belongs to the first branch's literal and not to the
    // sentence around it.
    const QString inside = format ? free + (turkish ? QStringLiteral(" boş, ") : QStringLiteral(" free, ")) + *format
                                  : free + (turkish ? QStringLiteral(" boş") : QStringLiteral(" free"));
    return turkish ? label + QStringLiteral(" takıldı (") + inside + QStringLiteral("): kayıt ve indirmeler buraya yapılabilir.")
                   : label + QStringLiteral(" plugged in (") + inside +
                         QStringLiteral("): recordings and downloads can go there.");
}

// The id "tv" is the TV's own storage and gets a translated name; any other target shows its
// stored name unchanged, in both languages.
QString tvTargetLabel(bool turkish, const QString &target, const QString &targetName) {
    if (target == QLatin1String("tv"))
        return turkish ? QStringLiteral("Bu TV") : QStringLiteral("This TV");
    return targetName;
}

// No value means the TV itself. The disk name comes first in Turkish and last in English ("Disk A
// diskinde", "on Disk A"), so the whole phrase is built here rather than a translated word being
// joined to the name by callers.
QString tvPlace(bool turkish, const std::optional<QString> &disk) {
    if (!disk)
        return turkish ? QStringLiteral("TV'de") : QStringLiteral("on the TV");
    return turkish ? *disk + QStringLiteral(" diskinde") : QStringLiteral("on ") + *disk;
}

// Adds the hint only when no disk is in use, since with one it would be pointless. The hint is a
// full sentence joined with a single space, so `message` should bring its own closing punctuation.
QString tvWithDiskAdvice(bool turkish, const QString &message, const std::optional<QString> &disk) {
    if (disk)
        return message;
    return message + QLatin1Char(' ') +
           (turkish ? QStringLiteral("USB disk takarsanız çok daha uzun sürer.")
                    : QStringLiteral("With a USB disk it lasts much longer."));
}

// Picks the unit by size and cuts off the remainder instead of rounding: 89 gives "89 s", 90 gives
// "1 min", 7199 gives "119 min" and 7200 gives "2 h 0 min". Negative input shows as "0 s". Hours
// are the largest unit, so a very long time simply shows many hours.
QString tvShortDuration(bool turkish, int seconds) {
    if (seconds < 90)
        return QString::number(std::max(seconds, 0)) + (turkish ? QStringLiteral(" sn") : QStringLiteral(" s"));
    const int minutes = seconds / 60;
    const QString min = turkish ? QStringLiteral(" dk") : QStringLiteral(" min");
    if (minutes < 120)
        return QString::number(minutes) + min;
    // The minutes left over after whole hours: 7500 seconds are 125 minutes, shown as "2 h 5 min".
    return QString::number(minutes / 60) + (turkish ? QStringLiteral(" sa ") : QStringLiteral(" h ")) +
           QString::number(minutes % 60) + min;
}

// A fixed text that doesn't look at what is plugged in; deciding when it fits is up to the caller,
// unlike tvWithDiskAdvice, which checks for a disk itself.
QString tvDiskAdvice(bool turkish) {
    return turkish ? QStringLiteral("Bir USB disk takarsanız ya da Ev Ağı'na bir ağ diski eklerseniz daha iyi olur; yoksa "
                                    "TV'nin yeri dolar ve kaydedemezsiniz.")
                   : QStringLiteral("A USB disk plugged into the TV or a network disk in Home Network works better; "
                                    "otherwise the TV fills up and can't record.");
}

// The folder path is put together from the constants of the USB backend and the recorder, so the
// help text follows if either changes. It already carries its quotation marks and is spliced into
// the middle of both language versions.
QString tvStorageInfoText(bool turkish) {
    // Where the disk keeps recordings: the app's own folder, which the USB backend names the same way.
    const QString folder = QStringLiteral("\"Android/data/") + QLatin1String(TvUsbMediaBackend::kAppIdentifier) +
                           QStringLiteral("/files/") + QString::fromUtf8(TvRecorder::kFolder) + QLatin1Char('"');
    // The Turkish text returns here and the English one follows below. They make the same points
    // in the same order, so a change to one needs the same change in the other.
    if (turkish)
        return QStringLiteral(
                   "USB disk (en iyisi): TV'ye bir USB bellek, SSD, NVMe kutusu ya da sabit disk takın. Kayıt, takipli "
                   "kayıt, duraklatınca kaçırma ve indirmeler doğrudan diske yazılır ve oradan izlenir; internet "
                   "gerekmez.\n"
                   "• Biçim: exFAT önerilir (bilgisayarda da açılır, 4 GB'tan büyük dosya alır). FAT32 ve NTFS de olur; "
                   "bazı TV'ler NTFS'ye yazamaz.\n"
                   "• TV \"cihaz depolama alanı olarak biçimlendir\" derse tek başına seçmeyin: disk yalnız bu TV'de "
                   "çalışır ve bilgisayarda açılmaz. \"Çıkarılabilir depolama\" olarak kullanın. Disk FAT32 ise ya da "
                   "TV yazamıyorsa uygulama, Ayarlar › Kayıt ve Depolama'da \"Diski biçimlendir…\" ile nasıl exFAT "
                   "yapılacağını adım adım gösterir.\n"
                   "• Güç: 2,5\" SSD ve HDD genelde TV'nin USB'siyle çalışır. NVMe kutuları ve 3,5\" diskler daha çok "
                   "güç ister; kendi adaptörü olan bir kutu ya da güçlü bir USB çoklayıcı kullanın. Varsa mavi (USB 3) "
                   "girişi seçin.\n"
                   "• Kayıtlar diskte ") +
               folder +
               QStringLiteral(
                   " klasöründedir; diski bilgisayara takınca oradan kopyalayabilirsiniz. Uygulama disk takılıyken "
                   "kaldırılırsa Android bu klasörü de siler.\n\n"
                   "Ağ diski: Ev Ağı'na kayıt yapılabilen bir sunucu ekleyin (USB diskli Keenetic ve diğer modemler, "
                   "Synology, QNAP, Nextcloud; WebDAV ya da FTP). Kayıt parça parça oraya gönderilir.\n\n"
                   "Bu TV: başka yer yoksa kayıt TV'nin kendi hafızasına yapılır. TV'lerde yer azdır ve çabuk dolar.");
    return QStringLiteral(
               "USB disk (best): plug a USB stick, SSD, NVMe enclosure or hard disk into the TV. Recordings, rolling "
               "recording, pause-and-resume and downloads are written straight to the disk and play from there; no "
               "internet needed.\n"
               "• Format: exFAT is best (opens on computers too, takes files over 4 GB). FAT32 and NTFS work too; some "
               "TVs can't write to NTFS.\n"
               "• If the TV offers to \"format as device storage\", don't pick it on its own: the disk then works only "
               "in this TV and computers can't open it. Use it as \"removable storage\". If the disk is FAT32 or the "
               "TV can't write to it, \"Format the disk…\" in Settings › Recording & Storage shows step by step how "
               "to make it exFAT.\n"
               "• Power: 2.5\" SSDs and HDDs usually run from the TV's USB. NVMe enclosures and 3.5\" disks need more "
               "power; use an enclosure with its own adapter or a powered USB hub. Use the blue (USB 3) port if there "
               "is one.\n"
               "• Recordings are in the disk's ") +
           folder +
           QStringLiteral(
               " folder; plug the disk into a computer to copy them from there. If the app is uninstalled while the "
               "disk is plugged in, Android deletes that folder too.\n\n"
               "Network disk: add a server you can record to in Home Network (Keenetic and other routers with a USB "
               "disk, Synology, QNAP, Nextcloud; WebDAV or FTP). The recording is sent there part by part.\n\n"
               "This TV: with nowhere else, recordings go to the TV's own storage. TVs have little and it fills up "
               "fast.");
}

// `clipSeconds` separates a clip of the last seconds from a full recording. A saved 30-second clip
// of "News" with target "tv" gives "News: the last 30 s saved to This TV"; without `clipSeconds`
// it is "Recording of News saved to This TV".
QString tvRecordingNoticeText(TvRecordEvent event, const TvRecording &r, bool turkish) {
    const QString &channel = r.channel;
    // The fallback of 0 only keeps the text well formed: the saved case uses `clip` only after
    // checking that there is a length, while clipFailed prints it unchecked.
    const QString clip = QString::number(r.clipSeconds.value_or(0));
    const QString target = tvTargetLabel(turkish, r.target, r.targetName);
    switch (event) {
    case TvRecordEvent::saved:
        if (r.clipSeconds)
            return turkish ? channel + QStringLiteral(": son ") + clip + QStringLiteral(" sn ") + target +
                                 QStringLiteral(" içine kaydedildi")
                           : channel + QStringLiteral(": the last ") + clip + QStringLiteral(" s saved to ") + target;
        return turkish ? channel + QStringLiteral(" kaydı ") + target + QStringLiteral(" içine kaydedildi")
                       : QStringLiteral("Recording of ") + channel + QStringLiteral(" saved to ") + target;
    // Uses the raw `targetName` and not the translated label, because this message is about a
    // destination other than the TV, where the recording stays for now.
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
    // Reached only by an event without a case above. The switch has no default, so compilers that
    // check enum switches can warn when a new event is not handled.
    return {};
}

// May be called repeatedly: a source already connected is skipped, so one event doesn't show the
// same notice twice. A null storage or recorder is passed over and can be given in a later call.
// The set has no lock, so calls should come from one thread.
void listenTvRecordings(TvStorage *storage, TvRecorder *recorder, TvNotices *notices) {
    // One subscription per source for the life of the process, whatever rebuilds the root.
    static QSet<const QObject *> listened;
    // Leaves before anything is marked as listened to, so a later call that does have a notices
    // object can still connect the sources.
    if (!notices)
        return;
    QPointer<TvNotices> target(notices);
    if (storage && !listened.contains(storage)) {
        listened.insert(storage);
        // `notices` is the context object, so Qt drops the connection when it is destroyed and
        // runs the lambda in its thread.
        QObject::connect(storage, &TvStorage::changes, notices, [target](bool added, const TvVolume &volume) {
            // The host is checked when the event arrives, not when connecting, as it can come and
            // go in between. An event without a host is dropped, not kept for later.
            if (!target || !target->hasHost())
                return;
            std::optional<qint64> free;
            // Free space is measured only for a disk that was just added and can be written to; a
            // removed disk has no folder left to ask, and the read-only text doesn't mention
            // space.
            if (added && !volume.readOnly)
                free = diskFreeBytes(volume.dir);
            target->show(tvDiskNoticeText(added, volume, free, turkishNow()), kTvDiskNoticeMs);
        });
    }
    if (recorder && !listened.contains(recorder)) {
        listened.insert(recorder);
        QObject::connect(recorder, &TvRecorder::events, notices,
                         [target](TvRecordEvent event, const TvRecording &recording) {
                             // Recordings that report themselves as hidden give no notice for any
                             // event, failures included.
                             if (!target || !target->hasHost() || recording.hidden())
                                 return;
                             target->show(tvRecordingNoticeText(event, recording, turkishNow()),
                                          kTvRecordingNoticeMs);
                         });
    }
}

}  // namespace vexo
