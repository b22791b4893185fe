// The multiview: two to four catalogue items at once, each tile with its own two-slot player,
// sound on the selected tile only. This is the screen's state: the tiles, what a chosen item
// plays, progress saving, the count and layout with their dividers, maximize and swap, the
// chrome and its timers, the keys, the PIN re-ask, the sleep timer, and leaving.
// MultiviewScreen.qml draws it.
#pragma once

#include "core/clock.h"
#include "data/catalog/catalog.h"
#include "player/dual_player.h"
#include "player/multiview_layouts.h"
#include "player/open_playbacks.h"
#include "player/subtitle_session.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include "player/player_handoff.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace vexo {

// Pointers to these three classes are all that the declarations below use, so forward declarations
// are enough and their headers stay out of everything that includes this one.
class NavRoute;
class UserStore;
class SettingsStore;

// What an item resolves to on a tile.
struct MvResolved {
    // The two optionals keep "none" apart from a real value: an empty startMs says that no start
    // position was determined, while 0 is an explicit start at the beginning.
    QString url;
    std::optional<Episode> episode;
    std::optional<qint64> startMs;
};

// One tile position's view of its content; the record moves with a swap.
class MultiviewTile : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool bufferingForced READ bufferingForced NOTIFY changed)
    Q_PROPERTY(QObject *activeOutput READ activeOutput NOTIFY changed)
    Q_PROPERTY(QObject *pendingOutput READ pendingOutput NOTIFY changed)
    Q_PROPERTY(QObject *activePlayer READ activePlayer NOTIFY changed)
    Q_PROPERTY(QString freezeFrame READ freezeFrame NOTIFY changed)
    Q_PROPERTY(int aspect READ aspect NOTIFY changed)
    Q_PROPERTY(QSizeF pictureSize READ pictureSize NOTIFY changed)
    Q_PROPERTY(QString replaceLabel READ replaceLabel CONSTANT)
    Q_PROPERTY(QString removeLabel READ removeLabel CONSTANT)
public:
    // Everything that belongs to the content rather than to the position on the screen. It sits
    // behind a pointer so that two tiles can exchange their records while the tile objects, and
    // with them the QML bindings and indexes, stay where they are. A field that has to follow the
    // content in a swap belongs here and not in MultiviewTile.
    struct Record {
        // Null until the tile is given a player. It is declared first on purpose of lifetime:
        // members are destroyed in reverse order, so the subtitle session and the audio delay
        // below are gone before the player is.
        std::unique_ptr<DualPlayer> player;
        ItemPtr content;
        QString title;
        std::optional<Episode> episode;
        std::optional<QString> url;
        // Empty is distinct from 0, which would be a position saved at the very beginning.
        std::optional<qint64> lastSavedMs;
        bool held = false;
        // Made together with the record, as is audioDelay, so a fresh record already has both
        // while its player is still null.
        std::unique_ptr<SubtitleSession> subtitles = std::make_unique<SubtitleSession>();
        std::unique_ptr<AudioDelay> audioDelay = std::make_unique<AudioDelay>();
        double speed = 1;
        int aspect = 0;  // VideoAspect: fit
    };

    // A new tile starts with an empty record and not with a null one, because title(),
    // hasContent(), player() and aspect() dereference m_r without a check.
    MultiviewTile(int index, QObject *parent) : QObject(parent), m_index(index), m_r(std::make_unique<Record>()) {}

    int index() const { return m_index; }
    // Writing through this reference emits nothing. Follow a change that the QML should see with
    // notify().
    Record &record() { return *m_r; }
    const Record &record() const { return *m_r; }
    // Hands out the owning pointer itself, so that records can be exchanged between tiles without
    // copying or rebuilding a player. It must not be left null afterwards, and both tiles need a
    // notify(), since nearly all their properties read from the record.
    std::unique_ptr<Record> &holder() { return m_r; }
    bool hasContent() const { return bool(m_r->content); }
    bool live() const;
    QString title() const { return m_r->title; }
    // Borrowed from the record and null while there is no player. The pointer follows the record,
    // so after a swap the same tile returns another player; don't keep it across one.
    DualPlayer *player() const { return m_r->player.get(); }
    EnginePlayer *engine() const;
    bool failed() const;
    bool bufferingForced() const;
    QObject *activeOutput() const { return player() ? player()->activeOutput() : nullptr; }
    QObject *pendingOutput() const;
    QObject *activePlayer() const { return engine(); }
    QString freezeFrame() const;
    int aspect() const { return m_r->aspect; }
    // The size the active engine reports for its picture; empty until it knows one.
    QSizeF pictureSize() const { return m_picture; }
    void notePictureSide(const QString &name, const QString &value);
    QString replaceLabel() const;
    QString removeLabel() const;
    // One signal serves all the properties that are not constant, so a single call makes the QML
    // read each of them again, whichever one changed.
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    // The position never changes during the tile's life, which is what lets the index property be
    // CONSTANT. Content moves between tiles, tiles don't move.
    const int m_index;
    std::unique_ptr<Record> m_r;
    // Kept in the tile and outside the record, so exchanging two holders does not carry it along.
    QSizeF m_picture;
};

