/*
 * Checks the progress window, the texts and percentages it shows, and the adapter through which a
 * worker thread drives it. Pure calculations are tested from tables of values, and the window is
 * then driven by SetRange(), SetPos() and StepIt(), with a replaceable clock where time matters.
 * The adapter tests call it from a second thread while the main thread delivers the posted events
 * that carry the calls to the window. The window belongs to the main thread, so the workers reach
 * it through the adapter alone.
 */
#include "ui/progresstext.h"
#include "ui/widgets/progresswnd.h"

#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

class TestProgressWnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void percent_data();
    void percent();
    void remainingSeconds_data();
    void remainingSeconds();
    void remainingFromPosition();
    void estimateWaitsForProgress_data();
    void estimateWaitsForProgress();
    void elapsedText_data();
    void elapsedText();
    void captionFollowsPercent();
    void emptyRangeNeverShowsPercent();
    void cancelHidesAndStepShowsAgain();
    void textShownAtNextStep();
    void escCancelsOnlyWhenAsked();
    void nullOwner();
    void sinkAdapterForwardsFromWorker();
    void sinkAdapterKeepsTheOrder_data();
    void sinkAdapterKeepsTheOrder();
};

void TestProgressWnd::percent_data()
{
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("percent");
    QTest::newRow("start") << 0 << 0 << 100 << 0;
    // 1 of 200 is 0.5 %, which rounds up to 1, while 1 of 201 is just below a half and gives 0.
    QTest::newRow("round half up") << 1 << 0 << 200 << 1; // 0.5 -> 1
    QTest::newRow("just under") << 1 << 0 << 201 << 0;
    QTest::newRow("37") << 37 << 0 << 100 << 37;
    // Values above 100 are not cut off. An empty or inverted range gives 0, which avoids a
    // division by zero.
    QTest::newRow("beyond upper") << 150 << 0 << 100 << 150;
    QTest::newRow("empty range") << 5 << 0 << 0 << 0;
    QTest::newRow("inverted range") << 5 << 10 << 3 << 0;
}

void TestProgressWnd::percent()
{
    QFETCH(int, pos);
    QFETCH(int, lower);
    QFETCH(int, upper);
    QFETCH(int, percent);
    QCOMPARE(ProgressPercent(pos, lower, upper), percent);
}

void TestProgressWnd::remainingSeconds_data()
{
    QTest::addColumn<unsigned>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0u << "估计剩余时间:  0 秒";
    // A larger unit is used once its size is exceeded, not when it is reached: 60 stays in
    // seconds, 61 becomes 1 minute 1 second, and 3600 is still 60 minutes.
    QTest::newRow("60") << 60u << "估计剩余时间:  60 秒";
    QTest::newRow("61") << 61u << "估计剩余时间:  1 分钟 1 秒";
    QTest::newRow("125") << 125u << "估计剩余时间:  2 分钟 5 秒";
    QTest::newRow("3600") << 3600u << "估计剩余时间:  60 分钟 0 秒";
    // From the first hour on the seconds are dropped: 3661 is 1 hour 1 minute, and the last second
    // is not shown.
    QTest::newRow("3661") << 3661u << "估计剩余时间:  1 小时 1 分钟";
    // A rest of exactly 60 s is not counted as a minute.
    QTest::newRow("7260") << 7260u << "估计剩余时间:  2 小时 0 分钟";
}

void TestProgressWnd::remainingSeconds()
{
    QFETCH(unsigned, seconds);
    QFETCH(QString, text);
    QCOMPARE(RemainingTimeTextForSeconds(seconds), text);
}

void TestProgressWnd::remainingFromPosition()
{
    // Nothing done yet: nothing to estimate from, the label alone.
    QCOMPARE(RemainingTimeText(5000, 100, 0, 0), QStringLiteral("估计剩余时间:"));
    // Almost done: one second, never zero, while below 100 %.
    QCOMPARE(RemainingTimeText(5000, 1000, 999, 99), QStringLiteral("估计剩余时间:  1 秒"));
    // At the upper bound.
    QCOMPARE(RemainingTimeText(5000, 100, 100, 100), QStringLiteral("估计剩余时间:  0 秒"));
    // A quarter done in 10 s: 30 s to go.
    QCOMPARE(RemainingTimeText(10000, 100, 25, 25), QStringLiteral("估计剩余时间:  30 秒"));
    // Negative positions count by their size.
    QCOMPARE(RemainingTimeText(10000, 100, -25, 25), QStringLiteral("估计剩余时间:  30 秒"));
    // Half done after an hour.
    QCOMPARE(RemainingTimeText(3600000, 10, 5, 50), QStringLiteral("估计剩余时间:  60 分钟 0 秒"));
}

