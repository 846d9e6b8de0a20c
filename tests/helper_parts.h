#pragma once

// A test program too long for one run is registered with ctest as several
// parts that run side by side (tests/CMakeLists.txt), each with
// QUORVEL_TEST_PART set to "k/n". Part k runs every n-th test row, counting
// the rows of all test functions in the order QtTest runs them (a function
// without rows is one row), beginning with the k-th; so each row runs in
// exactly one part. Without the variable, every row runs. Call it from the
// test's init():
//     if (!RowOfThisPart())
//         QSKIP("run by another part of this test program");

#include <QByteArray>
#include <QtGlobal>

#include <utility>

inline bool RowOfThisPart()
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
    static int row = 0;
    return row++ % parts == part - 1;
}
