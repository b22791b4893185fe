// The folder browser of an opened home-media server or disk on the TV: the crumbs, the listing of
// the current folder (a replaced listing is never shown), the rows and tiles with their pictures,
// captions, resume points and watched marks, and where the focus goes when the user comes back
// up. The rows keep their identity while the resume and poster stores change under them.
#pragma once

#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_backend.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace vexo {

class TvMediaAdapter;
class TvMediaResume;

// The adapter of the saved servers behind the TV's backend (the disks' wrapper holds one); none
// for a backend without one.
TvMediaAdapter *tvManagingAdapter(TvMediaBackend *backend);

// Size text, 1024-based: "1023 B", "2 KB", "12 MB", "1.5 GB".
QString tvFmtSize(qint64 bytes);
// Grid columns for a listing area of `designWidth` design pixels: floor(width / 190) within 3…10.
int tvBrowserColumns(double designWidth);
// Cell width over cell height: a 2:3 picture inset by 6 on each side over the text block.
double tvBrowserCellRatio(double designWidth, int columns);
// Height of the text block under a tile, in design pixels.
inline constexpr double kTvTileTextHeight = 77.2;

// Whether the server is reached through its outside address now; `openFromOutside` is the
// browser's answer for the open connection, or none for any other server.
bool tvViaOutside(const TvServerConnection &server, std::optional<bool> openFromOutside);
// Whether the file plays on this TV: by its address, else by outside reach, else by kind.
TvPlayability tvEntryPlayability(const TvServerConnection &server, const TvServerEntry &entry, bool viaOutside,
                                 bool onTizen);
bool tvEntryIsVideo(const TvServerEntry &entry);
// The poster-scan line for the open server: empty unless the scan is that server's.
QString tvPosterScanText(const std::optional<PosterScan> &scan, const QString &openId);
// "This file can't be played on this TV." in the active language.
QString tvUnplayableReason();

// What a row or tile of one entry shows, derived from the entry and the stores.
struct TvEntryLook {
    enum class Picture { poster, thumbnail, folder, blocked, movie };
    bool video = false;
    bool playable = true;
    Picture picture = Picture::movie;
    QString pictureUrl;
    std::optional<qint64> resumeMs;
    bool watched = false;
    double progress = -1;  // tiles only; -1 when unknown
    QString rowCaption;
    QString tileCaption;
    QString rowLabel;
    QString tileLabel;
    bool operator==(const TvEntryLook &) const = default;
};

struct TvEntryStores {
    std::function<std::optional<MediaPoster>(const QString &entryId)> posterOf;
    std::function<std::optional<qint64>(const QString &key)> resumeAt;
    std::function<bool(const QString &key)> watched;
};

TvEntryLook tvEntryLook(const TvServerConnection &server, const TvServerEntry &entry, TvPlayability playability,
                        const TvEntryStores &stores);

// The rows of one listing. Rows never move while the listing is shown: a change of the stores
// only tells which rows now look different.
class TvMediaEntryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        NameRole,
        FolderRole,
        PlayableRole,
        PictureRole,
        PictureUrlRole,
        RowCaptionRole,
        TileCaptionRole,
        ReasonRole,
        WatchedRole,
        ProgressRole,
        RowLabelRole,
        TileLabelRole,
        HoldableRole,
    };

    using LookFn = std::function<TvEntryLook(const TvServerEntry &)>;
    using HoldFn = std::function<bool(const TvServerEntry &, const TvEntryLook &)>;

    explicit TvMediaEntryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_entries.size()); }
    const QList<TvServerEntry> &entries() const { return m_entries; }
    void setEntries(QList<TvServerEntry> entries, LookFn look, HoldFn hold);
    void clear();
    // Derives every built look again and tells the views which rows changed.
    void refresh();
    // The look of a row (derived on first use).
    const TvEntryLook &lookAt(int row) const;
    // Rows derived so far: the view asks only for what it builds.
    int derivedCount() const;

Q_SIGNALS:
    void countChanged();

private:
    QList<TvServerEntry> m_entries;
    mutable std::vector<std::optional<TvEntryLook>> m_looks;
    LookFn m_look;
    HoldFn m_hold;
};

