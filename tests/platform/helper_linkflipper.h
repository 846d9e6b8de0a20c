#pragma once

// A link to a folder re-pointed, in one step each time, between two folders
// beside it for as long as it lives: the link leads to one folder or the
// other at every moment, as when a folder is moved and its link follows.

#include <QFile>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

class LinkFlipper
{
public:
    // link and spare are paths; first and second the link's targets as
    // written into it (names beside it).
    LinkFlipper(
        const QString &link, const QString &spare, const QString &first, const QString &second)
        : m_thread(QThread::create([this, link, spare, first, second] {
            for (int i = 0; !m_done; ++i) {
                QFile::remove(spare);
                QFile::link(i % 2 ? first : second, spare);
                std::rename(
                    QFile::encodeName(spare).constData(), QFile::encodeName(link).constData());
            }
        }))
    {
        m_thread->start();
    }
    ~LinkFlipper() { stop(); }
    void stop()
    {
        m_done = true;
        m_thread->wait();
    }

private:
    std::atomic_bool m_done { false };
    std::unique_ptr<QThread> m_thread;
};
