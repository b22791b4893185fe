// The live part of the TV player: opening a channel, zapping and typed numbers, the channel band
// with now and next, the live keys and volume, the preferred quality and the reconnect series.
#pragma once

#include "features/recording/tv_player_recorder.h"
#include "tv/player/tv_player_keys.h"
#include "tv/player/tv_player_state.h"
#include "tv/toolkit/digit_entry.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantList>

namespace vexo {

class TvPlayerSpine;
class UserStore;
struct TvPlayerState;

class IptvSource;

// The source's address of a live stream; none when the source has none or fails to give one.
std::optional<QString> tvLiveUrl(const IptvSource &source, qint64 streamId);

// The variant a channel opens in: the stored quality label for the channel, else the highest
// quality rank (the earlier one on a tie).
LiveVariant tvPreferredVariant(const Channel &channel, const UserStore *user);

class TvPlayerLive {
public:
    static constexpr int kReconnectTries = 5;
    static constexpr qint64 kEpgDelayMs = 700;
    static constexpr qint64 kVolumeBoxMs = 1800;
    static constexpr double kVolumeStep = 0.05;
    static constexpr qint64 kAlongsideLimitMs = 8000;
    static constexpr qint64 kSourceBusyMs = 5000;
    // Set once a switch alongside timed out: every later switch of the process reopens in place.
    static bool alongsideFailed;

    explicit TvPlayerLive(TvPlayerSpine &page);

    void openChannel(ChannelPtr channel, bool record = true, bool adopted = false);
    QCoro::Task<> reconnectLive(bool userRequested = false);
    void zap(int step);
    QCoro::Task<> openAsking(ChannelPtr channel, std::function<ChannelPtr()> orElse = {});
    void digit(int d);
    void cancelDigits();
    void showChannelBand();
    void scheduleEpg(const ChannelPtr &channel);
    void nudgeVolume(double step);
    void revealMaybePanel();
    // A quality of the current channel by its index in the variant list.
    void applySource(int index);
    // A prepared switch and its busy mark go (a zap, hiding, the sleep timer, the PIN).
    void dropPending();
    void clearSourceBusy();
    // The video listener: the busy mark goes once the new stream moves.
    void onVideoMoved();
    // "HD → FHD (2 qualities)" while switching, "FHD (2 qualities)" after; empty with one.
    QString qualityBadge() const;

    bool onLiveKey(int key, TvPlayerKeys::Phase phase);
    bool zapFromErrorCard(int key, TvPlayerKeys::Phase phase, bool arrows);

    bool liveRunning() const;
    bool hasGuide() const;
    bool canMultiview() const;
    bool yellowKey() const;
    // ---- time shift, rewind and recording

    static constexpr qint64 kRewindApplyMs = 450;
    static constexpr qint64 kRepeatGapMs = 160;
    static constexpr qint64 kMinWindowMs = 3000;
    static constexpr qint64 kBackToLiveNoteMs = 2000;
    static constexpr int kLongNoteChars = 90;

    // The live address cannot go through the relay (HLS, or headers of its own).
    bool liveDirect() const;
    bool relayLive() const;
    bool canCapture() const;
    bool rewindShown() const;
    int rewindStep() const;
    // The live address of the current or preferred variant; empty without a source.
    QString liveAddress() const;
    void pauseLive();
    void playLive();
    QCoro::Task<> shiftOnPause();
    QCoro::Task<> catchUpLive();
    // direction: +1 toward live, -1 back.
    void rewindKey(TvPlayerKeys::Phase phase, int direction);
    QCoro::Task<> seekRewind();
    std::optional<bool> onLineKey(int key, TvPlayerKeys::Phase phase);
    void backToLive();
    QCoro::Task<> toggleRecord();
    QCoro::Task<> toggleBuffer();
    QString recordLabel() const;
    QString bufferLabel() const;
    // The live timeline: 1 at live.
    struct Timeline {
        qint64 windowMs = 0;
        qint64 shownMs = 0;
        double fraction = 1;
        QString value;
        QString window;
    };
    Timeline timeline() const;
    // "Now: A  •  Next: B", empty without a title.
    QString guideLine() const;
    // The hint bar: {key, text} pairs.
    QVariantList liveHint() const;
    QString reconnectChip() const;

    void noteRecord(QString text);
    void onSpaceNote(const TvSpaceNoteInfo &note);
    void onRecorder();
    void dispose();

    DigitEntry &digits() { return m_digits; }
    // How often the tick or the card asked for a reconnect.
    int reconnectRequests = 0;

private:
    void commitDigits();
    void noteDigits(const QString &text);
    QCoro::Task<> openThenWatch(QString url, int liveGen);
    QCoro::Task<> switchAlongside(QString url, LiveVariant variant, int liveGen);
    void markSourceBusy(int index);

    TvPlayerSpine &p;
    TvPlayerState &s;
    DigitEntry m_digits;
};

}  // namespace vexo