void TestProgressWnd::elapsedText_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("text");
    // Ticks are half seconds: 14 make 7 s. An odd tick is rounded down, so 119, or 59.5 s, shows
    // 59.
    QTest::newRow("7 s") << 14 << "(已用时间:00 : 00 : 07)";
    QTest::newRow("59 s") << 119 << "(已用时间:00 : 00 : 59)";
    QTest::newRow("1 min 5 s") << 130 << "(已用时间:00 : 01 : 05)";
    QTest::newRow("1 h 2 min 3 s") << 2 * 3723 << "(已用时间:01 : 02 : 03)";
}

void TestProgressWnd::elapsedText()
{
    QFETCH(int, ticks);
    QFETCH(QString, text);
    QCOMPARE(ElapsedTimeText(ticks), text);
}

void TestProgressWnd::captionFollowsPercent()
{
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    CProgressWnd wnd(&owner, QStringLiteral("正在生成书本中"));
    QVERIFY(wnd.isVisible());
    QCOMPARE(wnd.windowTitle(), QStringLiteral("正在生成书本中"));
    wnd.SetRange(0, 200, 1);
    // SetPos() and StepIt() return the position before the call, not the new one.
    QCOMPARE(wnd.SetPos(0), 0);
    // At 0 % the caption stays plain, without a bracketed number.
    QCOMPARE(wnd.windowTitle(), QStringLiteral("正在生成书本中"));
    QCOMPARE(wnd.SetPos(74), 0);
    QCOMPARE(wnd.m_nPercent, 37);
    QCOMPARE(wnd.windowTitle(), QStringLiteral("正在生成书本中 [37%]"));
    // 75 of 200 is 37.5 %, which rounds up to the 38 in the caption.
    QCOMPARE(wnd.StepIt(), 74);
    QCOMPARE(wnd.m_nPos, 75);
    QCOMPARE(wnd.windowTitle(), QStringLiteral("正在生成书本中 [38%]"));
    // Position and percentage may pass the upper bound: 300 of 200 gives 150 %. The bar is held at
    // its maximum of 200.
    wnd.SetPos(300);
    QCOMPARE(wnd.m_nPercent, 150);
    QCOMPARE(wnd.windowTitle(), QStringLiteral("正在生成书本中 [150%]"));
    auto *bar = wnd.findChild<QProgressBar *>();
    QVERIFY(bar);
    QCOMPARE(bar->value(), 200); // the bar stays full

    // The remaining-time line widens the window.
    const int before = wnd.height();
    wnd.m_bShowTimeEstimate = true;
    // Layout() computes the size anew after the flag is set, so that the window has room for the
    // line.
    wnd.Layout(wnd.m_nTextLines, 390);
    QVERIFY(wnd.height() > before);
    wnd.SetPos(0);
    QCOMPARE(wnd.EstimateText(), QStringLiteral("估计剩余时间:"));
}

void TestProgressWnd::estimateWaitsForProgress_data()
{
    // The window's range, the time since it was shown and the position then;
    // the remaining-time line it draws.
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    const QString label = QStringLiteral("估计剩余时间:");
    // A book generated in two seconds, its bar moved twice a second.
    QTest::newRow("two seconds in") << 1918 << 2000 << 4 << label;
    QTest::newRow("nothing done") << 100 << 10000 << 0 << label;
    QTest::newRow("half done, too soon") << 100 << 2000 << 50 << label;
    QTest::newRow("just short of 3 s") << 100 << 2999 << 5 << label;
    QTest::newRow("long, little done") << 100 << 60000 << 4 << label;
    // 5 of 101 rounds to 5 %, but 5 times 20 is 100 and so less than 101. The limit must be
    // checked on the position, not on the rounded percentage.
    QTest::newRow("just short of a twentieth") << 101 << 3000 << 5 << label;
    QTest::newRow("empty range") << 0 << 10000 << 5 << label;
    // 3 s for 5 parts leaves 95 parts, so 3 * 95 / 5 = 57 s.
    QTest::newRow("3 s and a twentieth") << 100 << 3000 << 5 << "估计剩余时间:  57 秒";
    QTest::newRow("a quarter in 10 s") << 100 << 10000 << 25 << "估计剩余时间:  30 秒";
    // 600 s for 40 parts leaves 60 parts, which is 900 s or 15 minutes.
    QTest::newRow("minutes") << 100 << 600000 << 40 << "估计剩余时间:  15 分钟 0 秒";
    QTest::newRow("at the end") << 100 << 8000 << 100 << "估计剩余时间:  0 秒";
}

