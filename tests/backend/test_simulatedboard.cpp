// The simulated board the operator plugs from the "Carte" menu, without its
// window: it stays out beside a real board with the same ids, its outputs
// show what the console sends, and it answers the version and temperature
// it is given.

#include "support/consolefixture.h"

#include "backend/simulatedboard.h"

#include <QSignalSpy>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

class TestSimulatedBoard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init()
    {
        f = std::make_unique<ConsoleFixture>();
        simulated = std::make_unique<SimulatedBoard>(f->hid, *f->board);
        f->console->start();
    }
    void cleanup()
    {
        simulated.reset();
        f.reset();
    }

    void plugsAndUnplugs();
    void refusedBesideARealBoard();
    void rackBoardsPlugBesideEachOther();
    void outputsFollowTheConsole_data();
    void outputsFollowTheConsole();
    void answersVersionAndTemperature_data();
    void answersVersionAndTemperature();

private:
    std::unique_ptr<ConsoleFixture> f;
    std::unique_ptr<SimulatedBoard> simulated;
};

void TestSimulatedBoard::plugsAndUnplugs()
{
    QSignalSpy changes(simulated.get(), &SimulatedBoard::plugStateChanged);
    QVERIFY(!simulated->isPlugged());
    QVERIFY(simulated->plug());
    QVERIFY(simulated->isPlugged());
    QVERIFY(f->board->isPlugged());
    QVERIFY(simulated->refusal().isEmpty());
    QVERIFY(simulated->plug());   // already in: nothing changes
    QTRY_COMPARE(f->hid.findDevice(kBoardVendorId, kBoardProductId) != 0, true);
    QCOMPARE(simulated->productName(), QStringLiteral("Jeu de lumiere"));
    QCOMPARE(simulated->serialNumber(), QStringLiteral("VB0001"));

    simulated->unplug();
    QVERIFY(!simulated->isPlugged());
    QVERIFY(!f->board->isPlugged());
    QTRY_COMPARE(f->hid.findDevice(kBoardVendorId, kBoardProductId), 0);

    // Plugged behind its back, it still tells.
    f->board->plug();
    QTRY_COMPARE(changes.size(), 3);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
    QCOMPARE(changes.at(2).at(0).toBool(), true);
    QVERIFY(simulated->isPlugged());
}

void TestSimulatedBoard::refusedBesideARealBoard()
{
    auto *other = new VirtualBoard;   // another device with the board's ids
    other->setProductName(QStringLiteral("Carte USB"));
    f->hid.addBackend(other);
    other->plug();
    QTRY_VERIFY(f->hid.findDevice(kBoardVendorId, kBoardProductId) != 0);

    QSignalSpy changes(simulated.get(), &SimulatedBoard::plugStateChanged);
    QVERIFY(!simulated->plug());
    QVERIFY(!simulated->isPlugged());
    QVERIFY(!f->board->isPlugged());
    QCOMPARE(simulated->refusal(),
             QStringLiteral("Une vraie carte est branchée : la carte virtuelle ne peut pas "
                            "être branchée en même temps (mêmes identifiants USB)."));
    QVERIFY(!simulated->plug());   // still there: still refused
    QCOMPARE(changes.size(), 0);

    // Once the other one is gone it plugs, and the reason is cleared.
    other->unplug();
    QTRY_COMPARE(f->hid.findDevice(kBoardVendorId, kBoardProductId), 0);
    QVERIFY(simulated->plug());
    QVERIFY(f->board->isPlugged());
    QVERIFY(simulated->refusal().isEmpty());
    QCOMPARE(changes.size(), 1);
}

// The rack's boards are virtual ones: each plugs beside the others, with
// its own device and serial number; a real board still keeps them out.
void TestSimulatedBoard::rackBoardsPlugBesideEachOther()
{
    SimulatedBoardRack rack(f->hid, *simulated);
    SimulatedBoard *second = rack.addBoard();
    QVERIFY(second);
    QCOMPARE(rack.count(), 2);
    QCOMPARE(second->serialNumber(), QStringLiteral("VB0002"));
    QVERIFY(simulated->plug());
    QTRY_VERIFY(f->hid.findDevice(kBoardVendorId, kBoardProductId) != 0);
    QVERIFY2(second->plug(), qPrintable(second->refusal()));
    QTRY_COMPARE(f->hid.presentHandles().size(), size_t(2));
    simulated->unplug();
    QTRY_COMPARE(f->hid.presentHandles().size(), size_t(1));
    QVERIFY(simulated->plug());

    // With no virtual board plugged, a board found is a real one.
    simulated->unplug();
    second->unplug();
    auto *other = new VirtualBoard(QStringLiteral("other"), QStringLiteral("R1"));
    f->hid.addBackend(other);
    other->plug();
    QTRY_VERIFY(f->hid.findDevice(kBoardVendorId, kBoardProductId) != 0);
    QVERIFY(!second->plug());
    QVERIFY(second->refusal().startsWith(QStringLiteral("Une vraie carte est branchée")));
}

