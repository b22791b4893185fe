/*
 * Keeps a list, shared by the whole program, of the playbacks now open, each paired with a
 * completion that fires when it is removed. Closing asks the playbacks to close, then waits until
 * each has removed itself or a time limit passes. The list holds plain pointers, so a playback
 * must call remove before it is destroyed.
 */
#include "player/open_playbacks.h"

#include "core/clock.h"
#include "core/log.h"

#include <algorithm>

namespace vexo {

std::vector<std::pair<OpenPlayback *, std::shared_ptr<Completion>>> &OpenPlaybacks::entries() {
    static std::vector<std::pair<OpenPlayback *, std::shared_ptr<Completion>>> list;
    return list;
}

// Adding a playback twice gives back the first completion, so there is one entry for each.
std::shared_ptr<Completion> OpenPlaybacks::add(OpenPlayback *playback) {
    for (const auto &[p, done] : entries())
        if (p == playback)
            return done;
    // Deletion through deleteLater lets the last holder let go even while the completion is still
    // emitting its signal.
    auto done = std::shared_ptr<Completion>(new Completion, [](Completion *c) { c->deleteLater(); });
    entries().emplace_back(playback, done);
    return done;
}

void OpenPlaybacks::remove(OpenPlayback *playback) {
    auto &list = entries();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto &e) { return e.first == playback; });
    if (it == list.end())
        return;
    // The copy keeps the completion alive past the erase, and erasing first means that whatever
    // complete() sets off finds the entry gone.
    auto done = it->second;
    list.erase(it);
    done->complete();
}

bool OpenPlaybacks::othersThan(const OpenPlayback *playback) {
    return std::any_of(entries().begin(), entries().end(), [&](const auto &e) { return e.first != playback; });
}

bool OpenPlaybacks::isEmpty() { return entries().empty(); }

void OpenPlaybacks::saveAll() {
    const auto open = entries();  // a save may not change the list, but be safe
    for (const auto &e : open)
        e.first->saveNow();
}

QCoro::Task<bool> OpenPlaybacks::closeOthers(OpenPlayback *playback) { return close(true, playback, 1000); }

QCoro::Task<bool> OpenPlaybacks::closeAll() { return close(false, nullptr, 2000); }

// The result tells whether any playback handed over, not whether they all closed in time.
QCoro::Task<bool> OpenPlaybacks::close(bool handOver, OpenPlayback *spare, qint64 limitMs) {
    // A snapshot: playbacks remove themselves while they are asked to close.
    std::vector<std::pair<OpenPlayback *, std::shared_ptr<Completion>>> snapshot;
    for (const auto &e : entries())
        if (e.first != spare)
            snapshot.push_back(e);
    if (snapshot.empty())
        co_return false;
    bool handedOver = false;
    for (const auto &[p, done] : snapshot) {
        // Closing an earlier entry may have removed this one too, so its pointer is used only
        // after this check.
        if (done->isDone())
            continue;
        try {
            if (p->closeNow(handOver))
                handedOver = true;
        } catch (const std::exception &e) {
            logLine(QStringLiteral("player"), QStringLiteral("closing a playback failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            logLine(QStringLiteral("player"), QStringLiteral("closing a playback failed"));
        }
    }
    auto race = Race::makeShared();
    Race *r = race.get();
    auto check = [snapshot, r] {
        if (std::all_of(snapshot.begin(), snapshot.end(), [](const auto &e) { return e.second->isDone(); }))
            r->settle(1);
    };
    for (const auto &e : snapshot)
        QObject::connect(e.second.get(), &Completion::done, r, check);
    // Completions that fired during the closing loop will not signal again; without this call the
    // wait would last the full limit.
    check();
    auto timer = Clock::timer();
    timer->start(limitMs, [race] { race->settle(0); });
    co_await Race::wait(race);
    timer->stop();
    co_return handedOver;
}

// Takes a playback's route off the stack without disturbing other playbacks. With route, dialog,
// other playback, sheet from bottom to top, the sheet is popped, the other playback stays, and the
// dialog and the route are removed from beneath it.
void OpenPlaybacks::removeWithRoutesAbove(PlaybackNavigator *navigator, QObject *route, OpenPlayback *playback) {
    if (!navigator || !route || !navigator->isRouteActive(route))
        return;
    std::vector<QObject *> others;
    for (const auto &e : entries()) {
        if (e.first == playback)
            continue;
        QObject *r = e.first->playbackRoute();
        if (r && r != route)
            others.push_back(r);
    }
    auto isOther = [&](QObject *r) { return std::find(others.begin(), others.end(), r) != others.end(); };
    QObject *stoppedAt = nullptr;
    while (QObject *top = navigator->topRoute()) {
        if (top == route || isOther(top)) {
            stoppedAt = top;
            break;
        }
        navigator->pop();
    }
    // The pops above may have taken the route along, so it is looked up again.
    if (!navigator->isRouteActive(route))
        return;
    if (!stoppedAt || stoppedAt == route) {
        navigator->removeRoute(route);
        return;
    }
    // Another playback sits above: it and what is above it stay; the routes below it down to
    // this one go.
    for (int i = 0; i < 1000 && navigator->isRouteActive(route); ++i)
        navigator->removeRouteBelow(stoppedAt);
}

}  // namespace vexo
