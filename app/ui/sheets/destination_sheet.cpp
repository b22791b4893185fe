/*
 * Model of the sheet that picks where a download is saved: this device or a saved server with a
 * folder. The constructor filters the destinations once, choices() turns them and the unusable
 * servers into rows, and activate() moves the selection held in m_sel, where no value means this
 * device. confirm() packs the choice into a plain map, which travels through the sheet as its
 * answer, and pickDownloadDestination() unpacks it for the caller.
 */
#include "ui/sheets/destination_sheet.h"

#include "features/download_service.h"
#include "l10n/ui_language.h"

#include <QJSValue>

namespace vexo {

namespace {
QString u8(const char *text) { return QString::fromUtf8(text); }
// Row id of the local choice. It is never stored in m_sel, where the device is the empty optional,
// so activate() has to translate it.
const QString kDevice = QStringLiteral("device");
}  // namespace

// Keeps only ConnDestination entries, which choices() relies on for its static_cast. The initial
// id can be looked up only after this loop, because destination() searches the filtered list.
DestinationSheet::DestinationSheet(QList<std::shared_ptr<UploadDestination>> destinations,
                                   QList<QPair<bool, QString>> others, QString initialDest, QString initialFolder,
                                   bool forDefault, QObject *parent)
    : SheetModel(parent), m_others(std::move(others)), m_forDefault(forDefault), m_folder(std::move(initialFolder)) {
    // Only saved servers with an id can be told apart and chosen.
    for (auto &d : destinations)
        if (dynamic_cast<const ConnDestination *>(d.get()))
            m_destinations << std::move(d);
    // A stored id that is gone or cannot take files falls back to this device.
    if (!initialDest.isEmpty() && destination(initialDest))
        m_sel = initialDest;
}

// The returned pointer is owned by m_destinations, which changes only in the constructor, so it
// stays valid as long as the sheet does. An unknown id gives null.
const ConnDestination *DestinationSheet::destination(const QString &id) const {
    for (const auto &d : m_destinations)
        if (auto *c = dynamic_cast<const ConnDestination *>(d.get()); c && c->serverId() == id)
            return c;
    return nullptr;
}

QString DestinationSheet::title() const {
    return m_forDefault ? tr2(u8("Default Download Location"), u8("Varsayılan İndirme Konumu"))
                        : tr2(u8("Where should it download?"), u8("Nereye indirilsin?"));
}

QUrl DestinationSheet::viewUrl() const { return QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/sheets/DestinationSheet.qml")); }

// Rows come in a fixed order: the device, the servers that can be chosen, then the others as
// disabled rows with a reason. At most the device or a server is selected, since both tests read
// m_sel.
QVariantList DestinationSheet::choices() const {
    QVariantList out;
    auto row = [](const QString &id, const QString &title, const QString &subtitle, const QString &icon, bool enabled,
                  bool selected) {
        return QVariantMap{{QStringLiteral("id"), id},         {QStringLiteral("title"), title},
                           {QStringLiteral("subtitle"), subtitle}, {QStringLiteral("icon"), icon},
                           {QStringLiteral("enabled"), enabled},   {QStringLiteral("selected"), selected}};
    };
    out << row(kDevice, tr2(u8("This device"), u8("Bu cihaz")), QString(), QStringLiteral("phone"), true, !m_sel);
    for (const auto &d : m_destinations) {
        // The constructor let only this type in, so the cast needs no check.
        const auto *c = static_cast<const ConnDestination *>(d.get());
        const QString protocol = c->connection().type() == MediaSourceType::ftp ? u8("FTP") : u8("WebDAV");
        out << row(c->serverId(), c->name(), c->connection().host() + u8(" · ") + protocol, QStringLiteral("dns"), true,
                   m_sel == c->serverId());
    }
    // These entries are just a flag and a name without a server id, so their position makes the
    // row id: "other0", "other1" and so on.
    int k = 0;
    for (const auto &[dlna, name] : m_others) {
        const QString why = dlna ? tr2(u8("DLNA is read-only: files can't be saved to it"),
                                       u8("DLNA salt okunur: dosya kaydedilemez"))
                                 : tr2(u8("Not yet supported for downloads"), u8("İndirmeler için henüz desteklenmiyor"));
        out << row(QStringLiteral("other") + QString::number(k++), name, why, QStringLiteral("dns"), false, false);
    }
    return out;
}

// The two notes exclude each other. With no destinations and no others this one shows; with none
// and two others readOnlyNote() shows; with one usable destination both are empty.
QString DestinationSheet::noServerNote() const {
    if (!m_destinations.isEmpty() || !m_others.isEmpty())
        return {};
    return tr2(u8("No writable server saved. Add a WebDAV or FTP server to download to it."),
               u8("Yazılabilir sunucu kaydedilmedi. İndirmek için WebDAV veya FTP sunucusu ekleyin."));
}

QString DestinationSheet::readOnlyNote() const {
    if (!m_destinations.isEmpty() || m_others.isEmpty())
        return {};
    return tr2(u8("To download to a server, add the same device in Home media as WebDAV or FTP too (Add manually)."),
               u8("Sunucuya indirmek için aynı cihazı Ev Ağı'nda WebDAV ya da FTP olarak da ekleyin (Elle ekle)."));
}

QString DestinationSheet::folderLabel() const { return tr2(u8("Folder on the server"), u8("Sunucudaki klasör")); }
QString DestinationSheet::folderHint() const { return tr2(u8("e.g. Films"), u8("örn. Filmler")); }
QString DestinationSheet::cancelText() const { return tr2(u8("Cancel"), u8("Vazgeç")); }
QString DestinationSheet::confirmText() const {
    return m_forDefault ? tr2(u8("Save"), u8("Kaydet")) : tr2(u8("Download"), u8("İndir"));
}

// A row id that is neither the device nor a known server changes nothing. Tapping the selected row
// again returns before the signal, so the view is not refreshed for nothing.
void DestinationSheet::activate(const QString &rowId) {
    std::optional<QString> next;
    if (rowId != kDevice) {
        if (!destination(rowId))
            return;
        next = rowId;
    }
    if (next == m_sel)
        return;
    m_sel = next;
    Q_EMIT selectionChanged();
}

void DestinationSheet::setFolder(const QString &folder) {
    if (folder == m_folder)
        return;
    m_folder = folder;
    Q_EMIT folderChanged();
}

// Resolves the selected id to its server, and gives this device when there is none; the typed
// folder is then not passed on. Spaces are trimmed here and not in setFolder(), so typing is
// undisturbed: " Films " is stored as typed but returned as "Films".
DownloadDestinationChoice DestinationSheet::choice() const {
    const ConnDestination *c = m_sel ? destination(*m_sel) : nullptr;
    if (!c)
        return DownloadDestinationChoice::thisDevice();
    return {c->serverId(), c->name(), m_folder.trimmed()};
}

void DestinationSheet::confirm() { close(toVariant(choice())); }

// This device is expressed by leaving the server keys out, and fromVariant() depends on that. The
// two functions must use the same key names.
QVariant DestinationSheet::toVariant(const DownloadDestinationChoice &choice) {
    QVariantMap m{{QStringLiteral("folder"), choice.folder}};
    if (choice.serverId)
        m.insert(QStringLiteral("serverId"), *choice.serverId);
    if (choice.serverName)
        m.insert(QStringLiteral("serverName"), *choice.serverName);
    return m;
}

std::optional<DownloadDestinationChoice> DestinationSheet::fromVariant(const QVariant &value) {
    // Through the sheet's QML the answer arrives as a script value.
    const QVariant plain = value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    // A sheet closed without an answer gives no map and so ends here as no choice. This differs
    // from choosing this device, which is a map without "serverId".
    if (plain.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = plain.toMap();
    DownloadDestinationChoice c;
    // Testing for the key keeps a missing server apart from an empty id; reading it directly would
    // turn this device into a server with an empty name.
    if (m.contains(QStringLiteral("serverId")))
        c.serverId = m.value(QStringLiteral("serverId")).toString();
    if (m.contains(QStringLiteral("serverName")))
        c.serverName = m.value(QStringLiteral("serverName")).toString();
    c.folder = m.value(QStringLiteral("folder")).toString();
    return c;
}

// The result is empty when there is no context or the sheet gave no choice. Strings are taken by
// value because the coroutine may outlive the caller's own.
QCoro::Task<std::optional<DownloadDestinationChoice>> pickDownloadDestination(ShellCtx ctx, QString initialFolder,
                                                                              QString initialDest, bool forDefault,
                                                                              DownloadService *service) {
    if (!ctx)
        co_return std::nullopt;
    DownloadService *d = service ? service : DownloadService::instance();
    // The coroutine frame owns the sheet across the await, since showSheet() gets only a raw
    // pointer.
    auto sheet = std::make_unique<DestinationSheet>(d->destinations(), d->otherServers(), std::move(initialDest),
                                                    std::move(initialFolder), forDefault);
    const QVariant answer = co_await ctx->showSheet(sheet.get());
    co_return DestinationSheet::fromVariant(answer);
}

}  // namespace vexo
