#pragma once

#include "platform/programfolder.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

// A bench reads and writes the program folder (its logs among them) and
// Qt's own settings: folders of its own, never the user's. Made before the
// application object (the program folder is named in the environment),
// taken into use after it.
class BenchHome
{
public:
    BenchHome()
    {
        if (qEnvironmentVariableIsEmpty("QUORVEL_HOME"))
            qputenv("QUORVEL_HOME", m_home.path().toUtf8());
    }

    void Use()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_profile.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_profile.path());
        ResetProgramFolder();
    }

    // The program folder in use: the bench's own, or the one named.
    static QString ProgramFolder() { return qEnvironmentVariable("QUORVEL_HOME"); }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_profile;
};
