#pragma once

// Read into every test source before its first line (tests/CMakeLists.txt).
//
// A test waits for the event it means: QTRY_VERIFY and QTRY_COMPARE look
// again and again, handling events in between, and go on the moment the
// condition holds. Their limit only ends a wait for something that never
// comes, so it must never be reached by something that comes late: on a
// busy machine under the sanitizers a window, a thread or a process takes
// many times what it takes on an idle one (QtTest's own five seconds were
// not enough). A wait that holds at once costs nothing more for it.

#include <QtTest/qtestcase.h>

namespace QuorvelTest {
// For anything a test waits for: a minute.
inline constexpr int kWaitLimitMs = 60000;
} // namespace QuorvelTest

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, QuorvelTest::kWaitLimitMs)
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, QuorvelTest::kWaitLimitMs)
#define QTRY_COMPARE(expr, expected)                                                               \
    QTRY_COMPARE_WITH_TIMEOUT(expr, expected, QuorvelTest::kWaitLimitMs)
#define QTRY_COMPARE_EQ(left, right)                                                               \
    QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, QuorvelTest::kWaitLimitMs)
#define QTRY_COMPARE_NE(left, right)                                                               \
    QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, QuorvelTest::kWaitLimitMs)
#define QTRY_COMPARE_LT(left, right)                                                               \
    QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, QuorvelTest::kWaitLimitMs)
#define QTRY_COMPARE_LE(left, right)                                                               \
    QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, QuorvelTest::kWaitLimitMs)
#define QTRY_COMPARE_GT(left, right)                                                               \
    QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, QuorvelTest::kWaitLimitMs)
#define QTRY_COMPARE_GE(left, right)                                                               \
    QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, QuorvelTest::kWaitLimitMs)
