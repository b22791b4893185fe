/*
 * Builds two cards of the TV settings: disks and recording storage, and downloads. Each build()
 * writes the whole card afresh from the current state through the TvSettingsBuilder, and nothing
 * is patched afterwards: a storage change, a download change or a picked target calls the redraw
 * callback, whose owner is to build again. Both cards read free space through a shared
 * TvCardDisks, which must outlive them. Button actions run long after build() has returned, so
 * they hold copies or guarded pointers and look up the open and confirm hooks when pressed.
 */
#include "tv/settings/tv_settings_cards.h"

#include "core/text_helpers.h"
#include "data/stores/settings_store.h"
#include "features/recording/tv_recorder.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "tv/detail/tv_download_menu.h"

#include <QDebug>
#include <QPointer>

namespace vexo {

namespace {

// Literals here hold Turkish letters and symbols, so they are decoded as UTF-8 explicitly.
QString u8(const char *s) { return QString::fromUtf8(s); }

}  // namespace

// None while there is no app state or its root folder is not set, so that an empty path is never
// measured.
std::optional<qint64> tvOwnFreeBytes() {
    AppState *state = AppState::instance();
    if (!state || state->root().isEmpty())
        return std::nullopt;
    return diskFreeBytes(state->root());
}

std::optional<qint64> TvCardDisks::free(const QString &path) {
    // Counts each request, even one that has no reader to answer it.
    ++reads;
    return freeBytes ? freeBytes(path) : std::nullopt;
}

std::optional<qint64> TvCardDisks::ownFree() {
    const QString r = root ? root() : QString();
    if (r.isEmpty())
        return std::nullopt;
    // Goes through free(), so a reading of the TV's own storage is counted too. An empty root is
    // answered before that and adds nothing.
    return free(r);
}

// The storage pointer is taken once, here, but the root is looked up at each call, so a state or
// root that appears later is picked up.
TvCardDisks TvCardDisks::standard() {
    TvCardDisks d;
    d.storage = TvStorage::instance();
    d.freeBytes = [](const QString &path) { return diskFreeBytes(path); };
    d.root = [] {
        AppState *state = AppState::instance();
        return state ? state->root() : QString();
    };
    return d;
}

// --- "Recording & Storage"

TvStorageSettingsCard::TvStorageSettingsCard(TvCardDisks *disks, std::function<void()> redraw, QObject *parent)
    : QObject(parent), m_disks(disks), m_redraw(std::move(redraw)) {
    // A default that can be replaced after construction. It asks for the recorder each time and
    // answers false while there is none.
    onlyTvToRecord = [] { return TvRecorder::instance() && TvRecorder::instance()->onlyTvToRecord(); };
    // The card is the connection's context, so the connection ends with the card and the lambda
    // cannot run on a destroyed one.
    if (m_disks->storage)
        connect(m_disks->storage, &TvStorage::changed, this, [this] {
            if (m_redraw)
                m_redraw();
        });
}

void TvStorageSettingsCard::build(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    TvStorage *storage = m_disks->storage;
    b.card(QStringLiteral("tvStorageSettings"));
    b.title(QStringLiteral("tvStorageTitle"), tr2(l10n, u8("Recording & Storage"), u8("Kayıt ve Depolama")));
    // Without a storage service both lists are empty, and the card reads as if no disk were
    // plugged in.
    const QList<TvVolume> volumes = storage ? storage->volumes() : QList<TvVolume>();
    const QList<TvUnreadableDisk> unreadable = storage ? storage->unreadable() : QList<TvUnreadableDisk>();
    const QString formatLabel = tr2(l10n, u8("Format the disk…"), u8("Diski biçimlendir…"));
    // The outer lambda may use references because it runs only during build(). The action inside
    // is pressed later and therefore copies the disk's id, issue, label and size. The id in both
    // names keeps the rows of several disks apart.
    auto formatButton = [&](const QString &id, TvDiskIssue issue, const QString &label, std::optional<qint64> size) {
        TvSettingsButton button{QStringLiteral("tvDiskFormat-") + id, formatLabel, u8("\u2692")};
        b.buttons(QStringLiteral("tvDiskFormatRow-") + id, {button}, {[this, id, issue, label, size] {
                      if (openOffer)
                          openOffer(id, issue, label, size);
                  }});
    };
    for (const TvVolume &v : volumes) {
        const TvDiskIssue issue = storage->issueOf(v);
        QString line;
        // A read-only disk gets no free-space reading, since nothing can be stored on it.
        if (v.readOnly) {
            line = v.label + tr2(l10n, u8(" (USB): read-only, can't be written to"), u8(" (USB): salt okunur, yazılamıyor"));
        } else {
            // Free space that cannot be read shows as "?", never as an empty size.
            const std::optional<qint64> bytes = m_disks->free(v.dir);
            // Three cases: no reading gives "?", a reading below 1 gives "0 B", and the rest go
            // through formatBytes().
            const QString free = bytes ? (*bytes < 1 ? u8("0 B") : formatBytes(*bytes)) : u8("?");
            // The file system name is optional. A disk labelled A with no bytes left reads "A
            // (USB, name): 0 B free" with it and "A (USB): 0 B free" without.
            const std::optional<QString> format = tvDiskFormatName(v);
            const QString tail = tr2(l10n, u8(" free"), u8(" boş"));
            line = format ? v.label + u8(" (USB, ") + *format + u8("): ") + free + tail
                          : v.label + u8(" (USB): ") + free + tail;
        }
        b.text(QStringLiteral("tvStorageDisk-") + v.id, line);
        // FAT32 gets its own warning line and, like the other issues, the format button below.
        if (issue == TvDiskIssue::fat32)
            b.text(QStringLiteral("tvStorageFat32-") + v.id,
                   tr2(l10n, u8("FAT32: takes no file of 4 GB or more."), u8("FAT32: 4 GB ve üstü dosya alamaz.")),
                   QStringLiteral("warning"));
        if (issue != TvDiskIssue::none)
            formatButton(v.id, issue, v.label, v.total);
    }
    for (const TvUnreadableDisk &d : unreadable) {
        b.text(QStringLiteral("tvStorageDisk-") + d.id,
               d.label + tr2(l10n, u8(" (USB): the TV can't read this disk"), u8(" (USB): TV bu diski okuyamıyor")));
        // The total size of an unreadable disk is not known, so none is handed on to the format
        // offer.
        formatButton(d.id, TvDiskIssue::unreadable, d.label, std::nullopt);
    }
    // An unreadable disk is still a plugged-in disk, so both lists must be empty for this line.
    if (volumes.isEmpty() && unreadable.isEmpty())
        b.text(QStringLiteral("tvStorageNoDisk"), tr2(l10n, u8("No USB disk plugged in."), u8("Takılı USB disk yok.")));
    // The line is left out when the TV's own space cannot be read; no "?" is shown here.
    if (const std::optional<qint64> own = m_disks->ownFree())
        b.text(QStringLiteral("tvStorageOwn"),
               tr2(l10n, u8("This TV: ") + formatBytes(*own) + u8(" free"), u8("Bu TV: ") + formatBytes(*own) + u8(" boş")));
    // No work disk, or no storage service at all, means that the TV's own storage is named.
    const std::optional<TvVolume> work = storage ? storage->workDisk() : std::nullopt;
    b.text(QStringLiteral("tvStorageWork"),
           work ? tr2(l10n, u8("Rolling recording and pause-and-resume use ") + work->label + u8("."),
                      u8("Takipli kayıt ve duraklatınca kaçırma ") + work->label + u8(" diskini kullanıyor."))
                : tr2(l10n, u8("Rolling recording and pause-and-resume use the TV's own storage."),
                      u8("Takipli kayıt ve duraklatınca kaçırma TV'nin hafızasını kullanıyor.")));
    if (onlyTvToRecord && onlyTvToRecord())
        b.text(QStringLiteral("tvStorageAdvice"),
               tr2(l10n,
                   u8("A USB disk plugged into the TV or a network disk in Home Network works better; otherwise the TV "
                      "fills up and can't record."),
                   u8("TV'ye takılı bir USB disk ya da Ev Ağı'nda bir ağ diski daha iyi olur; yoksa TV dolar ve kayıt "
                      "yapamaz.")),
               QStringLiteral("accent"));
    b.buttons(QStringLiteral("tvStorageMoreInfoRow"),
              {TvSettingsButton{QStringLiteral("tvStorageMoreInfo"), tr2(l10n, u8("More Info"), u8("Daha Fazla Bilgi")),
                                u8("\u2139")}},
              {[this] {
                  if (openInfo)
                      openInfo();
              }});
    b.endCard();
}

// --- "Downloads"

TvDownloadsSettingsCard::Source TvDownloadsSettingsCard::Source::of(TvDownloadsAdapter *adapter) {
    // The functions share a guarded pointer, so they may outlive the adapter: the list is then
    // empty, retention falls back to 7 days and removal does nothing.
    QPointer<TvDownloadsAdapter> a(adapter);
    Source s;
    s.items = [a] { return a ? a->items() : QList<TvDownload>(); };
    // This coroutine reads `a` from the lambda object itself, not from its own frame. Whoever
    // calls it has to keep the function alive until the task ends, as deleteAll() does with a
    // local copy.
    s.removeAll = [a]() -> QCoro::Task<> {
        if (a)
            co_await a->removeAll();
    };
    s.retentionDays = [a] { return a ? a->retentionDays() : 7; };
    // A handle of 0 stands for no listener, and the card's destructor relies on that.
    s.addListener = [a](std::function<void()> l) { return a ? a->addListener(std::move(l)) : 0; };
    s.removeListener = [a](int h) {
        if (a)
            a->removeListener(h);
    };
    return s;
}

TvDownloadsSettingsCard::TvDownloadsSettingsCard(std::optional<Source> source, TvCardDisks *disks,
                                                 SettingsStore *settings, std::function<void()> redraw, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_disks(disks), m_settings(settings), m_redraw(std::move(redraw)) {
    // Without a source nothing is connected, and build() draws no card.
    if (!m_source)
        return;
    // This listener holds a plain `this` and has no context object to end it, so the destructor
    // has to remove it by its handle.
    if (m_source->addListener)
        m_listener = m_source->addListener([this] {
            if (m_redraw)
                m_redraw();
        });
    if (m_disks->storage)
        connect(m_disks->storage, &TvStorage::changed, this, [this] {
            if (m_redraw)
                m_redraw();
        });
}

TvDownloadsSettingsCard::~TvDownloadsSettingsCard() {
    // Nothing to remove when there was no source or the handle is 0.
    if (m_source && m_listener && m_source->removeListener)
        m_source->removeListener(m_listener);
}

// The number covers each download, but the size adds up finished ones only. One finished and one
// running download read "2 downloads" with the bytes of the first; with none finished the size is
// "0 MB".
QString TvDownloadsSettingsCard::countLine(const AppLocalizations &l10n, const QList<TvDownload> &items) {
    qint64 done = 0;
    for (const TvDownload &d : items)
        if (d.state == TvDownloadState::done)
            done += d.bytes;
    const QString size = done < 1 ? u8("0 MB") : formatBytes(done);
    const int n = int(items.size());
    return tr2(l10n, (n == 1 ? u8("1 download") : QString::number(n) + u8(" downloads")) + u8(" · ") + size,
               QString::number(n) + u8(" indirme · ") + size);
}

QString TvDownloadsSettingsCard::keepLine(const AppLocalizations &l10n, int days) {
    // English needs a singular, "1 day" against "7 days"; the Turkish noun keeps its form after a
    // number.
    return tr2(l10n,
               u8("Each download deletes itself ") + (days == 1 ? u8("1 day") : QString::number(days) + u8(" days")) +
                   u8(" after it finished."),
               u8("Her indirme, bittikten ") + QString::number(days) + u8(" gün sonra kendiliğinden silinir."));
}

TvConfirm TvDownloadsSettingsCard::deleteQuestion(const AppLocalizations &l10n, int count) {
    TvConfirm ask;
    ask.title = tr2(l10n, u8("Delete all downloads"), u8("Tüm indirilenleri sil"));
    // A count of 1 asks about "the download", a count of 3 about "all 3 downloads". Running
    // downloads are part of the count, hence the second sentence.
    ask.message = tr2(l10n,
                      u8("Delete ") + (count == 1 ? u8("the download") : u8("all ") + QString::number(count) + u8(" downloads")) +
                          u8(" on this TV? Downloads in progress stop too."),
                      u8("Bu TV'deki ") + QString::number(count) + u8(" indirmenin hepsi silinsin mi? Süren indirmeler de durur."));
    ask.no = tr2(l10n, u8("Cancel"), u8("Vazgeç"));
    ask.yes = tr2(l10n, u8("Delete"), u8("Sil"));
    return ask;
}

void TvDownloadsSettingsCard::build(TvSettingsBuilder &b, const AppLocalizations &l10n, QQuickItem *view) {
    if (!m_source)
        return;
    // Read once, so the count line, the delete button's state and the number in the question agree
    // within one build.
    const QList<TvDownload> items = m_source->items ? m_source->items() : QList<TvDownload>();
    const QList<TvVolume> disks = m_disks->storage ? m_disks->storage->writableDisks() : QList<TvVolume>();
    const std::optional<QString> stored = m_settings ? m_settings->tvDownloadTarget() : std::nullopt;
    std::optional<TvVolume> target;
    // The stored target counts only while its disk is plugged in and writable. Otherwise `target`
    // stays empty and the card shows the TV as the choice, while the stored id is left alone for
    // the disk's return.
    for (const TvVolume &v : disks)
        if (stored && v.id == *stored)
            target = v;

    b.card(QStringLiteral("tvDownloadsSettings"));
    b.title(QStringLiteral("tvDownloadsTitle"), tr2(l10n, u8("Downloads"), u8("İndirilenler")));
    if (disks.isEmpty())
        b.text(QStringLiteral("tvDownloadsWhere"),
               tr2(l10n, u8("Saved on this TV, in the app's own storage"), u8("Bu TV'ye, uygulamanın kendi alanına kaydedilir")));
    // Read once per disk: the free-space line and the disk's choice share the figure.
    QHash<QString, std::optional<qint64>> freeOf;
    for (const TvVolume &v : disks)
        freeOf.insert(v.id, m_disks->free(v.dir));
    const std::optional<qint64> own = m_disks->ownFree();
    // A target whose space could not be read stays without a figure; the TV's own space is not put
    // in its place.
    const std::optional<qint64> shownFree = target ? freeOf.value(target->id) : own;
    b.text(QStringLiteral("tvDownloadsFree"),
           tvFreeSpaceText(l10n, target ? std::optional<QString>(target->label) : std::nullopt, shownFree, true));
    b.text(QStringLiteral("tvDownloadsCount"),
           items.isEmpty() ? tr2(l10n, u8("Nothing downloaded yet"), u8("Henüz bir şey indirilmedi")) : countLine(l10n, items));
    b.text(QStringLiteral("tvDownloadsKeep"), keepLine(l10n, m_source->retentionDays ? m_source->retentionDays() : 7));
    // With no writable disk there is nothing to choose between, and the line above has already
    // said where downloads go.
    if (!disks.isEmpty()) {
        QList<TvSettingsButton> choices;
        QList<TvSettingsBuilder::Action> picks;
        // "tv" is the id of the app's own storage. It is what the last choice stores, and it is
        // selected whenever no disk is the target.
        const QString selectedId = target ? target->id : u8("tv");
        // Button and action are appended together, so both lists keep the same order and the
        // button at one position belongs to the action at the same position.
        auto add = [&](const QString &id, const QString &label, const QString &icon) {
            TvSettingsButton c{QStringLiteral("tvDownloadTarget-") + id, label, icon};
            c.selected = id == selectedId;
            c.a11y = (c.selected ? u8("\u25C9 ") : u8("\u25CB ")) + label;
            choices.push_back(c);
            // The pick changes just the setting. The marks move because the redraw builds the card
            // again and works out the selection anew.
            picks.push_back([this, id] {
                if (m_settings)
                    m_settings->setTvDownloadTarget(id);
                if (m_redraw)
                    m_redraw();
            });
        };
        const QString freeWord = tr2(l10n, u8(" free"), u8(" boş"));
        for (const TvVolume &v : disks) {
            const std::optional<qint64> f = freeOf.value(v.id);
            // A disk whose room cannot be read shows its label alone, as "This TV" does.
            add(v.id, f ? v.label + u8(" · ") + (*f < 1 ? u8("0 B") : formatBytes(*f)) + freeWord : v.label, u8("\u26C1"));
        }
        const QString tv = tr2(l10n, u8("This TV"), u8("Bu TV"));
        add(u8("tv"), own ? tv + u8(" · ") + formatBytes(*own) + freeWord : tv, u8("\u25A3"));
        b.buttons(QStringLiteral("tvDownloadTargets"), choices, picks, {}, QStringLiteral("muted"), false,
                  tr2(l10n, u8("Downloads go to:"), u8("İndirilenler nereye:")));
    }
    const int count = int(items.size());
    TvSettingsButton open{QStringLiteral("tvDownloadsOpen"), tr2(l10n, u8("Show downloads"), u8("İndirilenleri göster")),
                          u8("\u2714")};
    TvSettingsButton del{QStringLiteral("tvDownloadsDeleteAll"),
                         tr2(l10n, u8("Delete all downloads"), u8("Tüm indirilenleri sil")), u8("\u2716")};
    // With nothing to delete the button is disabled, and deleteAll() refuses a count below 1 as
    // well.
    del.enabled = count > 0;
    // The page may be gone by the time a button is pressed, so the actions hold it guarded.
    QPointer<QQuickItem> page(view);
    b.buttons(QStringLiteral("tvDownloadsButtons"), {open, del},
              {[this, page] {
                   if (openDownloads && page)
                       openDownloads(page);
               },
               [this, page, count] { deleteAll(page, count); }},
              m_status);
    b.endCard();
}

// Asks, removes, then reports through m_status, which the next build() passes to the button row.
// Each wait may outlast the card, so `self` is tested after both before a member is touched.
QCoro::Task<> TvDownloadsSettingsCard::deleteAll(QQuickItem *view, int count) {
    if (!m_source || count < 1)
        co_return;
    QPointer<TvDownloadsSettingsCard> self(this);
    QPointer<QQuickItem> page(view);
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    // Without a confirm hook the answer is no, so nothing is ever deleted unasked.
    const bool sure = confirm ? co_await confirm(page, deleteQuestion(l10n, count)) : false;
    if (!sure || !self)
        co_return;
    // The local copy keeps the function, and the captures its coroutine reads, alive during the
    // wait even if the card and its source are destroyed.
    std::function<QCoro::Task<>()> removeAll = m_source->removeAll;
    bool ok = true;
    // A failed removal must not end the task early, or the card would never say that it failed.
    try {
        if (removeAll)
            co_await removeAll();
    } catch (const std::exception &e) {
        ok = false;
        qWarning().noquote() << "[Vexo][tv] delete all downloads failed:" << e.what();
    }
    // From here on the texts ask UiLanguage again instead of using the earlier reference, so the
    // message is in the language current after the wait.
    if (!self)
        co_return;
    // A failure is said, and the card goes on showing what is left.
    self->m_status = ok ? tr2(UiLanguage::instance()->l10n(), u8("All downloads deleted."), u8("Tüm indirilenler silindi."))
                        : tr2(UiLanguage::instance()->l10n(), u8("Couldn't delete the downloads. Try again."),
                              u8("İndirilenler silinemedi. Yeniden deneyin."));
    // Needed on failure as well as success: the new status and the remaining downloads appear only
    // once the card is built again.
    if (self->m_redraw)
        self->m_redraw();
}

}  // namespace vexo
