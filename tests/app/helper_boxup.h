#pragma once

// Does something once a box of the program with the given words is on the
// screen: an outside event (a signal, a quit) that comes while the box waits
// for the author.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <functional>
#include <utility>

class WhenBoxUp : public QObject
{
public:
    WhenBoxUp(QString words, std::function<void()> then)
        : m_words(std::move(words))
        , m_then(std::move(then))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            const auto *text = box->findChild<QLabel *>(QStringLiteral("text"));
            if (!text || !text->text().contains(m_words))
                return;
            m_timer.stop();
            happened = true;
            m_then();
        });
        m_timer.start(10);
    }

    bool happened = false;

private:
    QString m_words;
    std::function<void()> m_then;
    QTimer m_timer;
};
