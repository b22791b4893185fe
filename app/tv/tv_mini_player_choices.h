// The Back-on-home choices of the small window, and what the TV home asks of the window.
#pragma once

#include "tv/screens/tv_home_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

class QQuickItem;

namespace vexo {

class TvMiniPlayer;

// The dialog "Small Window" over the navigator of `context`: back to full screen, close the
// window, or close it and leave the app (`leaveApp`; none: the context's window closes, which is
// the host's exit request). A dismissed dialog changes nothing.
QCoro::Task<> showTvMiniChoices(QQuickItem *context, std::function<void()> leaveApp = {});

// The home's hooks over `mini` (the process's window unless given); `page` is the home's item.
TvHomeMini tvHomeMini(std::function<QQuickItem *()> page, TvMiniPlayer *mini = nullptr);

}  // namespace vexo
