#include "temperature/temperaturemonitor.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

using namespace jdl;

namespace {

const QString kCaptionStart =
    QStringLiteral("Attention la température a atteint le premier seuil de surveillance  : ");

// A monitor on its own settings, with a switch and a clock the test drives.
struct Rig
{
    TemperatureSettings settings;
    bool on = true;
    qint64 now = 0;
    TemperatureMonitor monitor{[this] { return settings; }, [this] { return on; }, [this] { return now; }};
    QSignalSpy panels{&monitor, &TemperatureMonitor::panelText};
    QSignalSpy measures{&monitor, &TemperatureMonitor::measureRequested};

    Rig(const QString &alarm = QStringLiteral("60"), const QString &stop = QStringLiteral("70"))
    {
        settings.alarmTemperature = alarm;
        settings.stopTemperature = stop;
        settings.alarmEnabled = true;
        settings.stopEnabled = true;
    }
    QString lastPanel(int panel) const
    {
        QString text = QStringLiteral("<none>");
        for (const QList<QVariant> &args : panels)
            if (args.at(0).toInt() == panel)
                text = args.at(1).toString();
        return text;
    }
    // Schedule ticks every 10 s from first to last (seconds);
    // returns the seconds at which a measurement was asked for.
    QList<qint64> tick(qint64 firstSeconds, qint64 lastSeconds)
    {
        QList<qint64> at;
        for (qint64 s = firstSeconds; s <= lastSeconds; s += 10) {
            const qsizetype before = measures.count();
            now = s * 1000;
            monitor.onScheduleTick();
            if (measures.count() > before)
                at << s;
        }
        return at;
    }
};

} // namespace

class TestTemperatureMonitor : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void bands_data();
    void bands();
    void alarmCaptionNumber_data();
    void alarmCaptionNumber();
    void untickedBoxesDisableTheirTests();
    void stop_data();
    void stop();
    void pendingStopSurvivesALowerReading();
    void applySettingsPanels_data();
    void applySettingsPanels();
    void scheduleWithoutEntryMeasuresEveryTick();
    void scheduleEveryMinute_data();
    void scheduleEveryMinute();
    void applyingAgainRestartsTheCount();
    void measuresAreAskedForWhileOff();
};

void TestTemperatureMonitor::bands_data()
{
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<double>("T");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("stopPending");
    QTest::newRow("below alarm hides") << "60" << "70" << true << 59.9 << false << false;
    QTest::newRow("at alarm shows") << "60" << "70" << false << 60.0 << true << false;
    QTest::newRow("below stop keeps") << "60" << "70" << true << 69.9 << true << false;
    QTest::newRow("at stop keeps banner") << "60" << "70" << true << 70.0 << true << true;
    QTest::newRow("at stop leaves hidden") << "60" << "70" << false << 70.0 << false << true;
    QTest::newRow("A = S below hides") << "70" << "70" << true << 69.9 << false << false;
    QTest::newRow("A = S at never shows") << "70" << "70" << false << 70.0 << false << true;
    QTest::newRow("A > S between") << "80" << "70" << false << 75.0 << false << true;
}

void TestTemperatureMonitor::bands()
{
    QFETCH(QString, alarm);
    QFETCH(QString, stop);
    QFETCH(bool, shownBefore);
    QFETCH(double, T);
    QFETCH(bool, shown);
    QFETCH(bool, stopPending);
    QLocale::setDefault(QLocale(QLocale::French));
    Rig rig(QStringLiteral("60"), QStringLiteral("70"));
    if (shownBefore) {
        rig.monitor.checkThresholds(65);
        QVERIFY(rig.monitor.bannerVisible());
    }
    rig.settings.alarmTemperature = alarm;
    rig.settings.stopTemperature = stop;

    rig.monitor.checkThresholds(T);
    QCOMPARE(rig.monitor.bannerVisible(), shown);
    QCOMPARE(rig.monitor.stopPending(), stopPending);
    if (shown)
        QCOMPARE(rig.monitor.bannerCaption(), kCaptionStart + QStringLiteral("60 °C"));
}

void TestTemperatureMonitor::alarmCaptionNumber_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QString>("shown");
    QTest::newRow("decimal, French") << "fr" << "62.5" << "62,5";
    QTest::newRow("decimal, English") << "en" << "62.5" << "62,5";   // the interface is French
    QTest::newRow("comma is no separator") << "fr" << "62,5" << "62";
    QTest::newRow("blanks inside") << "fr" << " 7 0 " << "70";
    QTest::newRow("negative") << "fr" << "-3" << "-3";
    QTest::newRow("empty") << "fr" << "" << "0";
    QTest::newRow("text") << "fr" << "chaud" << "0";
}