void TestSimulatedBoard::outputsFollowTheConsole_data()
{
    QTest::addColumn<int>("pattern");
    QTest::newRow("none") << 0x00;
    QTest::newRow("first only") << 0x01;
    QTest::newRow("last only") << 0x80;
    QTest::newRow("alternate") << 0xA5;
}

void TestSimulatedBoard::outputsFollowTheConsole()
{
    QFETCH(int, pattern);
    QVERIFY(simulated->plug());
    QVERIFY(f->switchOnLinked());
    QSignalSpy received(simulated.get(), &SimulatedBoard::patternReceived);

    // The lamp test lights every output and holds the lamps still.
    f->console->desk()->toggleLampTest();
    QTRY_COMPARE(simulated->lastPattern(), quint8(0xFF));
    for (int i = 0; i < 8; ++i)
        QVERIFY(simulated->outputLit(i));

    f->console->desk()->sendLampPattern(quint8(pattern));
    QTRY_COMPARE(simulated->lastPattern(), quint8(pattern));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(simulated->outputLit(i), bool(pattern & (1 << i)));
    QVERIFY(!simulated->outputLit(8));
    QTRY_VERIFY(!received.isEmpty() && received.last().at(0).value<quint8>() == quint8(pattern));
    QVERIFY(simulated->reportsReceived() >= quint64(received.size()));

    // Switching off darkens every output.
    if (pattern != 0) {
        f->console->desk()->toggleSwitch();
        QTRY_COMPARE(simulated->lastPattern(), quint8(0));
    }
}

void TestSimulatedBoard::answersVersionAndTemperature_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("keptVersion");
    QTest::addColumn<QString>("versionShown");
    QTest::addColumn<int>("tenths");
    QTest::addColumn<int>("keptTenths");
    QTest::addColumn<QString>("temperatureShown");
    QTest::newRow("ordinary") << 7 << 7 << "Version PIC : 7.0" << 650 << 650 << "T: 65°C";
    // The board answers 16 bits; the console reads them unsigned.
    QTest::newRow("below zero") << 0 << 0 << "Version PIC : 0.0" << -50 << -50 << "T: 6548,6°C";
    QTest::newRow("beyond the range") << 300 << 255 << "Version PIC : 255.0" << 2000 << 1500 << "T: 150°C";
    QTest::newRow("below the range") << -1 << 0 << "Version PIC : 0.0" << -900 << -200 << "T: 6533,6°C";
}

void TestSimulatedBoard::answersVersionAndTemperature()
{
    QFETCH(int, version);
    QFETCH(int, keptVersion);
    QFETCH(QString, versionShown);
    QFETCH(int, tenths);
    QFETCH(int, keptTenths);
    QFETCH(QString, temperatureShown);

    QSignalSpy versions(simulated.get(), &SimulatedBoard::firmwareVersionChanged);
    QSignalSpy temperatures(simulated.get(), &SimulatedBoard::temperatureChanged);
    const int versionBefore = simulated->firmwareVersion();
    const int tenthsBefore = simulated->temperature();
    simulated->setFirmwareVersion(version);
    simulated->setTemperature(tenths);
    QCOMPARE(simulated->firmwareVersion(), keptVersion);
    QCOMPARE(simulated->temperature(), keptTenths);
    // A change is told once, with the value kept; no change, no signal.
    QCOMPARE(versions.size(), keptVersion == versionBefore ? 0 : 1);
    if (!versions.isEmpty())
        QCOMPARE(versions.first().at(0).toInt(), keptVersion);
    QCOMPARE(temperatures.size(), keptTenths == tenthsBefore ? 0 : 1);
    if (!temperatures.isEmpty())
        QCOMPARE(temperatures.first().at(0).toInt(), keptTenths);
    simulated->setTemperature(tenths);   // the same again
    QCOMPARE(temperatures.size(), keptTenths == tenthsBefore ? 0 : 1);

    QVERIFY(simulated->plug());
    QVERIFY(f->switchOnLinked());
    f->console->boards()->requestFirmwareVersion();
    QTRY_COMPARE(f->panel(3), versionShown);
    f->console->boards()->requestTemperature();
    QTRY_COMPARE_WITH_TIMEOUT(f->panel(6), temperatureShown, 3000);
}

QTEST_MAIN(TestSimulatedBoard)
#include "test_simulatedboard.moc"