void TestProgressWnd::estimateWaitsForProgress()
{
    QFETCH(int, range);
    QFETCH(int, elapsedMs);
    QFETCH(int, position);
    QFETCH(QString, text);
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    CProgressWnd wnd(&owner, QStringLiteral("正在生成书本中"), 196, 64, true);
    qint64 now = 1000000;
    // The clock is set before Show(), because the time is counted from there. The test moves now
    // by hand, so the result does not depend on how fast the machine is.
    wnd.SetClock([&now] { return now; });
    wnd.SetRange(0, range, 1);
    wnd.m_bShowTimeEstimate = true;
    wnd.Layout(wnd.m_nTextLines, 390);
    wnd.Show();
    now += elapsedMs;
    wnd.SetPos(position);
    QCOMPARE(wnd.EstimateText(), text);
}

void TestProgressWnd::emptyRangeNeverShowsPercent()
{
    QWidget owner;
    CProgressWnd wnd(&owner, QStringLiteral("进度"));
    wnd.SetRange(0, 0, 1);
    // Five steps in a range of 0 to 0 must neither divide by zero nor put a percentage into the
    // caption.
    for (int i = 0; i < 5; ++i)
        wnd.StepIt();
    QCOMPARE(wnd.m_nPercent, 0);
    QCOMPARE(wnd.windowTitle(), QStringLiteral("进度"));
}

void TestProgressWnd::cancelHidesAndStepShowsAgain()
{
    QWidget owner;
    owner.show();
    CProgressWnd wnd(&owner, QStringLiteral("进度"));
    QSignalSpy spy(&wnd, &CProgressWnd::cancelled);
    auto *cancel = wnd.findChild<QPushButton *>(QStringLiteral("cancel"));
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("取消 "));
    // Cancelling sets the flag, hides the window and emits the signal once. It does not stop the
    // job, which has to look at the flag itself.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(wnd.m_bCancelled);
    QVERIFY(!wnd.isVisible());
    QCOMPARE(spy.count(), 1);
    // A job that goes on stepping brings the window back, but the cancelled flag stays set.
    wnd.StepIt();
    QVERIFY(wnd.isVisible());
    QVERIFY(wnd.m_bCancelled);

    // The close box cancels too, and the window stays for its creator.
    CProgressWnd other(&owner, QStringLiteral("进度"));
    other.close();
    QVERIFY(other.m_bCancelled);
}

void TestProgressWnd::textShownAtNextStep()
{
    QWidget owner;
    CProgressWnd wnd(&owner, QStringLiteral("进度"));
    wnd.SetText(QStringLiteral("行=%1").arg(3));
    // Delivering events is not enough to show a new text: it waits for the next step.
    wnd.PumpMessages();
    QCOMPARE(wnd.ShownText(), QString());
    wnd.StepIt();
    QCOMPARE(wnd.ShownText(), QStringLiteral("行=3"));
    wnd.SetText(QString(5000, u'x'));
    wnd.StepIt();
    // The text shown is limited to 4095 characters, and the rest of the 5000 is cut off.
    QCOMPARE(wnd.ShownText().size(), 4095);
}

