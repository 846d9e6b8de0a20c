#pragma once

// Read into every test source with testwaits.h (tests/CMakeLists.txt).
//
// Where the repository's files are is found as a test runs, not written into
// it as it is built: a clone in another folder then compiles every test to
// the same bytes, and the compiler cache serves the second clone what the
// first one compiled.

#include <QString>
#include <QStringView>

namespace QuorvelTest {
// The repository's folder: the source folder of the build the running test
// program belongs to.
QString sourceDir();
// rest begins with '/'.
inline QString sourcePath(QStringView rest)
{
    QString path = sourceDir();
    path += rest;
    return path;
}
// A file or folder under tests/data; rest begins with '/'.
inline QString dataPath(QStringView rest)
{
    QString path = sourcePath(u"/tests/data");
    path += rest;
    return path;
}
} // namespace QuorvelTest
