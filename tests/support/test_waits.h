// QtTest's polling waits, bounded as every other wait of the tests.
#pragma once

#include "support/test_support.h"

#include <QTest>

// Qt's QTRY_VERIFY and QTRY_COMPARE give up after 5 s, which a loaded machine can take for an event
// that does come: they wait as long as every other wait here.
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), vexo::test::kHangMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), (expected), vexo::test::kHangMs)
