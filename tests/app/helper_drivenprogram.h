#pragma once

// The real program file started from a test, driven from inside by the
// plug-in Qt loads into it (tests/programdriver). Both are found where the
// build puts them beside the tests.

#include "helper_frame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>

inline QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/quorvel");
}

inline QString driverPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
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

// Settings in home that name the repository's test keys, with which books,
// packages and dictionaries are enciphered; false when they could not be
// written.
inline bool WriteTestBookKeysSetting(const QString &home)
{
    QFile ini(QDir(home).filePath(QStringLiteral("quorvel.ini")));
    QStringEncoder to936("GB18030");
    const QByteArray text = to936(
        QStringLiteral("[设置]\r\n书本密钥文件=")
        + QuorvelTest::dataPath(u"/keys/test-book-keys.ini") + QStringLiteral("\r\n"));
    return ini.open(QIODevice::WriteOnly) && ini.write(text) == text.size();
}

// The folders of one run of the program on a copy of the example project,
// whose books are enciphered with the test keys: its program folder (home),
// the copy's folder (project, ending in '/') and the temporary folder the run
// is given (its TMPDIR), where its settings folder goes.
struct ProgramRunFolders
{
    // False when a folder could not be made.
    bool make()
    {
        project = books.filePath(QStringLiteral("演示/"));
        return home.isValid() && books.isValid() && temporary.isValid() && CopyDemoProject(project)
            && WriteTestBookKeysSetting(home.path());
    }

    // The run's settings folders still there.
    QStringList settingsStages() const
    {
        return QDir(temporary.path())
            .entryList({ QStringLiteral("quorvel-settings-*") }, QDir::AllEntries | QDir::System);
    }

    QTemporaryDir home;
    QTemporaryDir books;
    QTemporaryDir temporary;
    QString project;
};

// What the end stores for the next run: settings and bars, the docking
// layout, the playlist.
inline bool storedForNextRun(const QString &home)
{
    const QString ini = programFile(home, QStringLiteral("quorvel.ini"), true);
    return ini.contains(QStringLiteral("隐藏工具栏="))
        && ini.contains(QStringLiteral("[State_width_3002]"))
        && programFile(home, QStringLiteral("Quorvel.conf"), false)
               .contains(QStringLiteral("[MultiPaneCtrl]"))
        && QFileInfo(QDir(home).filePath(QStringLiteral("我的播放列表.kpl"))).isFile();
}

inline QString monthlyLogs(const QString &home)
{
    QString text;
    for (const QString &name : QDir(home).entryList({ QStringLiteral("*log.txt") }, QDir::Files))
        text += programFile(home, name, false);
    return text;
}

// The program file run by a test, with the signals at their defaults
// whatever the test runner passes on; killed if a failed check leaves it
// running, and with the test should the test be killed.
class TestedProgram : public QProcess
{
public:
    ~TestedProgram() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished();
        }
    }

    // Starts the program and waits until the driver has taken the step (it
    // names each on its standard output); false when the program ended
    // first, with what it said in failure().
    bool runUntil(const QString &step, const QProcessEnvironment &environment,
        const QStringList &arguments = {})
    {
        return launch(environment, arguments) && waitForStep(step);
    }

    // Starts the program; false with the reason in failure().
    bool launch(const QProcessEnvironment &environment, const QStringList &arguments = {})
    {
        setProcessEnvironment(environment);
        setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (int number : { SIGTERM, SIGHUP, SIGINT })
                std::signal(number, SIG_DFL);
        });
        start(programPath(), arguments);
        if (waitForStarted())
            return true;
        m_failure = errorString();
        return false;
    }

    // Waits until the driver has taken the step; false when the program
    // ended first, with what it said in failure().
    bool waitForStep(const QString &step)
    {
        const auto reached = [&] {
            m_taken += QString::fromUtf8(readAllStandardOutput());
            return m_taken.contains(step + u'\n') || state() == QProcess::NotRunning;
        };
        [[maybe_unused]] const bool done = QTest::qWaitFor(reached, 180000);
        if (m_taken.contains(step + u'\n'))
            return true;
        m_failure = QString::fromUtf8(readAllStandardError());
        return false;
    }
    QString failure() const { return m_failure; }
    // The steps taken so far and what the program said on standard error,
    // for a check that fails.
    QString what()
    {
        m_taken += QString::fromUtf8(readAllStandardOutput());
        m_errors += QString::fromUtf8(readAllStandardError());
        return QStringLiteral("steps taken:\n%1\nstandard error:\n%2").arg(m_taken, m_errors);
    }

private:
    QString m_taken;
    QString m_errors;
    QString m_failure;
};
