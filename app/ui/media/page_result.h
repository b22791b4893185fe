// How the pages that give back a result (the subtitle pickers) close their own route.
#pragma once

#include <QQuickItem>
#include <QVariant>

#include <optional>

namespace vexo {

// Closes the page route holding `view` with `value` (none: without one): popped when it is on
// top, else taken out from under what covers it. Nothing when it is closed already.
void closePageRoute(QQuickItem *view, const std::optional<QVariant> &value);

}  // namespace vexo
