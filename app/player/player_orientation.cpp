/*
 * Records the wanted orientation at once and sends the matching platform requests behind it. Each
 * change makes a Race that chain() settles when its own requests are done; the next change waits
 * for that one first, so quick toggles cannot overlap.
 */
#include "player/player_orientation.h"

#include "player/race.h"

namespace vexo {

PlayerOrientation *PlayerOrientation::instance() {
    static PlayerOrientation *one = new PlayerOrientation;
    return one;
}

QCoro::Task<> PlayerOrientation::set(bool portrait) {
    // A call that changes nothing still waits for the change under way, if there is one.
    std::shared_ptr<Race> wait = m_pending;
    if (portrait != m_portrait) {
        m_portrait = portrait;
        Q_EMIT changed();
        std::shared_ptr<Race> previous = m_pending;
        wait = m_pending = Race::makeShared();
        chain(this, previous, portrait, wait);
    }
    return [](std::shared_ptr<Race> r) -> QCoro::Task<> {
        if (r)
            co_await Race::wait(r);
    }(wait);
}

QCoro::Task<> PlayerOrientation::chain(PlayerOrientation *self, std::shared_ptr<Race> previous, bool portrait,
                                       std::shared_ptr<Race> mine) {
    if (previous)
        co_await Race::wait(previous);
    co_await self->apply(portrait);  // the instance lives as long as the process
    mine->settle(0);
}

QCoro::Task<> PlayerOrientation::apply(bool portrait) {
    const auto request = [this](const char *what) -> QCoro::Task<> {
        if (!platform)
            co_return;
        // A failed request must not end the chain: the Race would stay unsettled and everyone
        // waiting on it would hang.
        try {
            co_await platform(QString::fromLatin1(what));
        } catch (...) {
        }
    };
    if (portrait) {
        co_await request("allowPortrait");
        co_await request("portraitUp");
    } else {
        co_await request("appOrientations");
        co_await request("disallowPortrait");
    }
}

}  // namespace vexo
