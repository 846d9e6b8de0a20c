#pragma once

// The real program file started from a test, driven from inside by the
// plug-in Qt loads into it (tests/programdriver). For test programs that are
// given QUORVEL_PROGRAM and QUORVEL_DRIVER_PATH.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringDecoder>

// The program's environment with home as its program folder, offscreen, the
// driver plug-in taking steps, and no session manager of the desktop the
// tests happen to run under.
inline QProcessEnvironment drivenEnvironment(const QString &home, const QString &steps)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_HOME"), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QUORVEL_DRIVER_PATH));
    environment.insert(
        QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quorveldriver:") + steps);
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    return environment;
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