void TestProgressWnd::escCancelsOnlyWhenAsked()
{
    QWidget owner;
    owner.show();
    CProgressWnd wnd(&owner, QStringLiteral("进度"));
    QKeyEvent *esc = new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the owner, not to the progress window, so it has to be noticed while events
    // are pumped. postEvent() takes ownership of the event and deletes it after delivery, so the
    // second try needs a new one.
    QCoreApplication::postEvent(&owner, esc);
    wnd.PumpMessages(false);
    QVERIFY(!wnd.m_bCancelled);
    QCoreApplication::postEvent(
        &owner, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // The argument decides whether Esc cancels; the same key was ignored above.
    wnd.PumpMessages(true);
    QVERIFY(wnd.m_bCancelled);
}

void TestProgressWnd::nullOwner()
{
    // Without an owner no window is created, and the calls must still be harmless.
    CProgressWnd wnd(nullptr, QStringLiteral("进度"));
    QVERIFY(!wnd.IsCreated());
    QVERIFY(!wnd.isVisible());
    wnd.SetRange(0, 10, 1);
    QCOMPARE(wnd.SetPos(5), 0);
    // SetPos(5) has left no trace: StepIt() would otherwise return 5.
    QCOMPARE(wnd.StepIt(), 0);
    wnd.PumpMessages();
}

void TestProgressWnd::sinkAdapterForwardsFromWorker()
{
    QWidget owner;
    CProgressWnd wnd(&owner, QStringLiteral("进度"));
    CProgressSinkAdapter sink(&wnd);
    // Steps in rounds: the window takes each round's steps before the next
    // begins, so steps come both while a post for them is on its way and
    // after it has been taken. Every one reaches the bar.
    constexpr int kRounds = 20;
    constexpr int kStepsPerRound = 1000;
    constexpr int kSteps = kRounds * kStepsPerRound;
    // The window's position as last seen by the main thread. The worker reads this copy, so it
    // does not touch the window from its own thread.
    std::atomic_int shown { 0 };
    // Ends the worker's waiting loop if the main thread stops updating shown, as happens when a
    // check fails.
    std::atomic_bool giveUp { false };
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // The range is twice the number of steps, so the job ends at 50 % and a lost step cannot
        // hide behind a full bar.
        sink.setRange(0, 2 * kSteps);
        sink.setText(QStringLiteral("第1步"));
        for (int round = 1; round <= kRounds; ++round) {
            for (int i = 0; i < kStepsPerRound; ++i)
                sink.step();
            while (shown.load() < round * kStepsPerRound && !giveUp.load())
                QThread::msleep(1);
        }
    }));
    // The thread reaches the sink, which must outlive it.
    const auto ended = qScopeGuard([&] {
        giveUp = true;
        thread->wait();
    });
    thread->start();
    // The macro evaluates the expression again and again and handles events in between. That
    // delivers the posted steps, and the assignment tells the worker how far the window has come.
    QTRY_COMPARE_WITH_TIMEOUT((shown = wnd.m_nPos), kSteps, 30000);
    QCOMPARE(wnd.m_nPercent, 50);
    QCOMPARE(wnd.ShownText(), QStringLiteral("第1步"));
    QVERIFY(!sink.isCancelled());
    // Cancelling the window must become visible to the job through the sink.
    wnd.OnCancel();
    QVERIFY(sink.isCancelled());
}

void TestProgressWnd::sinkAdapterKeepsTheOrder_data()
{
    // Calls a job makes, one a word: "r<lower>-<upper>", "t<text>", "s" a
    // step; then what the window shows once it has taken them.
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a text before each step")
        << "r0-3 titem1 s titem2 s titem3 s" << 3 << 100 << "item3";
    // The second range keeps the position: two steps of 2 are 100 %. With the two ranges swapped
    // it would be 50 %.
    QTest::newRow("a range between steps") << "r0-4 s r0-2 s" << 2 << 100 << "";
    // Text b comes after the last step and so is not shown yet; a was taken over by the step after
    // it.
    QTest::newRow("a text after the last step waits for the next")
        << "r0-4 ta s s tb" << 2 << 50 << "a";
    QTest::newRow("steps, a text, steps") << "r0-10 s s tx s s s" << 5 << 50 << "x";
    // Three steps of 4 are 75 %. Text b is shown by the third step, and c still waits.
    QTest::newRow("texts between steps, one after the last")
        << "r0-4 s ta s tb s tc" << 3 << 75 << "b";
}

// Every call of a job is made before the window takes any: all of them go
// with the first post, and reach the window in the order they were made.
void TestProgressWnd::sinkAdapterKeepsTheOrder()
{
    QFETCH(QString, calls);
    QWidget owner;
    CProgressWnd wnd(&owner, QStringLiteral("进度"));
    CProgressSinkAdapter sink(&wnd);
    std::unique_ptr<QThread> thread(QThread::create([&] {
        for (const QString &call : calls.split(u' ')) {
            if (call.startsWith(u'r'))
                sink.setRange(call.mid(1).section(u'-', 0, 0).toInt(),
                    call.mid(1).section(u'-', 1, 1).toInt());
            else if (call.startsWith(u't'))
                sink.setText(call.mid(1));
            else
                sink.step();
        }
    }));
    thread->start();
    // The main thread handles no events while it waits, so the calls pile up until the worker has
    // ended.
    QVERIFY(thread->wait(30000));
    // Delivers the waiting posts at once, here in the main thread, before the values are compared.
    QCoreApplication::sendPostedEvents();
    QTEST(wnd.m_nPos, "pos");
    QTEST(wnd.m_nPercent, "percent");
    QTEST(wnd.ShownText(), "shown");
}

QTEST_MAIN(TestProgressWnd)
#include "tst_progresswnd.moc"
