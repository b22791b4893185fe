// The Back-on-home choices of the small window, and what the TV home asks of the window.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

class QQuickItem;

namespace vexo {

// What the home needs of the small-window player; empty until one is installed.
struct TvHomeMini {
    std::function<bool()> holdsVideo;
    std::function<bool()> holdsFocus;
    std::function<QString()> title;
    std::function<void()> unfocus;
    std::function<void()> resume;
    std::function<void()> close;
    std::function<void()> showChoices;
};

class TvMiniPlayer;

// The dialog "Small Window" over the navigator of `context`: back to full screen, close the
// window, or close it and leave the app (`leaveApp`; none: the context's window closes, which is
// the host's exit request). A dismissed dialog changes nothing.
QCoro::Task<> showTvMiniChoices(QQuickItem *context, std::function<void()> leaveApp = {});

// The home's hooks over `mini` (the process's window unless given); `page` is the home's item.
TvHomeMini tvHomeMini(std::function<QQuickItem *()> page, TvMiniPlayer *mini = nullptr);

}  // namespace vexo
