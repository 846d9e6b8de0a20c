#pragma once

// The real program file started from a test, driven from inside by the
// plug-in Qt loads into it (tests/programdriver). The build gives the test
// programs that start it QUORVEL_PROGRAM and QUORVEL_DRIVER_PATH; without
// them both are found where the build puts them beside the tests.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringDecoder>

inline QString programPath()
{
#ifdef QUORVEL_PROGRAM
    return QStringLiteral(QUORVEL_PROGRAM);
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/quorvel");
#endif
}

inline QString driverPath()
{
#ifdef QUORVEL_DRIVER_PATH
    return QStringLiteral(QUORVEL_DRIVER_PATH);
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
#endif
}

// The program's environment with home as its program folder (none: the
// program as installed, its folders the user's), offscreen, the driver
// plug-in taking steps, and no session manager of the desktop the tests
// happen to run under.
inline QProcessEnvironment drivenEnvironment(const QString &home, const QString &steps)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (home.isEmpty())
        environment.remove(QStringLiteral("QUORVEL_HOME"));
    else
        environment.insert(QStringLiteral("QUORVEL_HOME"), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), driverPath());
    environment.insert(
        QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quorveldriver:") + steps);
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    return environment;
}

// The same environment moved onto the X display :number.
inline void putOnDisplay(QProcessEnvironment &environment, const QString &number)
{
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), u':' + number);
    // The keyboard library under the display's platform hands strndup a
    // buffer of exactly the length it asks for; AddressSanitizer's strict
    // string checks read past it and stop the program before it starts.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
        environment.insert(
            QStringLiteral("ASAN_OPTIONS"), sanitizer + QStringLiteral(":strict_string_checks=0"));
}

// A file of the program folder in its own encoding (the ini file is in code
// page 936), "" when it is not there.
inline QString programFile(const QString &home, const QString &name, bool codePage936)
{
    QFile file(QDir(home).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    if (!codePage936)
        return QString::fromUtf8(bytes);
    QStringDecoder decode("GB18030");
    return decode(bytes);
}
