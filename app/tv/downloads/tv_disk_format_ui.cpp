/*
 * Builds the texts and dialogs that explain how to format a USB disk, and runs them in turn. The
 * builders make a TvDiskDialog from language, issue and disk facts without showing anything; ask
 * turns it into a map, pushes the dialog route and brings back a yes or no. The offer leads on to
 * the steps, and the steps to the formatter, which opens the TV's settings. The result comes later
 * through showTvDiskResult, called by the layer that watches for a finished format. Every text is
 * given in English and Turkish together, so a change to one needs the other.
 */
#include "tv/downloads/tv_disk_format_ui.h"

#include "core/text_helpers.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"
#include "tv/detail/tv_download_start.h"

#include <QPointer>
#include <QUrl>
#include <QVariantList>

namespace vexo {

namespace {

// The literals hold Turkish letters and signs such as › and •, so they must be read as UTF-8 and
// not as Latin-1.
QString u8(const char *text) { return QString::fromUtf8(text); }

const QUrl &dialogUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/downloads/TvDiskFormatDialog.qml"));
    return url;
}

// Plain char strings, so each has to go through u8 before it reaches a dialog.
const char *const kAlertIcon = "\u26A0";
const char *const kBuildIcon = "\u2692";
const char *const kDoneIcon = "\u2714";

QString warningLine(const AppLocalizations &l) {
    return tr2(l, u8("Formatting erases everything on the disk: copy what you want to keep to a computer first."),
               u8("Biçimlendirmek diskteki her şeyi siler: saklamak istediklerinizi önce bilgisayara kopyalayın."));
}

// One text covers two causes, a small disk and a TV that can't make exFAT, because the caller gets
// a single yes or no from tvFormatsExfat and can't tell which applies.
QString small32Line(const AppLocalizations &l) {
    return tr2(l,
               u8("This disk is 32 GB or smaller, or the TV can't make exFAT: its Settings make it FAT32 (no files of 4 GB "
                  "or more). For exFAT, format it on a computer."),
               u8("Bu disk 32 GB ya da daha küçük, ya da TV exFAT yapamıyor: TV'nin Ayarlar'ı onu FAT32 yapar (4 GB ve "
                  "üstü dosya almaz). exFAT için bilgisayarda biçimlendirin."));
}

// The label is joined in as it stands. The Turkish forms set it before a colon, so it needs no
// case ending, which would depend on the label's last sounds.
QString offerTitle(const AppLocalizations &l, TvDiskIssue issue, const QString &label) {
    switch (issue) {
    case TvDiskIssue::fat32:
        return tr2(l, label + u8(" is formatted FAT32"), label + u8(": FAT32 biçiminde"));
    case TvDiskIssue::readOnly:
        return tr2(l, label + u8(" can't be written to"), label + u8(": yazılamıyor"));
    case TvDiskIssue::unreadable:
        return tr2(l, u8("The TV can't read ") + label, label + u8(": TV okuyamıyor"));
    case TvDiskIssue::none:
        // No problem gives an empty title; showTvDiskOffer returns before it gets that far.
        break;
    }
    return {};
}

// Says what the problem costs the user; the title names the problem, and the gains further down
// answer this text.
QString problemText(const AppLocalizations &l, TvDiskIssue issue) {
    switch (issue) {
    case TvDiskIssue::fat32:
        return tr2(l,
                   u8("On FAT32 a file can be at most 4 GB: films over 4 GB can't be downloaded to this disk or copied "
                      "onto it from a computer."),
                   u8("FAT32'de bir dosya en çok 4 GB olabilir: 4 GB'tan büyük filmler bu diske indirilemez, bilgisayardan "
                      "da kopyalanamaz."));
    case TvDiskIssue::readOnly:
        return tr2(l,
                   u8("The TV can only read this disk (usual with NTFS disks): its videos play, but recordings and "
                      "downloads can't go there."),
                   u8("TV bu diski yalnız okuyabiliyor (NTFS biçimli disklerde sık olur): videoları izlenir ama kayıt ve "
                      "indirme yapılamaz."));
    case TvDiskIssue::unreadable:
        return tr2(l,
                   u8("This disk's format isn't supported on this TV (formatted on a Mac, or blank): nothing on it opens "
                      "and nothing can be recorded there."),
                   u8("Bu diskin biçimi bu TV'de desteklenmiyor (Mac'te biçimlendirilmiş ya da boş bir disk olabilir): "
                      "içindekiler açılmaz, kayıt da yapılamaz."));
    case TvDiskIssue::none:
        break;
    }
    return {};
}

// Promises files over 4 GB without looking at the wanted format. That holds because the FAT32
// problem is raised just while the TV does not deny exFAT.
QString fat32Gains(const AppLocalizations &l) {
    return tr2(l,
               u8("• Films and episodes over 4 GB download to this disk\n"
                  "• Big videos (4K films) copied from a computer play on the TV\n"
                  "• Long 4K recordings are cut into fewer pieces\n"
                  "• The disk still opens on Windows and Mac"),
               u8("• 4 GB'tan büyük film ve bölümler bu diske indirilir\n"
                  "• Bilgisayardan kopyaladığınız büyük videolar (4K filmler) TV'de izlenir\n"
                  "• Uzun 4K kayıtlar daha az parçaya bölünür\n"
                  "• Disk Windows ve Mac'te açılmaya devam eder"));
}

// Makes no promise about file size, since the wanted format may be FAT32 here; tvDiskOfferDialog
// adds that line itself for exFAT.
QString generalGains(const AppLocalizations &l) {
    return tr2(l,
               u8("• Recordings, rolling recording, pause-and-resume and downloads go to this disk (the TV's small "
                  "storage doesn't fill up)\n"
                  "• Videos you put on it from a computer play on the TV\n"
                  "• The disk opens on Windows and Mac too"),
               u8("• Kayıt, takipli kayıt, duraklatınca kaçırma ve indirmeler bu diske yapılır (TV'nin küçük hafızası "
                  "dolmaz)\n"
                  "• Bilgisayardan diske koyduğunuz videolar TV'de izlenir\n"
                  "• Disk Windows ve Mac'te de açılır"));
}

// The disk is formatted twice, first as device storage and then as removable storage; stopping in
// between leaves it in the state that the half result describes. The quoted names are what the
// user looks for on the TV's own screens, so they have to match those. The last step's promise is
// kept by the disk format host, which checks the pending request when the app is resumed.
QString tvSteps(const AppLocalizations &l) {
    return tr2(l,
               u8("1. On the Storage page that opens, select the disk: \"Erase & format as device storage\" › \"Format\" "
                  "(about a minute; if it says the disk is slow, go on).\n"
                  "2. Asked to move data, choose \"Move later\".\n"
                  "3. Select the disk in the list again: \"Erase & format as removable storage\" › \"Format\". Then close "
                  "the \"USB drive connected\" window that opens with Back.\n"
                  "4. If an old entry saying \"Not connected\" is left in the list, select it: \"Forget this storage "
                  "device\" › \"Forget\".\n"
                  "5. Press Back to return to Vexo Player: the result is shown here."),
               u8("1. Açılan Depolama ekranında diski seçin: \"Sil ve cihaz depolama alanı olarak biçimlendir\" › "
                  "\"Biçimlendir\" (yaklaşık 1 dakika; disk yavaş derse devam edin).\n"
                  "2. Verileri taşıma sorulunca \"Daha sonra taşı\"yı seçin.\n"
                  "3. Listede diski yine seçin: \"Sil ve kaldırılabilir depolama olarak biçimlendir\" › \"Biçimlendir\". "
                  "Sonra açılan \"USB sürücüsü bağlandı\" penceresini Geri ile kapatın.\n"
                  "4. Listede \"Bağlı değil\" yazan eski bir kayıt kalırsa onu seçin: \"Bu depolama cihazını unut\" › "
                  "\"Unut\".\n"
                  "5. Geri tuşuyla Vexo Player'a dönün: sonucu burada söyleriz."));
}

// For a TV that can format disks in general but can't read this one, so the way in is the window
// that opens on plugging it in, not the Storage page.
QString unreadableSteps(const AppLocalizations &l) {
    return tr2(l,
               u8("The TV's Settings › Storage can't format a disk the TV can't read. Unplug the disk and plug it in "
                  "again: if the TV's \"USB drive\" window offers \"Format as removable storage\", choose it; otherwise "
                  "choose \"Set up as device storage\", then in Settings › Storage select the disk: \"Erase & format as "
                  "removable storage\"."),
               u8("TV, okuyamadığı bir diski Ayarlar › Depolama'dan biçimlendiremiyor. Diski çıkarıp yeniden takın: TV'nin "
                  "açtığı \"USB sürücüsü\" penceresinde \"Kaldırılabilir depolama olarak biçimlendir\" varsa onu seçin; "
                  "yoksa \"Cihaz depolama alanı olarak kur\"u seçin, sonra Ayarlar › Depolama'da diski seçip \"Sil ve "
                  "kaldırılabilir depolama olarak biçimlendir\" deyin."));
}

// The wanted format is put in twice, once for Windows and once for the Mac, so both routes end
// with the same one.
QString computerSteps(const AppLocalizations &l, const QString &wanted) {
    return tr2(l,
               u8("On a computer: on Windows right-click the disk › Format › File system: ") + wanted +
                   u8(" › Start. On a Mac: Disk Utility › select the disk › Erase › Format: ") + wanted +
                   u8(", Scheme: Master Boot Record › Erase. Then plug it into the TV again."),
               u8("Bilgisayarda: Windows'ta diske sağ tıklayın › Biçimlendir › Dosya sistemi: ") + wanted +
                   u8(" › Başlat. Mac'te: Disk İzlencesi › diski seçin › Sil › Biçim: ") + wanted +
                   u8(", Şema: Ana Önyükleme Kaydı › Sil. Sonra diski yine TV'ye takın."));
}

QString openSettingsLabel(const AppLocalizations &l) { return tr2(l, u8("Open TV Settings"), u8("TV Ayarlarını aç")); }

// Pushes the dialog and answers whether its leading button closed it.
QCoro::Task<bool> ask(QQuickItem *context, const TvDiskDialog &dialog) {
    // Without a context or a navigator there is nowhere to ask, which counts as a no.
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return false;
    QPointer<NavRoute> route = nav->pushUrl(dialogUrl(), dialog.toMap(), int(NavRoute::Kind::dialog));
    if (!route)
        co_return false;
    const std::optional<QVariant> answer = co_await route->result();
    // A dialog closed with no answer, or with one that isn't a bool, is a no as well, so nothing
    // goes ahead without an explicit yes.
    co_return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

}  // namespace

// The pointer leads into body, so it lasts as long as this dialog does and ends when lines are
// added; null when no line has the key.
const TvDiskDialogLine *TvDiskDialog::line(const QString &key) const {
    for (const TvDiskDialogLine &l : body)
        if (l.key == key)
            return &l;
    return nullptr;
}

// Works like line, on the buttons, and its pointer is bound to them in the same way.
const TvDiskDialogButton *TvDiskDialog::button(const QString &key) const {
    for (const TvDiskDialogButton &b : buttons)
        if (b.key == key)
            return &b;
    return nullptr;
}

// The first button that asks for the focus wins. In the offer dialog that is tvDiskOfferHow,
// although it stands second; with no such button the first one is taken, and without buttons the
// key is empty.
QString TvDiskDialog::focusKey() const {
    for (const TvDiskDialogButton &b : buttons)
        if (b.focus)
            return b.key;
    return buttons.isEmpty() ? QString() : buttons.first().key;
}

// ask hands this map to the route as the dialog's properties, so the names here are an agreement
// with the QML and change together with it. The body goes out under the name "lines".
QVariantMap TvDiskDialog::toMap() const {
    QVariantList lines, keys;
    for (const TvDiskDialogLine &l : body)
        lines << QVariantMap{{QStringLiteral("key"), l.key}, {QStringLiteral("text"), l.text}, {QStringLiteral("style"), l.style}};
    for (const TvDiskDialogButton &b : buttons)
        keys << QVariantMap{{QStringLiteral("key"), b.key},       {QStringLiteral("label"), b.label},
                            {QStringLiteral("icon"), b.icon},     {QStringLiteral("primary"), b.primary},
                            {QStringLiteral("focus"), b.focus},   {QStringLiteral("leading"), b.leading}};
    return {{QStringLiteral("icon"), icon},   {QStringLiteral("warningIcon"), warningIcon},
            {QStringLiteral("title"), title}, {QStringLiteral("lines"), lines},
            {QStringLiteral("buttons"), keys}};
}

QString tvWantedFormat(const TvFormatCaps &caps) {
    // Just an outright false leads to FAT32; anything else counts as able to mount exFAT.
    return caps.exfatMount == false ? QStringLiteral("FAT32") : QStringLiteral("exFAT");
}

QString tvWantedFormat() { return tvWantedFormat(TvStorage::instance()->caps()); }

// These names end up in the keys the settings remember, so renaming one would bring back offers
// already made.
QString tvDiskIssueName(TvDiskIssue issue) {
    switch (issue) {
    case TvDiskIssue::fat32:
        return QStringLiteral("fat32");
    case TvDiskIssue::unreadable:
        return QStringLiteral("unreadable");
    case TvDiskIssue::readOnly:
        return QStringLiteral("readOnly");
    case TvDiskIssue::none:
        break;
    }
    return QStringLiteral("none");
}

// Disk "d1" with the FAT32 problem gives "d1:fat32". The host uses this both to look up and to
// record an offer, so the two can't drift apart.
QString tvDiskWarnKey(const QString &diskId, TvDiskIssue issue) { return diskId + QLatin1Char(':') + tvDiskIssueName(issue); }

// Built from its arguments alone: the same issue, label and capabilities give the same dialog, in
// the order problem, gains, warning.
TvDiskDialog tvDiskOfferDialog(const AppLocalizations &l, TvDiskIssue issue, const QString &label, const TvFormatCaps &caps) {
    const QString wanted = tvWantedFormat(caps);
    TvDiskDialog d;
    d.icon = u8(kAlertIcon);
    d.warningIcon = true;
    d.title = offerTitle(l, issue, label);
    d.body << TvDiskDialogLine{u8("tvDiskOfferBody"), problemText(l, issue)};
    d.body << TvDiskDialogLine{u8("tvDiskOfferHeading"),
                               tr2(l, u8("Formatted as ") + wanted + u8(":"), wanted + u8(" olarak biçimlendirirseniz:")),
                               u8("heading")};
    QString gains;
    // The FAT32 list already opens with files over 4 GB, so the extra line is for the other
    // problems.
    if (issue == TvDiskIssue::fat32) {
        gains = fat32Gains(l);
    } else {
        gains = generalGains(l);
        // When the TV can't mount exFAT the wanted format is FAT32, whose files stay under 4 GB,
        // and the line would be untrue.
        if (wanted == QLatin1String("exFAT"))
            gains += u8("\n") + tr2(l, u8("• Files over 4 GB fit too"), u8("• 4 GB'tan büyük dosyalar da sığar"));
    }
    d.body << TvDiskDialogLine{u8("tvDiskOfferGains"), gains};
    d.body << TvDiskDialogLine{u8("tvDiskWarning"), warningLine(l), u8("warning")};
    d.buttons << TvDiskDialogButton{u8("tvDiskOfferLater"), tr2(l, u8("Not now"), u8("Şimdi değil")), u8("\u2715")};
    // This button leads on to the steps, and it carries the focus flag that focusKey looks for.
    d.buttons << TvDiskDialogButton{u8("tvDiskOfferHow"), tr2(l, u8("How to format"), u8("Nasıl biçimlendirilir?")),
                                    u8(kBuildIcon), true, true, true};
    return d;
}

// Picks between two routes: the TV's own settings plus a computer, or a computer with the reason
// why the TV won't do.
TvDiskDialog tvDiskStepsDialog(const AppLocalizations &l, TvDiskIssue issue, std::optional<qint64> size,
                               const TvStorage &storage) {
    const TvFormatCaps caps = storage.caps();
    const QString wanted = tvWantedFormat(caps);
    // FAT32 counts as something the TV can make; for exFAT it depends on the disk's size, which
    // may be unknown and is passed on as such.
    const bool makesWanted = wanted == QLatin1String("FAT32") || storage.tvFormatsExfat(size);
    const bool unreadable = issue == TvDiskIssue::unreadable;
    // A FAT32 disk goes through the TV just when it would come out as exFAT: if tvFormatsExfat
    // says no, formatting would give FAT32 again and change nothing. A read-only disk of the same
    // size does take the TV's route, since even FAT32 makes it writable.
    const bool tvRoute = storage.tvCanFormat() && !unreadable && (issue != TvDiskIssue::fat32 || makesWanted);

    TvDiskDialog d;
    d.icon = u8(kBuildIcon);
    d.title = tr2(l, u8("Formatting the disk as ") + wanted, u8("Diski ") + wanted + u8(" olarak biçimlendirme"));
    if (tvRoute) {
        d.body << TvDiskDialogLine{u8("tvDiskStepsIntro"),
                                   tr2(l, u8("Android doesn't let apps format a disk; the TV's Settings do it in two steps:"),
                                       u8("Android, uygulamaların diski kendisinin biçimlendirmesine izin vermez; bunu "
                                          "TV'nin Ayarlar'ı iki adımda yapar:"))};
        d.body << TvDiskDialogLine{u8("tvDiskStepsTv"), tvSteps(l)};
        // When the wanted format is FAT32, makesWanted is true as well, so the format is tested
        // too; that case belongs to the second text, which names FAT32 as the outcome.
        d.body << TvDiskDialogLine{u8("tvDiskStepsOutcome"),
                                   makesWanted && wanted == QLatin1String("exFAT")
                                       ? tr2(l, u8("The TV formats this disk as exFAT."), u8("TV bu diski exFAT yapar."))
                                       : small32Line(l)};
    } else {
        QString outcome;
        // Asked first, because a TV that can't format at all makes the advice for an unreadable
        // disk useless.
        if (!storage.tvCanFormat())
            outcome = tr2(l, u8("This TV's Settings can't format a disk; format it on a computer."),
                          u8("Bu TV'nin Ayarlar'ı diski biçimlendiremiyor; bilgisayarda biçimlendirin."));
        else
            outcome = unreadable ? unreadableSteps(l) : small32Line(l);
        d.body << TvDiskDialogLine{u8("tvDiskStepsOutcome"), outcome};
    }
    // Given on both routes, so a user whose TV menus differ still has a way that works without
    // them.
    d.body << TvDiskDialogLine{u8("tvDiskStepsPc"), computerSteps(l, wanted)};
    d.body << TvDiskDialogLine{u8("tvDiskWarning"), warningLine(l), u8("warning")};
    // The last flag is set when Close stands alone; otherwise the settings button below carries
    // it, so the two don't both claim it.
    d.buttons << TvDiskDialogButton{u8("tvDiskStepsClose"), tr2(l, u8("Close"), u8("Kapat")), u8("\u2715"), false, !tvRoute};
    // Left out on the computer route, where opening the TV's settings would not help.
    if (tvRoute)
        d.buttons << TvDiskDialogButton{u8("tvDiskOpenSettings"), openSettingsLabel(l), u8("\u2699"), true, true, true};
    return d;
}

TvDiskDialog tvDiskResultDialog(const AppLocalizations &l, const TvFormatResult &result, std::optional<qint64> free) {
    // A free space that couldn't be measured shows as "?". Just the exFAT and the other outcome
    // use this text.
    const QString freeText = free ? formatBytes(*free) : u8("?");
    const QString &label = result.label;
    const bool half = result.outcome == TvFormatOutcome::half;
    TvDiskDialog d;
    d.title = half ? tr2(l, u8("Formatting isn't finished"), u8("Biçimlendirme yarım kaldı"))
                   : tr2(l, u8("Disk formatted"), u8("Disk biçimlendirildi"));
    // FAT32 shares the title "Disk formatted" with the good outcomes but gets the alert icon,
    // because files of 4 GB or more still don't fit.
    const bool good = result.outcome == TvFormatOutcome::exfat || result.outcome == TvFormatOutcome::other;
    d.icon = good ? u8(kDoneIcon) : u8(kAlertIcon);
    d.warningIcon = !good;
    QString text;
    switch (result.outcome) {
    case TvFormatOutcome::exfat:
        text = tr2(l, label + u8(" is exFAT now (") + freeText + u8(" free): files over 4 GB fit too, and recordings and downloads can go there."),
                   label + u8(" artık exFAT (") + freeText + u8(" boş): 4 GB'tan büyük dosyalar da sığar; kayıt ve indirmeler buraya yapılabilir."));
        break;
    case TvFormatOutcome::fat32:
        text = tr2(l, label + u8(" was formatted, but the TV made it FAT32 again (no files of 4 GB or more). For exFAT, format it on a computer."),
                   label + u8(" biçimlendirildi ama TV onu yine FAT32 yaptı (4 GB ve üstü dosya almaz). exFAT için bilgisayarda biçimlendirin."));
        break;
    case TvFormatOutcome::other:
        text = tr2(l, label + u8(" is formatted (") + freeText + u8(" free): recordings and downloads can go there."),
                   label + u8(" biçimlendirildi (") + freeText + u8(" boş): kayıt ve indirmeler buraya yapılabilir."));
        break;
    // The disk is still the TV's device storage, as after the first format in tvSteps, so the text
    // repeats the one action left.
    case TvFormatOutcome::half:
        text = tr2(l,
                   u8("The disk is formatted as the TV's own storage now, and Vexo Player can't use it like that. In "
                      "Settings › Storage select it: \"Erase & format as removable storage\" › \"Format\"."),
                   u8("Disk şu an TV'nin kendi depolaması olarak biçimli; Vexo Player onu bu hâliyle kullanamaz. Ayarlar › "
                      "Depolama'da diski seçin: \"Sil ve kaldırılabilir depolama olarak biçimlendir\" › \"Biçimlendir\"."));
        break;
    }
    d.body << TvDiskDialogLine{u8("tvDiskResultText"), text};
    // Added when entries were affected, so the user isn't left wondering why they are missing from
    // the lists.
    if (result.moved > 0)
        d.body << TvDiskDialogLine{u8("tvDiskResultRemoved"),
                                   tr2(l, u8("Recordings and downloads that were on it before are taken off the lists."),
                                       u8("Diskte önceden olan kayıt ve indirmeler listelerden kaldırıldı."))};
    // OK takes the last flag unless the work is unfinished; then going back to the settings is the
    // suggested choice.
    d.buttons << TvDiskDialogButton{u8("tvDiskResultOk"), tr2(l, u8("OK"), u8("Tamam")), u8("\u2713"), false, !half};
    if (half)
        d.buttons << TvDiskDialogButton{u8("tvDiskOpenSettings"), openSettingsLabel(l), u8("\u2699"), true, true, true};
    return d;
}

// Names the way by hand, for when the app can't open the page itself.
QString tvDiskSettingsFailedText(const AppLocalizations &l) {
    return tr2(l, u8("The TV's Settings couldn't be opened: go to Settings › Device Preferences › Storage."),
               u8("TV'nin Ayarlar'ı açılamadı: Ayarlar › Cihaz Tercihleri › Depolama'ya gidin."));
}

// The snack is a function, so showTvDiskSteps can report a failure without depending on how
// messages are drawn.
TvDiskFormatServices TvDiskFormatServices::standard() {
    TvDiskFormatServices s;
    s.storage = TvStorage::instance();
    s.formatter = TvDiskFormatter::instance();
    s.snack = [](QQuickItem *context, QString text, int ms) { tvSnackFor(context, text, ms); };
    return s;
}

// Takes its strings and services by value: the coroutine waits on a dialog, and references to the
// caller's arguments could end before the answer comes.
QCoro::Task<> showTvDiskOffer(QQuickItem *context, QString diskId, TvDiskIssue issue, QString label,
                              std::optional<qint64> size, TvDiskFormatServices services) {
    if (issue == TvDiskIssue::none || !services.storage)
        co_return;
    // The page may close while the dialog is open; the steps are then not shown, even after a yes.
    QPointer<QQuickItem> page(context);
    // Kept in a local because ask takes it by reference and must find it alive until the dialog
    // has closed.
    const TvDiskDialog offer = tvDiskOfferDialog(UiLanguage::instance()->l10n(), issue, label, services.storage->caps());
    const bool how = co_await ask(context, offer);
    if (how && page)
        co_await showTvDiskSteps(page, std::move(diskId), issue, std::move(label), size, std::move(services));
}

QCoro::Task<> showTvDiskSteps(QQuickItem *context, QString diskId, TvDiskIssue issue, QString label,
                              std::optional<qint64> size, TvDiskFormatServices services) {
    if (!services.storage)
        co_return;
    QPointer<QQuickItem> page(context);
    QPointer<TvDiskFormatter> formatter = services.formatter;
    const TvDiskDialog steps = tvDiskStepsDialog(UiLanguage::instance()->l10n(), issue, size, *services.storage);
    const bool open = co_await ask(context, steps);
    // The formatter is tested after the dialog, so the instructions can still be read where there
    // is none.
    if (!open || !page || !formatter)
        co_return;
    // Completes with whether the settings opened, not with how the formatting went; that outcome
    // is picked up later, when the app is back and the pending request is checked.
    const bool opened = co_await formatter->start(diskId, label, size);
    // The page is tested again, as it may have gone while the settings were being opened.
    if (!opened && page && services.snack)
        services.snack(page, tvDiskSettingsFailedText(UiLanguage::instance()->l10n()), kTvDiskSettingsFailedMs);
}

QCoro::Task<> showTvDiskResult(QQuickItem *context, TvFormatResult result, TvDiskFormatServices services) {
    std::optional<qint64> free;
    // Without a volume in the result there is no folder to measure, and the free space stays
    // unknown.
    if (result.volume)
        free = diskFreeBytes(result.volume->dir);
    const TvDiskDialog dialog = tvDiskResultDialog(UiLanguage::instance()->l10n(), result, free);
    // Held weakly across the wait for the answer, like the page in the other two flows.
    QPointer<TvStorage> storage = services.storage;
    const bool open = co_await ask(context, dialog);
    // Just the half-finished result has a settings button, so a yes comes from there. It opens the
    // storage settings directly and doesn't go through the formatter's start.
    if (open && storage)
        co_await storage->openStorageSettings();
}

}  // namespace vexo
