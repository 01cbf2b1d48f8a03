// The wait of the HID control thread: until its deadline, a wake, or a
// change of a hidraw node, and nothing else; udev's monitor where udev
// runs, an inotify watch of the nodes' folder where it does not.

#include "device/devicenodewatch.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

using jdl::DeviceNodeWatch;
using namespace std::chrono_literals;

class TestDeviceNodeWatch : public QObject
{
    Q_OBJECT
private slots:
    void deadlineAndWake_data();
    void deadlineAndWake();
    void hidNodesOnly();
};

namespace {
// The watch of a folder of the test's, udev taken as running or not by the
// presence of a control file of the test's too.
struct Watched {
    QTemporaryDir dev;
    QTemporaryDir run;
    std::unique_ptr<DeviceNodeWatch> watch;
    explicit Watched(bool udevRuns)
    {
        const QString control = run.filePath(QStringLiteral("control"));
        if (udevRuns) {
            QFile f(control);
            (void)f.open(QIODevice::WriteOnly);
        }
        watch = std::make_unique<DeviceNodeWatch>(dev.path().toLocal8Bit().constData(),
                                                  control.toLocal8Bit().constData());
    }
};
} // namespace

void TestDeviceNodeWatch::deadlineAndWake_data()
{
    QTest::addColumn<bool>("udevRuns");
    QTest::newRow("udev's monitor") << true;
    QTest::newRow("no udev: inotify") << false;
}

void TestDeviceNodeWatch::deadlineAndWake()
{
    QFETCH(bool, udevRuns);
    Watched w(udevRuns);
    DeviceNodeWatch &watch = *w.watch;
    QVERIFY(watch.isOpen());
    // udev's monitor where its daemon runs, telling of nodes once ready;
    // else the folder's watch.
    QCOMPARE(watch.watcher(), udevRuns ? DeviceNodeWatch::Watcher::Udev : DeviceNodeWatch::Watcher::Inotify);
    QCOMPARE(watch.tellsReadyNodes(), udevRuns);

    // Nothing happens: it sleeps to the deadline, not a moment less.
    auto t0 = DeviceNodeWatch::Clock::now();
    QVERIFY(!watch.waitUntil(t0 + 80ms));
    QVERIFY(DeviceNodeWatch::Clock::now() - t0 >= 80ms);

    // A wake from another thread ends the wait long before its deadline.
    t0 = DeviceNodeWatch::Clock::now();
    std::thread waker([&watch] {
        std::this_thread::sleep_for(30ms);
        watch.wake();
    });
    QVERIFY(!watch.waitUntil(t0 + 10s));
    waker.join();
    QVERIFY(DeviceNodeWatch::Clock::now() - t0 < 5s);

    // A wake before the wait is not lost; it is used once.
    watch.wake();
    t0 = DeviceNodeWatch::Clock::now();
    QVERIFY(!watch.waitUntil(t0 + 10s));
    QVERIFY(DeviceNodeWatch::Clock::now() - t0 < 5s);
    QVERIFY(!watch.waitUntil(DeviceNodeWatch::Clock::now() + 50ms));
}

void TestDeviceNodeWatch::hidNodesOnly()
{
    Watched w(false);
    QTemporaryDir &dev = w.dev;
    DeviceNodeWatch &watch = *w.watch;
    QVERIFY(watch.isOpen());
    const auto touch = [&dev](const QString &name) {
        QFile f(dev.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };

    // Other nodes come and go unseen: the wait runs to its deadline.
    touch(QStringLiteral("ttyUSB0"));
    QVERIFY(!watch.waitUntil(DeviceNodeWatch::Clock::now() + 50ms));

    // A hidraw node appearing, its access changed, or going: each is seen.
    touch(QStringLiteral("hidraw3"));
    QVERIFY(watch.waitUntil(DeviceNodeWatch::Clock::now() + 5s));
    QVERIFY(QFile::setPermissions(dev.filePath(QStringLiteral("hidraw3")), QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(watch.waitUntil(DeviceNodeWatch::Clock::now() + 5s));
    QVERIFY(QFile::remove(dev.filePath(QStringLiteral("hidraw3"))));
    QVERIFY(watch.waitUntil(DeviceNodeWatch::Clock::now() + 5s));
    // All told at once: nothing left over.
    QVERIFY(!watch.waitUntil(DeviceNodeWatch::Clock::now() + 50ms));
}

QTEST_GUILESS_MAIN(TestDeviceNodeWatch)
#include "test_devicenodewatch.moc"