void TestTemperatureMonitor::alarmCaptionNumber()
{
    QFETCH(QString, locale);
    QFETCH(QString, alarm);
    QFETCH(QString, shown);
    QLocale::setDefault(QLocale(locale));
    Rig rig(alarm, QStringLiteral("1000"));
    QSignalSpy banner(&rig.monitor, &TemperatureMonitor::bannerChanged);
    rig.monitor.checkThresholds(100);
    QVERIFY(rig.monitor.bannerVisible());
    QCOMPARE(rig.monitor.bannerCaption(), kCaptionStart + shown + QStringLiteral(" °C"));
    QCOMPARE(banner.count(), 1);
    // The threshold is read at every check: the caption follows an edit.
    rig.settings.alarmTemperature = QStringLiteral("99");
    rig.monitor.checkThresholds(100);
    QCOMPARE(rig.monitor.bannerCaption(), kCaptionStart + QStringLiteral("99 °C"));
}

void TestTemperatureMonitor::untickedBoxesDisableTheirTests()
{
    Rig rig;
    rig.monitor.checkThresholds(65);
    QVERIFY(rig.monitor.bannerVisible());
    QSignalSpy banner(&rig.monitor, &TemperatureMonitor::bannerChanged);

    rig.settings.alarmEnabled = false;
    rig.settings.stopEnabled = false;
    rig.monitor.checkThresholds(10);
    rig.monitor.checkThresholds(90);
    QVERIFY(rig.monitor.bannerVisible());   // stays until clicked
    QVERIFY(!rig.monitor.stopPending());
    QCOMPARE(banner.count(), 0);

    rig.monitor.hideBanner();
    QVERIFY(!rig.monitor.bannerVisible());
    QCOMPARE(banner.count(), 1);
}

void TestTemperatureMonitor::stop_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("console on") << true;
    QTest::newRow("switched off by hand meanwhile") << false;
}

void TestTemperatureMonitor::stop()
{
    QFETCH(bool, on);
    Rig rig;
    QSignalSpy switchOff(&rig.monitor, &TemperatureMonitor::switchOffRequested);
    QSignalSpy message(&rig.monitor, &TemperatureMonitor::stopMessage);
    rig.monitor.checkThresholds(70);
    QVERIFY(rig.monitor.stopPending());
    rig.on = on;
    rig.settings.stopTemperature = QStringLiteral("70,9");   // read again for the message

    rig.monitor.carryOutStop();
    QCOMPARE(switchOff.count(), on ? 1 : 0);
    QVERIFY(!rig.monitor.stopPending());
    QCOMPARE(message.count(), 1);
    QCOMPARE(message.at(0).at(0).toString(), QStringLiteral("Message"));
    QCOMPARE(message.at(0).at(1).toString(),
             QStringLiteral("Attention la température a dépassé le seuil à surveiller - 70 °C -Arrêt!"));
}

void TestTemperatureMonitor::pendingStopSurvivesALowerReading()
{
    Rig rig;
    QSignalSpy switchOff(&rig.monitor, &TemperatureMonitor::switchOffRequested);
    QSignalSpy message(&rig.monitor, &TemperatureMonitor::stopMessage);
    rig.monitor.checkThresholds(75);
    rig.monitor.checkThresholds(20);
    rig.monitor.checkThresholds(80);   // already pending: one stop only
    QVERIFY(rig.monitor.stopPending());
    QVERIFY(!rig.monitor.bannerVisible());

    QVERIFY(message.wait(1500));
    QCOMPARE(switchOff.count(), 1);
    QVERIFY(!rig.monitor.stopPending());
    QVERIFY(!message.wait(1200));   // no second stop afterwards
    QCOMPARE(message.count(), 1);
}

void TestTemperatureMonitor::applySettingsPanels_data()
{
    QTest::addColumn<bool>("autoMeasure");
    QTest::addColumn<bool>("alarmEnabled");
    QTest::addColumn<bool>("stopEnabled");
    QTest::addColumn<QString>("panel7");
    QTest::addColumn<QString>("panel8");
    QTest::newRow("nothing") << false << false << false << "" << "";
    QTest::newRow("automatic only") << true << false << false << "T°Auto" << "";
    QTest::newRow("alarm only") << false << true << false << "" << "Surv T°";
    QTest::newRow("stop only") << false << false << true << "" << "Surv T°";
    QTest::newRow("everything") << true << true << true << "T°Auto" << "Surv T°";
}

