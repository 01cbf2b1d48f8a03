// dmx.ini: what the console keeps of DMX through OLA, read back as written,
// bad values named and replaced by their defaults, other lines kept.

#include "backend/dmxsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace jdl;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

class TestDmxSettings : public QObject
{
    Q_OBJECT
private slots:
    void savedSettingsReadBack();
    void badValuesKeepTheirDefaults_data();
    void badValuesKeepTheirDefaults();
};

void TestDmxSettings::savedSettingsReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dmx.ini"));
    QString message = QStringLiteral("stale");
    QCOMPARE(readDmxSettings(path, dir.path(), &message), DmxSettings());   // no file: defaults, silently
    QVERIFY(message.isEmpty());

    // A line of the user's own stays where it is.
    writeFile(path, "; mes univers\r\n[Sortie DMX]\r\nactive=0\r\ncommentaire=garde\r\n");
    DmxSettings s;
    s.outputOn = true;
    s.outputUniverse = 0;
    s.outputAddress = 505;
    s.onLevel = 1;
    s.inputOn = true;
    s.inputUniverse = 65535;
    s.inputAddress = 17;
    s.olaPort = 19010;
    QString error;
    QVERIFY2(saveDmxSettings(s, path, dir.path(), &error), qPrintable(error));
    QCOMPARE(readDmxSettings(path, dir.path(), &message), s);
    QVERIFY(message.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("; mes univers\r\n[Sortie DMX]\r\nactive=1\r\n"));
    QVERIFY(bytes.contains("commentaire=garde\r\n"));
}

void TestDmxSettings::badValuesKeepTheirDefaults_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("named");      // in the message
    QTest::addColumn<int>("outputAddress");
    QTest::addColumn<int>("onLevel");
    QTest::addColumn<bool>("inputOn");
    QTest::newRow("address past 505") << QByteArray("[Sortie DMX]\nadresse=506\nniveau=40\n")
                                      << QStringLiteral("[Sortie DMX] adresse") << 1 << 40 << false;
    QTest::newRow("level 0") << QByteArray("[Sortie DMX]\nadresse=9\nniveau=0\n")
                             << QStringLiteral("[Sortie DMX] niveau") << 9 << 255 << false;
    QTest::newRow("not a number") << QByteArray("[Sortie DMX]\nniveau=beaucoup\n[Entree DMX]\nactive=1\n")
                                  << QStringLiteral("[Sortie DMX] niveau") << 1 << 255 << true;
    QTest::newRow("flag other than 0 or 1") << QByteArray("[Entree DMX]\nactive=oui\n")
                                            << QStringLiteral("[Entree DMX] active") << 1 << 255 << false;
    QTest::newRow("port 0") << QByteArray("[OLA]\nport=0\n") << QStringLiteral("[OLA] port") << 1 << 255 << false;
}

void TestDmxSettings::badValuesKeepTheirDefaults()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, named);
    QFETCH(int, outputAddress);
    QFETCH(int, onLevel);
    QFETCH(bool, inputOn);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dmx.ini"));
    writeFile(path, file);
    QString message;
    const DmxSettings s = readDmxSettings(path, dir.path(), &message);
    QCOMPARE(s.outputAddress, outputAddress);
    QCOMPARE(s.onLevel, onLevel);
    QCOMPARE(s.inputOn, inputOn);
    QCOMPARE(s.olaPort, 9010);
    QVERIFY2(message.startsWith(QStringLiteral("dmx.ini : ")) && message.contains(named), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestDmxSettings)
#include "test_dmxsettings.moc"