// The QML sets the route, view, initial and handoff through properties that notify with
// configChanged, and reads what it draws through properties that notify with stateChanged. As that
// one signal covers the count, selection, chrome, rectangles and dividers together, any change to
// one of them refreshes the bindings of all.
class MultiviewScreenModel : public QObject, public OpenPlayback {
    Q_OBJECT
    Q_PROPERTY(QVariant route READ route WRITE setRoute NOTIFY configChanged)
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY configChanged)
    // A MultiviewInitial and a PlayerHandoff, as the player hands them over.
    Q_PROPERTY(QVariant initial READ initialValue WRITE setInitialValue NOTIFY configChanged)
    Q_PROPERTY(QVariant handoff READ handoffValue WRITE setHandoffValue NOTIFY configChanged)
    Q_PROPERTY(QVariantList tiles READ tileObjects CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
    Q_PROPERTY(int selected READ selected NOTIFY stateChanged)
    Q_PROPERTY(int maximized READ maximizedValue NOTIFY stateChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY stateChanged)
    Q_PROPERTY(bool chrome READ chrome NOTIFY stateChanged)
    Q_PROPERTY(bool hintVisible READ hintVisible NOTIFY stateChanged)
    Q_PROPERTY(bool askingPin READ askingPin NOTIFY stateChanged)
    Q_PROPERTY(bool resizing READ resizing NOTIFY stateChanged)
    Q_PROPERTY(int dragFrom READ dragFromValue NOTIFY stateChanged)
    Q_PROPERTY(bool windowFullscreen READ windowFullscreen NOTIFY stateChanged)
    // Maps with "x", "y", "width", "height" (fractions of the area) per shown tile, by index.
    Q_PROPERTY(QVariantList tileRects READ tileRects NOTIFY stateChanged)
    // Maps with "vertical" (a level line), "at", "from", "to", "which".
    Q_PROPERTY(QVariantList dividers READ dividerList NOTIFY stateChanged)
    // The current layout's drawing at its default ratios: maps with left/top/right/bottom.
    Q_PROPERTY(QVariantList layoutGlyph READ layoutGlyph NOTIFY stateChanged)
    Q_PROPERTY(QString connectionText READ connectionText NOTIFY stateChanged)
    Q_PROPERTY(bool connectionsOver READ connectionsOver NOTIFY stateChanged)
    Q_PROPERTY(bool canTileOptions READ canTileOptions NOTIFY stateChanged)
    Q_PROPERTY(QString tileOptionsTip READ tileOptionsTip NOTIFY stateChanged)
    Q_PROPERTY(QString undoText READ undoText NOTIFY stateChanged)
public:
    explicit MultiviewScreenModel(QObject *parent = nullptr);
    ~MultiviewScreenModel() override;

    QVariant route() const { return m_routeValue; }
    void setRoute(const QVariant &route);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    // Replaces the whole value, so passing nullopt clears it. This C++ setter emits no
    // configChanged itself.
    void setInitial(std::optional<MultiviewInitial> initial) { m_initial = std::move(initial); }
    void setHandoff(std::optional<PlayerHandoff> handoff) { m_handoff = handoff; }
    // An unset value reads as an invalid QVariant, which the QML sees as undefined; a set one is
    // copied into the variant.
    QVariant initialValue() const { return m_initial ? QVariant::fromValue(*m_initial) : QVariant(); }
    void setInitialValue(const QVariant &v);
    QVariant handoffValue() const { return m_handoff ? QVariant::fromValue(*m_handoff) : QVariant(); }
    void setHandoffValue(const QVariant &v);
    // The area's size in pixels (for divider drags and the orientation).
    Q_INVOKABLE void setArea(double width, double height);

    Q_INVOKABLE void start();

    // Tiles.
    Q_INVOKABLE void select(int index);
    // Tile indexes start at 0, so the default of -1 names no tile.
    Q_INVOKABLE void showChrome(int index = -1);
    Q_INVOKABLE void toggleMaximized(int index);
    Q_INVOKABLE void swap(int from, int to);
    Q_INVOKABLE void dragStarted(int index);
    Q_INVOKABLE void dragEnded();
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void clear(int index);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void retry(int index);
    // The menu is a round trip: menuRequested takes the entries and the position to the QML, the
    // chosen entry comes back through menuAction() as its action string, and the closing through
    // menuClosed().
    Q_INVOKABLE void openMenu(int index, double x, double y);
    Q_INVOKABLE void menuAction(int index, const QString &action);
    Q_INVOKABLE void menuClosed();
    Q_INVOKABLE void tileOptions(int index);
    // Dividers: the drag's movement since the last update, in pixels.
    Q_INVOKABLE void dividerStart();
    // The drag arrives in pixels while the tile rectangles are fractions of the area, so the size
    // from setArea() links the two: 64 pixels across an area 1280 wide are 0.05 of it.
    Q_INVOKABLE void dividerMove(int which, double deltaPixels);
    Q_INVOKABLE void dividerEnd();

    // Chrome and keys.
    Q_INVOKABLE void hover();
    Q_INVOKABLE void setOverBar(bool over);
    Q_INVOKABLE void setCountChip(int count) { setCount(count); }
    // setup() is a coroutine and its task is dropped here. It still runs to its end by itself, but
    // the QML gets neither a result nor a sign that it has finished.
    Q_INVOKABLE void openSetup() { setup(); }
    Q_INVOKABLE void toggleFullscreen();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void back();
    // True when the key was used; focusOnScreen false while a control of the screen has the focus.
    Q_INVOKABLE bool key(int key, int modifiers, bool repeat, bool focusOnScreen = true);
    Q_INVOKABLE QVariantList menuEntries(int index) const;
    // Where a tile of that size puts its label row.
    Q_INVOKABLE QRectF overlayArea(double width, double height, int index) const;

    // The screen's operations (also driven by tests).
    QCoro::Task<> assign(int index, ItemPtr item, std::optional<Episode> episode = std::nullopt,
                         std::optional<qint64> from = std::nullopt, std::optional<QString> source = std::nullopt);
    // The arguments are taken by value because a coroutine can suspend: its frame then holds its
    // own copies, where references to the caller's objects could dangle. An empty result is
    // separate from an MvResolved whose optional fields are empty.
    QCoro::Task<std::optional<MvResolved>> resolve(ItemPtr item, std::optional<Episode> episode,
                                                   std::optional<qint64> from, std::optional<QString> source);
    void setCount(int n);
    QCoro::Task<> setup();
    void save(MultiviewTile &tile);
    void saveAll();
    void applyAudio();
    void scheduleHide();
    QCoro::Task<> askPinAgain();
    void playOn();
    void onSleep();
    void onAppHidden();
    void onAppShown();

    // OpenPlayback
    QObject *playbackRoute() const override;
    bool closeNow(bool handOverDownloads = false) override;

    // Reading.
    int count() const { return m_count; }
    int selected() const { return m_selected; }
    std::optional<int> maximized() const { return m_maximized; }
    // The QML side gets -1 for "no tile", where C++ callers have the optional from maximized().
    // dragFromValue() follows the same rule.
    int maximizedValue() const { return m_maximized.value_or(-1); }
    bool muted() const { return m_muted; }
    bool chrome() const { return m_chrome; }
    bool hintVisible() const { return m_hintVisible; }
    bool askingPin() const { return m_askingPin; }
    bool resizing() const { return m_resizing; }
    int dragFromValue() const { return m_dragFrom.value_or(-1); }
    bool windowFullscreen() const;
    bool leaving() const { return m_leaving; }
    bool holdsDownloads() const { return m_holdsDownloads; }
    bool ownsFullscreen() const { return m_ownsFullscreen; }
    // Reads as landscape while m_portrait is still empty; only the field itself tells "not known
    // yet" from "landscape".
    bool portrait() const { return m_portrait.value_or(false); }
    MvRatios ratios() const { return m_ratios; }
    const MvLayout &layout() const;
    // The index is not checked and must be 0 to 3. The -1 of maximizedValue() or dragFromValue()
    // would turn into a huge size_t here, so test for it first.
    MultiviewTile *tile(int index) const { return m_tiles[size_t(index)]; }
    QVariantList tileObjects() const;
    QVariantList tileRects() const;
    QVariantList dividerList() const;
    QVariantList layoutGlyph() const;
    int active() const;
    int maxConnections() const;
    QString connectionText() const;
    bool connectionsOver() const;
    bool canTileOptions() const;
    QString tileOptionsTip() const;
    // m_undo decides whether there is anything to show, so resetting it is enough to blank the
    // text, even if m_undoText still holds the last one.
    QString undoText() const { return m_undo ? m_undoText : QString(); }

    static std::optional<qint64> resumeFrom(const UserStore *user, const QString &key);
    static void recordWatch(const CatalogItem &item, const std::optional<Episode> &episode);
    struct EpisodeStart {
        Episode episode;
        std::optional<qint64> startMs;
    };
    static std::optional<EpisodeStart> episodeToPlay(const Json &episodes, const UserStore *user, qint64 seriesId);

    // Seams: the tile player, the content picker, the gate in front of guarded content, the PIN
    // question, a downloaded copy's file, and the setup sheet.
    static std::function<std::unique_ptr<DualPlayer>(bool live, bool singleConnection)> newPlayer;
    // The context is a QPointer because the item may be destroyed while the picker is open; it
    // then reads as null after the wait instead of dangling. As these seams are static, replacing
    // one affects every model in the process, so a test should put the old one back.
    static std::function<QCoro::Task<ItemPtr>(QPointer<QQuickItem> context)> pickContent;
    static std::function<QCoro::Task<bool>(QPointer<QQuickItem> context, ItemPtr item)> gate;
    static std::function<QCoro::Task<bool>(QPointer<QQuickItem> context, QString message)> askPin;
    static std::function<std::optional<QString>(const QString &profileId, const QString &key)> localFile;
    // showMultiviewSetup() fits this shape: the int converts to its optional count, and an empty
    // result means the sheet gave no usable answer.
    static std::function<QCoro::Task<std::optional<int>>(QPointer<QQuickItem> context, int count)> showSetup;

Q_SIGNALS:
    void configChanged();
    void stateChanged();
    // The QML opens the tile's menu at the position.
    void menuRequested(int index, double x, double y, QVariantList entries);

private:
    QCoro::Task<> firstFrame();
    QCoro::Task<> startInitial();
    QCoro::Task<> runPick(int index);
    QCoro::Task<> runRetry(int index);
    QCoro::Task<> runTileOptions(int index);
    NavRoute *ensureRoute();
    void onPlayerChanged();
    void onAppState();
    void onAdultLock();
    void leaveNow();
    void cancelHide();
    void refreshRatios();
    void checkOrientation();
    bool ownAccount() const;
    UserStore *user() const;
    SettingsStore *settings() const;
    bool asksPin() const;
    bool holdsForPin() const;
    void notify();
    void disposePlayer(MultiviewTile::Record &r);
    void resumeDownloads();
    void takeFocus();

    QVariant m_routeValue;
    QPointer<QQuickItem> m_view;
    std::optional<MultiviewInitial> m_initial;
    std::optional<PlayerHandoff> m_handoff;
    bool m_begun = false;
    std::optional<QString> m_profileId;
    bool m_stale = false;
    bool m_leaving = false;
    int m_count = 2;
    // Room for the largest count, whatever m_count is at the moment. The slots start null, and
    // being raw pointers they do not delete the tiles.
    std::array<MultiviewTile *, 4> m_tiles{};
    int m_selected = 0;
    std::optional<int> m_maximized;
    bool m_chrome = true;
    MvRatios m_ratios;
    std::optional<bool> m_portrait;
    std::optional<int> m_dragFrom;
    bool m_holdsDownloads = false;
    bool m_resizing = false;
    bool m_muted = false;
    double m_volume = 100;
    bool m_overBar = false;
    bool m_ownsFullscreen = false;
    bool m_hintVisible = true;
    bool m_askingPin = false;
    bool m_menuOpen = false;
    bool m_notifyQueued = false;
    // Starts with a real size, so that working out fractions or the orientation before the first
    // setArea() does not meet a zero.
    QSizeF m_area{1280, 800};
    std::unique_ptr<ClockTimer> m_hideTimer, m_hintTimer, m_saveTimer, m_undoTimer;
    // Holds the same things that assign() takes, and not the Record, so no player has to be kept
    // alive while the undo is on offer.
    struct Undo {
        int index = 0;
        ItemPtr item;
        std::optional<Episode> episode;
        std::optional<qint64> position;
    };
    std::optional<Undo> m_undo;
    QString m_undoText;
    // Clears itself when the route object is destroyed, so check it before use.
    QPointer<NavRoute> m_route;
    bool m_registered = false;
    // Dropping a connection handle does not disconnect it; each one has to go through
    // QObject::disconnect() before the list is cleared.
    QList<QMetaObject::Connection> m_subs;
};

}  // namespace vexo

// These stand outside the namespace, with qualified names, because the macro specializes a Qt
// template. They let a QVariant carry both structs between the player, the QML and this model.
Q_DECLARE_METATYPE(vexo::MultiviewInitial)
Q_DECLARE_METATYPE(vexo::PlayerHandoff)
