#pragma once

// A test program too long for one run is registered with ctest as several
// parts that run side by side (tests/CMakeLists.txt), each with
// QUORVEL_TEST_PART set to "k/n". Every test row (a function without rows
// is one row), in the order QtTest runs them, goes to the part that has the
// least cost so far, the first such part on a tie; so each row runs in
// exactly one part, and every part reckons the same shares. A row costs 1
// unless the test says what it costs: with every row at 1, part k runs
// every n-th row beginning with the k-th. Without the variable, every row
// runs. Call it from the test's init():
//     if (!RowOfThisPart())
//         QSKIP("run by another part of this test program");

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <utility>
#include <vector>

inline bool RowOfThisPart(int cost = 1)
{
    static const auto [part, parts] = [] {
        const QByteArray given = qgetenv("QUORVEL_TEST_PART");
        const int slash = given.indexOf('/');
        bool partOk = false;
        bool partsOk = false;
        const int k = given.left(slash).toInt(&partOk);
        const int n = given.mid(slash + 1).toInt(&partsOk);
        if (slash < 0 || !partOk || !partsOk || n < 1 || k < 1 || k > n)
            return std::pair { 1, 1 };
        return std::pair { k, n };
    }();
    static std::vector<long long> shares(parts, 0);
    const auto least = std::min_element(shares.begin(), shares.end());
    *least += std::max(cost, 1);
    return least - shares.begin() == part - 1;
}
