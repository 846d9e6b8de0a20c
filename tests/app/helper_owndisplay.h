#pragma once

// A display server of the test's own: Xvfb on a free display number, which
// it names itself once it listens. The one way the tests that put the
// program on a display start one; keys go to it through XClient
// (helper_xclient.h).

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

class OwnDisplay
{
public:
    ~OwnDisplay() { stop(false); }

    // "" when Xvfb is not installed (scripts/deps.sh installs it).
    static QString server() { return QStandardPaths::findExecutable(QStringLiteral("Xvfb")); }

    // The display's number; "" with the reason in error when there is none.
    QString start(QString *error)
    {
        m_server.start(server(),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp") });
        if (!m_server.waitForStarted()) {
            *error = m_server.errorString();
            return QString();
        }
        QString number;
        const auto told = [&] {
            number += QString::fromLatin1(m_server.readAllStandardOutput());
            return number.endsWith(u'\n') || m_server.state() == QProcess::NotRunning;
        };
        [[maybe_unused]] const bool done = QTest::qWaitFor(told, 60000);
        number = number.trimmed();
        if (number.isEmpty())
            *error = QString::fromLocal8Bit(m_server.readAllStandardError());
        return number;
    }

    // Killed, the server goes at once, as when it crashes or a logout takes
    // it down before its programs.
    void stop(bool kill)
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        if (kill)
            m_server.kill();
        else
            m_server.terminate();
        if (!m_server.waitForFinished(30000))
            m_server.kill();
    }

private:
    QProcess m_server;
};
