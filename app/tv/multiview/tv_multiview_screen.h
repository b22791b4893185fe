// The TV multiview page: two to four live channels at once, one tile per channel, driven by the
// remote. Only the focused tile is heard; the account's stream limit is kept; every tile is
// watched each second and reopened when it stalls or errors (three times, then it fails). The
// QML page binds to the tile values and hands in keys; the model owns the four tiles' videos.
#pragma once

#include "player/multiview_layouts.h"
#include "tv/player/tv_player_screen.h"
#include "tv/toolkit/tv_watched.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexo {

class ClockTimer;

enum class TvMvDirection { up, right, down, left };
TvMvDirection tvMvOpposite(TvMvDirection d);

// The tile an arrow moves to from `from` among the rectangles (fractions of the page): the
// nearest one in the direction, overlapping tiles before diagonal ones, `preferred` first among
// the overlapping; none when nothing lies that way (no wrap).
std::optional<int> tvMultiviewNeighbour(const std::vector<MvRect> &rects, int from, TvMvDirection direction,
                                        std::optional<int> preferred);

// The account-limit note for a maximum of `max` streams.
QString tvMultiviewLimitNote(int max);
// "Screen 2" / "2. Ekran" for the tile at index 1.
QString tvMultiviewScreenName(int index);

class TvMultiviewModel;

// What the page reaches outside itself beyond the player's services.
struct TvMultiviewServices {
    TvPlayerServices player;
    // Shows the side list for a tile (`current` its channel); none when nothing was picked.
    std::function<QCoro::Task<std::optional<TvPlayerPick>>(QQuickItem *context, ChannelPtr current)> pick;
    // Shows the options panel of the page's tile `index` with its rows; the chosen action id, or
    // none. The panel's layout chips act on `page` while it is open.
    std::function<QCoro::Task<std::optional<QString>>(QQuickItem *context, TvMultiviewModel *page, int index,
                                                      QList<TvOption> rows)>
        options;
    // The adult lock's launch gate and the PIN asked again.
    std::function<bool()> gateUp;
    std::function<QCoro::Task<>()> gatePassed;
    std::function<QCoro::Task<bool>(QQuickItem *context)> askPin;
    // What the app does when returning: the adult lock may close again.
    std::function<void()> appShown;

    static TvMultiviewServices standard();
};

struct TvMvTile {
    std::shared_ptr<TvVideo> video;
    ChannelPtr channel;
    std::vector<ChannelPtr> channels;
    bool opening = false;
    int generation = 0;
    std::optional<qint64> lastPosition;
    bool progressed = false;
    int stillTicks = 0;
    int errorTicks = 0;
    int reopens = 0;
    bool failed = false;
    bool stopped = false;
    bool shownBuffering = false;  // what the tile's spinner was last drawn from
};

class TvMultiviewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int focused READ focused NOTIFY changed)
    Q_PROPERTY(int maximized READ maximizedIndex NOTIFY changed)
    Q_PROPERTY(bool chromeVisible READ chromeVisible NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QVariantList hints READ hints NOTIFY changed)
    Q_PROPERTY(QString connections READ connections NOTIFY changed)
    Q_PROPERTY(bool atLimit READ full NOTIFY changed)
    Q_PROPERTY(bool askingPin READ askingPin NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    enum Phase { down = 0, repeat = 1, up = 2 };

    TvMultiviewModel(ChannelPtr channel, std::vector<ChannelPtr> channels, TvMultiviewServices services,
                     QObject *parent = nullptr);
    ~TvMultiviewModel() override;

    // start() when the page is made, firstFrame() once its route has settled, dispose() at close.
    void start();
    Q_INVOKABLE void firstFrame();
    void dispose();
    bool shown() const { return m_started && !m_disposed; }
    std::function<void()> closePage;  // pops the routes above the page and the page
    QPointer<QQuickItem> view;

    // State.
    int count() const { return m_count; }
    int focused() const { return m_focused; }
    std::optional<int> maximized() const { return m_maximized; }
    int maximizedIndex() const { return m_maximized.value_or(-1); }
    bool chromeVisible() const { return m_chromeVisible; }
    QString note() const { return m_note; }
    bool askingPin() const { return m_askingPin; }
    bool hidden() const { return m_hidden; }
    bool sleepStopped() const { return m_sleepStopped; }
    bool dialogOpen() const { return m_dialogOpen; }
    int revision() const { return m_revision; }
    const TvMvTile &tile(int i) const { return *m_tiles[size_t(i)]; }
    std::vector<MvRect> rects() const;
    int active() const;
    int maxConn() const;
    bool full() const;
    bool asksPin() const;
    QVariantList hints() const;
    QString connections() const;
    // The options panel's rows for a tile: "max", "pick", "retry", "clear" as they apply.
    QList<TvOption> optionRows(int index) const;

    // What one tile draws: {index, left, top, right, bottom, empty, name, failed, spinner, heard}.
    Q_INVOKABLE QVariantMap tileView(int index) const;
    Q_INVOKABLE QObject *output(int index) const;

    // Operations.
    QCoro::Task<> assign(int index, ChannelPtr channel);
    QCoro::Task<> open(int index);
    void applyAudio();
    void say(const QString &text);
    void showChrome();
    Q_INVOKABLE void focusTile(int index);
    void toggleMaximized(int index);
    Q_INVOKABLE void setCount(int n);
    void clear(int index);
    void retry(int index);
    void wake();
    void move(TvMvDirection d);
    QCoro::Task<> zap(int step);
    QCoro::Task<> pick(int index);
    QCoro::Task<> options();
    Q_INVOKABLE bool key(int key, int phase);
    Q_INVOKABLE void tap(int index, bool secondary);
    Q_INVOKABLE void relayout() { redraw(); }
    // Back: leaves the full-screen tile; true when the page may close.
    Q_INVOKABLE bool back();

    void tick();
    void onAppHidden();
    void onAppShown();
    void onSleep();
    void onAdultLock();
    QCoro::Task<> askPinAgain();

Q_SIGNALS:
    void changed();

private:
    void redraw();
    void reconnect(int index);
    void stopAll();
    void reopenStopped();
    void fresh(int index);
    void onOk();
    void actOn(int index, const std::shared_ptr<TvMvTile> &was, const QString &action);
    bool hasSource() const;
    // Says why the tile cannot take a channel now (no account, the stream limit).
    bool mayFill(const TvMvTile &t);
    SettingsStore *settings() const;
    void startTicker();

    ChannelPtr m_channel;
    std::vector<ChannelPtr> m_channels;
    TvMultiviewServices m_s;
    std::array<std::shared_ptr<TvMvTile>, 4> m_tiles;
    int m_count = 2;
    int m_focused = 0;
    std::optional<int> m_cameFrom;
    std::optional<TvMvDirection> m_lastMove;
    std::optional<int> m_maximized;
    bool m_dialogOpen = false;
    bool m_okDown = false;
    bool m_okHeld = false;
    bool m_chromeVisible = true;
    QString m_note;
    bool m_hidden = false;
    bool m_sleepStopped = false;
    bool m_askingPin = false;
    bool m_started = false;
    bool m_disposed = false;
    bool m_firstFramed = false;
    int m_revision = 0;
    std::unique_ptr<ClockTimer> m_chromeTimer, m_noteTimer, m_ticker;
    QList<QMetaObject::Connection> m_links;
};

// The options panel at the right edge over the page (tv_multiview_options.cpp).
QCoro::Task<std::optional<QString>> showTvMultiviewOptions(QQuickItem *context, TvMultiviewModel *page, int index,
                                                           QList<TvOption> rows);

// Pushes the multiview over the navigator holding `context` (with `replace`, in place of the
// current route); completes when it has closed. Nothing on "tizen".
QCoro::Task<> tvOpenMultiview(QQuickItem *context, ChannelPtr channel = {}, std::vector<ChannelPtr> channels = {},
                              bool replace = false, TvMultiviewServices services = TvMultiviewServices::standard());

}  // namespace vexo
