// The hold keys as the keyboard really holds them: the auto-repeat's
// release and press pairs (marked as repeats or not, as X11 sends them) keep
// a key held; a real release ends the hold within a short bound; losing the
// keyboard ends every hold at once.
#include "gui/heldkeys.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

using namespace jdl;

namespace {

void send(HeldKeys &keys, QEvent::Type type, int key, quint64 timestamp, bool autoRepeat = false)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    event.setTimestamp(timestamp);
    keys.keyEvent(event);
}

} // namespace

class TestHeldKeys : public QObject
{
    Q_OBJECT
private slots:
    void autoRepeatKeepsTheKeyHeld_data();
    void autoRepeatKeepsTheKeyHeld();
    void aReleaseThenANewPress();
    void otherKeysAndEventsChangeNothing();
    void losingTheKeyboardReleasesAtOnce();
};

void TestHeldKeys::autoRepeatKeepsTheKeyHeld_data()
{
    QTest::addColumn<bool>("markedAsRepeat");   // the release's isAutoRepeat()
    QTest::addColumn<int>("pressType");         // how the press reaches the window
    QTest::addColumn<int>("pressDelayMs");      // press timestamp minus release timestamp
    QTest::addColumn<bool>("knownTimes");
    QTest::newRow("X11: release not marked, press, same timestamp")
        << false << int(QEvent::KeyPress) << 0 << true;
    QTest::newRow("X11: through a shortcut override") << false << int(QEvent::ShortcutOverride) << 0 << true;
    QTest::newRow("X11: a millisecond apart") << false << int(QEvent::KeyPress) << 1 << true;
    QTest::newRow("marked as a repeat") << true << int(QEvent::KeyPress) << 0 << true;
    QTest::newRow("times unknown") << false << int(QEvent::KeyPress) << 0 << false;
}

void TestHeldKeys::autoRepeatKeepsTheKeyHeld()
{
    QFETCH(bool, markedAsRepeat);
    QFETCH(int, pressType);
    QFETCH(int, pressDelayMs);
    QFETCH(bool, knownTimes);

    HeldKeys keys;
    QSignalSpy held(&keys, &HeldKeys::held);
    QSignalSpy released(&keys, &HeldKeys::released);
    quint64 t = 1'000'000;
    QVERIFY(keys.press(Qt::Key_V, knownTimes ? t : 0));
    QCOMPARE(held.count(), 1);
    // Half a second of repeats, 30 a second, with the event loop running
    // between them as it does.
    for (int i = 0; i < 15; ++i) {
        t += 33;
        send(keys, QEvent::KeyRelease, Qt::Key_V, knownTimes ? t : 0, markedAsRepeat);
        QCoreApplication::processEvents();
        QVERIFY(keys.isHeld(Qt::Key_V));
        send(keys, QEvent::Type(pressType), Qt::Key_V, knownTimes ? t + pressDelayMs : 0);
        QVERIFY(!keys.isReleasePending(Qt::Key_V));
        QTest::qWait(HeldKeys::kReleaseGraceMs / 3);
    }
    QTest::qWait(2 * HeldKeys::kReleaseGraceMs);
    QCOMPARE(held.count(), 1);
    QCOMPARE(released.count(), 0);

    // The real release: nothing follows it. It waits, then acts once.
    QElapsedTimer clock;
    clock.start();
    send(keys, QEvent::KeyRelease, Qt::Key_V, knownTimes ? t + 500 : 0);
    QVERIFY(keys.isHeld(Qt::Key_V));
    QCOMPARE(released.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(released.count(), 1, 1000);
    QVERIFY(clock.elapsed() >= HeldKeys::kReleaseGraceMs - 1);
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(released.at(0).at(0).toInt(), int(Qt::Key_V));
    QVERIFY(!keys.isHeld(Qt::Key_V) && keys.isEmpty());
    QTest::qWait(2 * HeldKeys::kReleaseGraceMs);
    QCOMPARE(released.count(), 1);
}

// A release, then a press whose timestamp is well after it, both handled
// late (the event loop was busy): the key was let go and pressed again, and
// both act at once.
void TestHeldKeys::aReleaseThenANewPress()
{
    HeldKeys keys;
    QSignalSpy held(&keys, &HeldKeys::held);
    QSignalSpy released(&keys, &HeldKeys::released);
    keys.press(Qt::Key_N, 5000);
    send(keys, QEvent::KeyRelease, Qt::Key_N, 5400);
    send(keys, QEvent::KeyPress, Qt::Key_N, 5550);
    QCOMPARE(released.count(), 1);
    QCOMPARE(held.count(), 2);
    QVERIFY(keys.isHeld(Qt::Key_N) && !keys.isReleasePending(Qt::Key_N));
    QTest::qWait(2 * HeldKeys::kReleaseGraceMs);
    QCOMPARE(released.count(), 1);
}

void TestHeldKeys::otherKeysAndEventsChangeNothing()
{
    HeldKeys keys;
    QSignalSpy held(&keys, &HeldKeys::held);
    QSignalSpy released(&keys, &HeldKeys::released);
    // Events of a key not held start nothing: a hold starts with press().
    send(keys, QEvent::KeyPress, Qt::Key_V, 10);
    send(keys, QEvent::KeyRelease, Qt::Key_V, 10);
    QVERIFY(keys.isEmpty());
    QCOMPARE(held.count(), 0);

    // V held, its release waiting: N's press does not make it a repeat.
    keys.press(Qt::Key_V, 100);
    keys.press(Qt::Key_V, 120);   // held already
    QCOMPARE(held.count(), 1);
    send(keys, QEvent::KeyRelease, Qt::Key_V, 200);
    send(keys, QEvent::KeyPress, Qt::Key_N, 200);
    QVERIFY(keys.isReleasePending(Qt::Key_V));
    QVERIFY(!keys.isHeld(Qt::Key_N));
    QTRY_COMPARE_WITH_TIMEOUT(released.count(), 1, 1000);
    QVERIFY(keys.isEmpty());
}

void TestHeldKeys::losingTheKeyboardReleasesAtOnce()
{
    HeldKeys keys;
    QSignalSpy released(&keys, &HeldKeys::released);
    keys.press(Qt::Key_V, 100);
    keys.press(Qt::Key_N, 110);
    send(keys, QEvent::KeyRelease, Qt::Key_N, 300);   // waiting
    keys.releaseAll();
    QCOMPARE(released.count(), 2);
    QVERIFY(keys.isEmpty() && !keys.isReleasePending(Qt::Key_N));
    // The release that waited does not act a second time.
    QTest::qWait(3 * HeldKeys::kReleaseGraceMs);
    QCOMPARE(released.count(), 2);
}

QTEST_MAIN(TestHeldKeys)
#include "test_heldkeys.moc"
