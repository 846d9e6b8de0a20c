#pragma once

// Work that runs on the worker thread never touches a widget. It reports
// warnings and progress through these interfaces; the user-interface side
// supplies implementations that forward to the build log, a message shown on
// the user-interface thread, or the progress window.

#include <QString>
#include <QStringList>

#include <atomic>

class WarningSink
{
public:
    virtual ~WarningSink() = default;
    virtual void warn(const QString &message) = 0;
};

// Collects warnings; for tests and for callers that show them afterwards.
class CollectingWarningSink : public WarningSink
{
public:
    void warn(const QString &message) override { messages.append(message); }
    QStringList messages;
};

// Thread-safe: every call may come from the worker thread.
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    virtual void setRange(int lower, int upper) = 0;
    virtual void setText(const QString &text) = 0;
    virtual void step() = 0;
    virtual bool isCancelled() const = 0;
};

// Progress that nobody watches; can still be cancelled by its owner.
class NullProgressSink : public ProgressSink
{
public:
    void setRange(int, int) override { }
    void setText(const QString &) override { }
    void step() override { }
    bool isCancelled() const override { return cancelled.load(); }
    std::atomic_bool cancelled { false };
};