void TestTemperatureMonitor::applySettingsPanels()
{
    QFETCH(bool, autoMeasure);
    QFETCH(bool, alarmEnabled);
    QFETCH(bool, stopEnabled);
    QFETCH(QString, panel7);
    QFETCH(QString, panel8);
    Rig rig;
    // Validated once with everything on, then with the boxes of the row.
    rig.settings.autoMeasure = true;
    rig.monitor.applySettings();
    QVERIFY(rig.monitor.scheduleActive());
    QCOMPARE(rig.monitor.scheduleTickInterval(), 10000);

    rig.settings.autoMeasure = autoMeasure;
    rig.settings.alarmEnabled = alarmEnabled;
    rig.settings.stopEnabled = stopEnabled;
    rig.monitor.applySettings();
    QCOMPARE(rig.lastPanel(7), panel7);
    QCOMPARE(rig.lastPanel(8), panel8);
    QCOMPARE(rig.monitor.scheduleActive(), autoMeasure);
}

void TestTemperatureMonitor::scheduleWithoutEntryMeasuresEveryTick()
{
    Rig rig;
    rig.settings.autoMeasure = true;
    rig.settings.intervalEntry = -1;   // no entry chosen
    rig.now = 3'600'000;
    rig.monitor.applySettings();
    QCOMPARE(rig.monitor.nextMeasureTime(), qint64(0));
    QCOMPARE(rig.tick(3610, 3650), (QList<qint64>{3610, 3620, 3630, 3640, 3650}));
    QCOMPARE(rig.monitor.nextMeasureTime(), qint64(0));
}

void TestTemperatureMonitor::scheduleEveryMinute_data()
{
    QTest::addColumn<qint64>("firstTick");   // seconds after "Valider"
    QTest::addColumn<QList<qint64>>("measured");
    // The deadline itself is not "later": the tick after it measures.
    QTest::newRow("ticks in step") << qint64(10) << QList<qint64>{70, 140, 210, 280};
    QTest::newRow("ticks 5 s off") << qint64(5) << QList<qint64>{65, 135, 205, 275};
    QTest::newRow("ticks 1 s off") << qint64(1) << QList<qint64>{61, 131, 201, 271};
}

void TestTemperatureMonitor::scheduleEveryMinute()
{
    QFETCH(qint64, firstTick);
    QFETCH(QList<qint64>, measured);
    Rig rig;
    rig.settings.autoMeasure = true;
    rig.settings.intervalEntry = 4;   // "Toutes les minutes"
    rig.now = 0;
    rig.monitor.applySettings();
    QCOMPARE(rig.monitor.nextMeasureTime(), qint64(60'000));
    QCOMPARE(rig.tick(firstTick, 290), measured);
}

void TestTemperatureMonitor::applyingAgainRestartsTheCount()
{
    Rig rig;
    rig.settings.autoMeasure = true;
    rig.settings.intervalEntry = 0;   // 15 min
    rig.monitor.applySettings();
    QCOMPARE(rig.tick(10, 50), QList<qint64>{});
    // An interval change counts from the new "Valider" only.
    rig.settings.intervalEntry = 4;
    QCOMPARE(rig.tick(60, 80), QList<qint64>{});
    rig.now = 85'000;
    rig.monitor.applySettings();
    QCOMPARE(rig.monitor.nextMeasureTime(), qint64(145'000));
    QCOMPARE(rig.tick(90, 150), QList<qint64>{150});
    QCOMPARE(rig.monitor.nextMeasureTime(), qint64(210'000));
}

void TestTemperatureMonitor::measuresAreAskedForWhileOff()
{
    Rig rig;
    rig.on = false;
    rig.settings.autoMeasure = true;
    rig.settings.intervalEntry = 4;
    rig.monitor.applySettings();
    QCOMPARE(rig.tick(10, 70), QList<qint64>{70});
    QCOMPARE(rig.monitor.nextMeasureTime(), qint64(130'000));
}

QTEST_GUILESS_MAIN(TestTemperatureMonitor)
#include "test_temperaturemonitor.moc"
