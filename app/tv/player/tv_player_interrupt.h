// What interrupts the TV player page and how it lives on after it: the app hidden and shown, the
// sleep timer, the adult PIN asked again when the lock closes over what plays, and handing the
// running video to the small window when the page is left.
#pragma once

#include "tv/player/tv_player_state.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <functional>
#include <memory>

namespace vexo {

class TvPlayerSpine;

class TvPlayerInterrupt {
public:
    explicit TvPlayerInterrupt(TvPlayerSpine &page);
    ~TvPlayerInterrupt();

    void onAppHidden();
    void onAppShown();
    void onSleep();
    void onAdultLock();
    // Completes when the question is over (or the page went).
    QCoro::Task<> askPinAgain();
    bool holdsForPin() const;
    // The held video does not play while the PIN is asked: its listener and the tick pause it.
    void holdStill();
    void letGo();

    // Whether leaving the page hands its video to the small window.
    bool canMinimize() const;
    TvProgressSaver miniSaver() const;
    // Builds the page that takes the video back, from the source playing now.
    std::function<TvPlayerScreen(std::shared_ptr<TvVideo>)> miniResume() const;
    // The pop decision: taken once, when the page leaves.
    void decideOnPop();
    // A full player page was made (one that closes the small window).
    static void pageMade() { ++s_pagesMade; }
    // Another page was made between this one's pop and its disposal: that page has the screen,
    // its wake lock and the small window, so nothing is handed over.
    bool superseded() const { return m_decided && s_pagesMade != m_pagesAtPop; }
    // At disposal with the hand-over decided: the small window takes the video. False when
    // there is none to take it.
    bool handOver(std::shared_ptr<TvVideo> video);

    const std::shared_ptr<TvVideo> &heldVideo() const { return m_held; }

private:
    void stopLive(bool stopCapture);

    TvPlayerSpine &p;
    TvPlayerState &s;
    std::shared_ptr<TvVideo> m_held;
    QMetaObject::Connection m_holdLink;
    bool m_decided = false;
    int m_pagesAtPop = 0;
    static inline int s_pagesMade = 0;
};

}  // namespace vexo
