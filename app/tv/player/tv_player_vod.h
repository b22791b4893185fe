// The on-demand part of the TV player (catalog movies and episodes, files): opening, taking
// over a running video, play and pause, the step seek and the fast scan, previous and next,
// and the end of a title with the up-next card. The QML page reads the bar, the scan badge,
// the hints and the card from here (the controller's `vod`).
#pragma once

#include "player/up_next.h"
#include "tv/player/tv_player_keys.h"
#include "tv/player/tv_player_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace vexo {

class TvMediaResume;
class TvPlayerSpine;
class TvVideo;
class UserStore;

// The active profile's finished download of a catalog movie or episode on this TV; none
// without downloads, a profile, an item or a finished copy.
std::optional<QString> tvLocalCopy(const ItemPtr &item, const std::optional<Episode> &episode);

// What the small window calls with its video when it closes: stores the on-demand or file
// position (the duration once the video completed) in the user store given here or the file
// store; nothing for live. No 1 s rule of its own.
TvProgressSaver tvProgressSaver(const std::optional<Episode> &episode, bool isFile, const ItemPtr &item, bool isLive,
                                const std::optional<QString> &resumeKey, UserStore *user, TvMediaResume *resume);

// One offer of what to play next: a catalog item (with its episode and the movie queue to go
// on with), or the file queue moved on to the offered file.
struct TvNext {
    ItemPtr item;
    std::optional<Episode> episode;
    std::optional<VodQueue> queue;
    std::optional<TvFileQueue> fileQueue;
};

class TvPlayerVod : public QObject {
    Q_OBJECT
    Q_PROPERTY(int scanSpeed READ scanSpeed NOTIFY changed)
    Q_PROPERTY(QString scanLabel READ scanLabel NOTIFY changed)
    Q_PROPERTY(bool hasList READ hasList NOTIFY changed)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY changed)
    Q_PROPERTY(int barFocus READ barFocusValue NOTIFY changed)
    Q_PROPERTY(QString prevLabel READ prevLabel NOTIFY changed)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY changed)
    Q_PROPERTY(QVariantList hints READ hints NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool cardShown READ cardShown NOTIFY changed)
    Q_PROPERTY(QString cardImage READ cardImage NOTIFY changed)
    Q_PROPERTY(QString cardHeadline READ cardHeadline NOTIFY changed)
    Q_PROPERTY(QString cardSubline READ cardSubline NOTIFY changed)
    Q_PROPERTY(QString cardCountdown READ cardCountdown NOTIFY changed)
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)
public:
    explicit TvPlayerVod(TvPlayerSpine &page);

    void openVod(qint64 startMs, bool record = true);
    void adoptVod();
    std::optional<QString> vodUrl();
    // Starts a newly opened item full screen: the overlay goes down and back leaves at once.
    void openQuietly();
    void saveProgress(bool watched = false);
    // The preferred audio and subtitle tracks, once per source as soon as audio tracks are known.
    void autoTracks();
    std::optional<QString> localCopyOf(const ItemPtr &item, const std::optional<Episode> &episode) const;
    TvMediaResume *fileResume() const;
    std::optional<qint64> savedMs() const { return m_savedMs; }
    // The subtitle note chip for a moment.
    void showNote(const QString &text);

    // Keys of the dispatcher; none = not mine, go on.
    void togglePlay();
    void seekKey(int direction, TvPlayerKeys::Phase phase, int key = 0);
    std::optional<bool> onScanKey(int key, TvPlayerKeys::Phase phase);
    std::optional<bool> onBarKey(int key, TvPlayerKeys::Phase phase);
    // The page's outer key layer: the track and channel keys. True when handled.
    Q_INVOKABLE bool onSkipKey(int key, int phase);

    void seek(qint64 seconds);
    void startScan(int speed, int key);
    void scanTick();
    void stopScan(bool play = true);

    bool hasList() const;
    std::optional<TvNext> skipTarget(bool next) const;
    Q_INVOKABLE void skipNext();
    Q_INVOKABLE void skipPrevious();
    // A tap on the bar's previous or next button.
    Q_INVOKABLE void tapSkip(bool next);

    // The end of the title and the up-next card.
    void onCompleted();
    void checkUpNext();
    std::optional<TvNext> nextAfter() const;
    bool vodPlayable(const VodQueueItem &entry) const;
    bool autoPlayNext() const;
    void startNextUp(const TvNext &offer, bool early = false);
    void runCountdown();
    Q_INVOKABLE void playNext();
    void cancelNextUp();
    Q_INVOKABLE void dismissNextUp();
    void switchTo(const TvNext &offer, bool watched);
    QCoro::Task<> playNextFile(TvFileQueue queue);


    // Whether a queue entry has a downloaded copy on this TV; none means no copy anywhere.
    std::function<bool(const VodQueueItem &)> localCopy;

    const std::optional<TvNext> &offer() const { return m_next; }
    bool nextEarly() const { return m_nextEarly; }
    const UpNextSchedule &schedule() const { return m_upNext; }
    std::optional<int> scan() const { return m_scan; }
    std::optional<qint64> scanPos() const { return m_scanPos; }

    int scanSpeed() const { return m_scan.value_or(0); }
    QString scanLabel() const;
    bool nextEnabled() const { return skipTarget(true).has_value(); }
    int barFocusValue() const { return s.barFocus ? *s.barFocus : -2; }
    QString prevLabel() const;
    QString nextLabel() const;
    QVariantList hints() const;
    QString note() const { return m_note.value_or(QString()); }
    bool cardShown() const { return m_next.has_value(); }
    QString cardImage() const;
    QString cardHeadline() const;
    QString cardSubline() const;
    QString cardCountdown() const;
    int countdown() const { return m_countdown; }

Q_SIGNALS:
    void changed();
    // The card's "Play now" takes the focus.
    void focusNextCard();

private:
    // The series pointer and the history entry of a catalog open.
    void recordOpen();
    // The position of the last save, or the start of the open.
    std::optional<qint64> m_savedMs;
    void readChapters(int gen);

    TvPlayerSpine &p;
    TvPlayerState &s;

    std::optional<int> m_scan;
    std::optional<qint64> m_scanPos;

    std::optional<TvNext> m_next;
    bool m_nextEarly = false;
    int m_countdown = 0;
    UpNextSchedule m_upNext;
    int m_chaptersGen = -1;
    std::optional<QString> m_note;
};

}  // namespace vexo