class TvMediaBrowser : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString scanText READ scanText NOTIFY changed)
    Q_PROPERTY(bool outside READ connectedFromOutside NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool grid READ grid NOTIFY changed)
    Q_PROPERTY(bool canSwitchView READ canSwitchView NOTIFY changed)
    Q_PROPERTY(QString viewLabel READ viewLabel NOTIFY changed)
    Q_PROPERTY(QString listingKey READ listingKey NOTIFY changed)
    Q_PROPERTY(int focusIndex READ focusIndex NOTIFY changed)
    Q_PROPERTY(bool reveal READ reveal NOTIFY changed)
    Q_PROPERTY(QString reason READ reason CONSTANT)
    Q_PROPERTY(TvMediaEntryModel *entries READ entries CONSTANT)
public:
    enum class Up { none, folder, closed };
    struct Crumb {
        QString id;
        QString name;
    };
    // What the browser asks of the screen around it.
    struct Host {
        std::function<TvMediaBackend *()> backend;
        std::function<bool()> shown;
        std::function<void(QString text)> note;
        // OK on an entry (the PIN, then into the folder or play the file); without it OK
        // enters folders only.
        std::function<void(TvServerEntry entry)> openEntry;
        // Holding OK on an entry that has options.
        std::function<void(TvServerEntry entry)> entryOptions;
    };

    explicit TvMediaBrowser(QObject *parent = nullptr);
    ~TvMediaBrowser() override;

    void setHost(Host host) { m_host = std::move(host); }
    // The stores the rows read: the process-wide ones unless a test brings its own.
    void setStores(TvMediaResume *resume, MediaPosters *posters);

    bool isOpen() const { return m_open.has_value(); }
    const std::optional<TvServerConnection> &openConnection() const { return m_open; }
    const QList<Crumb> &crumbs() const { return m_crumbs; }
    QStringList pathIds() const;
    std::optional<QString> currentFolder() const;
    QString path() const;
    QString hint() const;
    QString scanText() const;
    bool connectedFromOutside() const { return m_fromOutside; }
    // "busy", "error", "empty" or "list".
    QString phase() const;
    bool listing() const { return m_open && m_phase == Phase::pending; }
    bool listFailed() const { return m_phase == Phase::failed; }
    bool grid() const;
    bool canSwitchView() const;
    QString viewLabel() const;
    QString listingKey() const { return m_key; }
    int focusIndex() const { return m_focusIndex; }
    bool reveal() const { return !m_viewToggled; }
    bool viewToggled() const { return m_viewToggled; }
    QString reason() const { return tvUnplayableReason(); }
    TvMediaEntryModel *entries() { return &m_model; }
    TvMediaResume *resumeStore() const;
    MediaPosters *posterStore() const;
    const QList<TvServerEntry> &shownEntries() const { return m_model.entries(); }
    std::optional<QString> returnFocusFolder() const { return m_returnFocus; }

    TvPlayability playability(const TvServerConnection &server, const TvServerEntry &entry) const;
    bool viaOutside(const TvServerConnection &server) const;
    bool acceptsChanges(const TvServerConnection &server) const;

    // For a listing area `designWidth` design pixels wide: 1 in list view.
    Q_INVOKABLE int columnsFor(double designWidth) const;
    Q_INVOKABLE double cellRatioFor(double designWidth, int columns) const;
    // OK and hold on row `index`.
    Q_INVOKABLE void activate(int index);
    Q_INVOKABLE void hold(int index);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleView();

    // Opens the server at its top folder (asking which address reaches it) and lists it.
    QCoro::Task<> open(TvServerConnection connection);
    QCoro::Task<> loadListing(bool pick = false);
    QCoro::Task<> enterFolder(TvServerEntry folder);
    // Back: one folder up (folder), from the top back to the list (closed), or nothing open.
    Up up(QCoro::Task<> *loading = nullptr);
    void close();

Q_SIGNALS:
    void changed();
    // A listing was shown for a new key: the view builds its list afresh.
    void listingShown();
    // The user came up out of the server's top folder.
    void closed(const QString &serverId);

private:
    enum class Phase { none, pending, failed, done };
    void bindStores();
    void fillPosters(const TvServerConnection &server, const QList<TvServerEntry> &entries);
    void show(QList<TvServerEntry> entries);
    bool alive() const;

    Host m_host;
    QPointer<TvMediaResume> m_resume;
    QPointer<MediaPosters> m_posters;
    bool m_storesBound = false;
    QList<QMetaObject::Connection> m_storeLinks;
    std::optional<TvServerConnection> m_open;
    QList<Crumb> m_crumbs;
    QString m_key;
    int m_generation = 0;
    Phase m_phase = Phase::none;
    bool m_fromOutside = false;
    std::optional<QString> m_returnFocus;
    bool m_viewToggled = false;
    int m_focusIndex = -1;
    TvMediaEntryModel m_model;
};

}  // namespace vexo
