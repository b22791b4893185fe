/*
 * Keeps the installed access in a QPointer, which turns null when that object is destroyed.
 */
#include "features/rating_access.h"

#include <QPointer>

namespace vexo {

namespace {
QPointer<RatingAccess> g_access;
}

RatingAccess *RatingAccess::current() { return g_access; }
void RatingAccess::install(RatingAccess *access) { g_access = access; }

}  // namespace vexo
