#pragma once

// What lies in the program's plug-in folder, read without running any of it:
// a file is a plug-in when it carries Qt plug-in metadata, which is read from
// the file itself (the library is never loaded, so none of its code runs);
// its description is the ".xml" file of the same name beside it. The texts
// are in the program's HTML dialect, everything taken from files escaped.

#include <QString>
#include <QStringList>

#include <functional>

// The plug-in folder of the program folder.
QString PluginFolder();

// Stands for the plug-in framework's library handle: LoadDLL answers whether
// the file is a plug-in (by its metadata only); FreeDLL forgets it.
class CDLLWrapper
{
public:
    bool LoadDLL(const QString &path);
    void FreeDLL();
    bool IsLoaded() const { return m_loaded; }

private:
    bool m_loaded = false;
};

// The item text of one file: a plug-in's heading and description, or the
// unknown-plug-in text; "" for description files (".xml"), which get no
// item. With a root (a folder with its links resolved), a file or
// description that a link places outside it is not read: the file is an
// unknown plug-in, the description missing.
using PluginProbe = std::function<bool(const QString &path)>;
QString PluginItemHtml(
    const QString &path, const PluginProbe &isPlugin, const QString &root = QString());

// The description part of a plug-in's item, from its ".xml" file.
QString PluginDescriptionHtml(const QString &xmlPath, const QString &root = QString());

// Appends the items of a folder and its sub-folders (each real folder once,
// so that links cannot make the scan go round) and returns their number.
// Only what lies in the folder is read: a link that leads out of it is
// listed as an unknown plug-in (a folder link not at all), and nothing it
// leads to is opened.
int ScanPluginFolder(const QString &folder, QStringList &items, const PluginProbe &isPlugin = {});

// The start-up step: takes stock of the plug-ins in the folder (paths of the
// files that are plug-ins). Nothing is loaded.
QStringList InitialisePlugIns(const QString &folder);
// What the last InitialisePlugIns found.
QStringList InstalledPlugIns();
