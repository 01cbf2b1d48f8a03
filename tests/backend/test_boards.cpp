// Several light-show boards behind one console: two virtual boards, each with
// its own writer, found together, mirrored or off, one of them the main
// board, and their roles kept in cartes.ini across replugs and restarts.

#include "support/consolefixture.h"

#include "core/steadyclock.h"
#include "device/boardwatcher.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using namespace jdl;
using namespace jdl::e2e;

namespace {

constexpr qint64 kMs = 1'000'000;
const QString kFirst = QStringLiteral("VB0001");
const QString kSecond = QStringLiteral("VB0002");

// The console with a second virtual board beside the first.
struct TwoBoards : ConsoleFixture
{
    VirtualBoard *second = new VirtualBoard(QStringLiteral("virtual:board2"), kSecond);   // owned by hid

    TwoBoards() { hid.addBackend(second); }

    // "serial:present:main:role" for each board the console lists.
    QStringList listed() const
    {
        QStringList out;
        for (const auto &b : console->boards()->boards())
            out << QStringLiteral("%1:%2:%3:%4")
                       .arg(b.serial, b.present ? "present" : "absent", b.main ? "main" : "-",
                            b.role == BoardRole::Off ? "off" : "mirror");
        return out;
    }
    bool bothFound()
    {
        return QTest::qWaitFor([this] {
            const auto boards = console->boards()->boards();
            return boards.size() == 2 && boards.at(0).present && boards.at(1).present
                && !parts->boardWatcher().isProbing();
        }, 5000);
    }
    // Both plugged, the console switched on and both boards found.
    bool switchOnWithBoth()
    {
        board->plug();
        second->plug();
        if (!QTest::qWaitFor([this] { return hid.presentHandles().size() == 2; }, 3000))
            return false;
        console->desk()->toggleSwitch();
        return bothFound();
    }
    // Waits until a board has received count more reports.
    static bool receives(VirtualBoard *board, quint64 count)
    {
        const quint64 from = board->reportsReceived();
        return QTest::qWaitFor([&] { return board->reportsReceived() >= from + count; }, 5000);
    }
    // Builds the console again on the same folder, as a restart does.
    void restart()
    {
        console.reset();
        parts.reset();
        parts = std::make_unique<ConsoleParts>(tap, dialogs, opener, folder());
        console = std::make_unique<ConsoleBackend>(*parts);
    }
};

QList<qint64> lampReportTimes(const std::vector<VirtualBoard::LoggedReport> &log, qint64 from, qint64 to)
{
    QList<qint64> times;
    for (const auto &entry : log) {
        if (entry.report.size() > 2 && entry.report.at(1) == 1 && entry.timeNs >= from && entry.timeNs <= to)
            times << entry.timeNs;
    }
    return times;
}

} // namespace

class TestBoards : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init()
    {
        f = std::make_unique<TwoBoards>();
        f->console->start();
    }
    void cleanup() { f.reset(); }

    void mirrorBoardsGetTheSameStream();
    void unpluggingOneLeavesTheOtherUnbroken();
    void boardSetOffGetsNothingAfterItsZero();
    void mainBoardAnswersWithTheUsualTexts();
    void rolesComeBackAfterReplugAndRestart();
    void unreadableRolesFileIsSaid();

private:
    std::unique_ptr<TwoBoards> f;
};

void TestBoards::mirrorBoardsGetTheSameStream()
{
    QSignalSpy changed(f->console.get()->boards(), &BoardsFacet::boardsChanged);
    QVERIFY(f->switchOnWithBoth());
    QVERIFY(!changed.isEmpty());
    QCOMPARE(f->listed(), (QStringList{kFirst + ":present:main:mirror", kSecond + ":present:-:mirror"}));
    QCOMPARE(f->console->boards()->boards().at(1).name, QStringLiteral("Jeu de lumiere"));

    // The flasher, one tick at a time, each tick waited for at both boards.
    f->parts->driver().disableFlasher();
    f->console->desk()->sendLampPattern(0xA5);
    QTRY_COMPARE(f->board->lastOutput(), quint8(0xA5));
    QTRY_COMPARE(f->second->lastOutput(), quint8(0xA5));
    f->board->takeLog();
    f->second->takeLog();
    for (int t = 0; t < 30; ++t) {
        const quint64 a = f->board->reportsReceived();
        const quint64 b = f->second->reportsReceived();
        f->parts->engine().tickNow(LampEngine::Driver::Flasher);
        QVERIFY(QTest::qWaitFor([&] {
            return f->board->reportsReceived() > a && f->second->reportsReceived() > b;
        }, 3000));
    }
    const QList<int> first = lampPatterns(f->board->takeLog());
    QCOMPARE(first.size(), 30);
    QVERIFY(first != QList<int>(30, 0));   // channels did flash
    QCOMPARE(lampPatterns(f->second->takeLog()), first);
}

// The flasher runs on its own thread at 10 ms; the main board is pulled
// out and plugged in again meanwhile: the other one's reports keep coming,
// as many and as evenly as ever.
void TestBoards::unpluggingOneLeavesTheOtherUnbroken()
{
    QVERIFY(f->switchOnWithBoth());
    QVERIFY(f->receives(f->second, 10));

    const qint64 from = steadyClockNs();
    f->board->unplug();
    QTRY_COMPARE(f->panel(2), QStringLiteral(" ") + kSecond);   // the other one took over
    QVERIFY(f->receives(f->second, 20));
    f->board->plug();
    QTRY_VERIFY(f->listed().value(0).startsWith(kFirst + ":present"));
    QVERIFY(f->receives(f->board, 20));   // the one plugged again is fed again
    QVERIFY(f->receives(f->second, 10));
    const qint64 to = steadyClockNs();

    const QList<qint64> times = lampReportTimes(f->second->log(), from, to);
    const int periodMs = LampEngine::kFlasherPeriodMs;
    const int expected = int((to - from) / (periodMs * kMs));
    QVERIFY2(times.size() >= expected - 2,
             qPrintable(QStringLiteral("%1 reports in %2 ms, %3 expected")
                            .arg(times.size()).arg((to - from) / kMs).arg(expected)));
    qint64 largest = times.first() - from;
    for (int i = 1; i < times.size(); ++i)
        largest = std::max(largest, times.at(i) - times.at(i - 1));
    largest = std::max(largest, to - times.last());
    QVERIFY2(largest <= periodMs * kMs * 5 / 2, qPrintable(QStringLiteral("largest gap %1 ms").arg(double(largest) / kMs)));
    QCOMPARE(f->panel(2), QStringLiteral(" ") + kSecond);   // the main board stays the one present
}

void TestBoards::boardSetOffGetsNothingAfterItsZero()
{
    QVERIFY(f->switchOnWithBoth());
    QVERIFY(f->receives(f->second, 5));

    f->console->boards()->setBoardRole(kSecond, BoardRole::Off);
    QCOMPARE(f->listed().value(1), kSecond + ":present:-:off");
    QVERIFY(f->second->flushWrites(2000));   // the darkening is written
    const quint64 atZero = f->second->reportsReceived();
    QCOMPARE(f->second->log().back().report.left(4), bytes({0, 1, 0, 0}));
    QVERIFY(f->receives(f->board, 30));   // the desk goes on with the other one
    QCOMPARE(f->second->reportsReceived(), atZero);

    // The lamp test (which stops the flasher) reaches the board in mirror only.
    f->console->desk()->toggleLampTest();
    QTRY_COMPARE(f->board->lastOutput(), quint8(255));
    QCOMPARE(f->second->reportsReceived(), atZero);

    // In mirror again: the desk's last pattern at once, then every tick's.
    f->console->boards()->setBoardRole(kSecond, BoardRole::Mirror);
    QVERIFY(f->second->flushWrites(2000));
    QCOMPARE(f->second->reportsReceived(), atZero + 1);
    QCOMPARE(f->second->lastOutput(), quint8(255));
    f->parts->engine().tickNow(LampEngine::Driver::Flasher);
    QTRY_COMPARE(f->second->reportsReceived(), atZero + 2);
}

// The main board is the one asked for its version and temperature, and the
// status bar shows it with the texts of a single board.
void TestBoards::mainBoardAnswersWithTheUsualTexts()
{
    f->board->setFirmwareVersion(3);
    f->board->setTemperature(235);
    f->second->setFirmwareVersion(9);
    f->second->setTemperature(412);
    QVERIFY(f->switchOnWithBoth());
    QCOMPARE(f->panel(1), QStringLiteral("Jeu de lumiere"));
    QCOMPARE(f->panel(2), QStringLiteral(" ") + kFirst);
    QCOMPARE(f->panel(5), QStringLiteral("Carte détectée "));
    f->console->boards()->requestFirmwareVersion();
    QTRY_COMPARE(f->panel(3), QStringLiteral("Version PIC : 3.0"));

    f->console->boards()->chooseMainBoard(kSecond);
    QCOMPARE(f->listed(), (QStringList{kFirst + ":present:-:mirror", kSecond + ":present:main:mirror"}));
    QCOMPARE(f->panel(2), QStringLiteral(" ") + kSecond);
    QCOMPARE(f->panel(5), QStringLiteral("Carte détectée "));
    f->console->boards()->requestFirmwareVersion();
    QTRY_COMPARE(f->panel(3), QStringLiteral("Version PIC : 9.0"));
    f->console->boards()->requestTemperature();
    QTRY_COMPARE_WITH_TIMEOUT(f->panel(6), QStringLiteral("T: 41,2°C"), 5000);
    QCOMPARE(f->console->temperature()->measuredTemperature(), 41.2);
}

void TestBoards::rolesComeBackAfterReplugAndRestart()
{
    QVERIFY(f->switchOnWithBoth());
    f->console->boards()->setBoardRole(kSecond, BoardRole::Off);
    f->console->boards()->chooseMainBoard(kSecond);
    const QStringList chosen{kFirst + ":present:-:mirror", kSecond + ":present:main:off"};
    QCOMPARE(f->listed(), chosen);

    // Plugged in again: the same role, the main board again.
    f->second->unplug();
    QTRY_COMPARE(f->listed(), (QStringList{kFirst + ":present:main:mirror", kSecond + ":absent:-:off"}));
    QCOMPARE(f->panel(2), QStringLiteral(" ") + kFirst);
    f->second->plug();
    QTRY_COMPARE(f->listed(), chosen);
    QTRY_COMPARE(f->panel(2), QStringLiteral(" ") + kSecond);

    // Started again on the same folder: read back from cartes.ini.
    f->console->desk()->toggleSwitch();
    f->restart();
    QCOMPARE(f->listed(), QStringList{});
    f->console->start();
    f->console->desk()->toggleSwitch();
    QVERIFY(f->bothFound());
    QCOMPARE(f->listed(), chosen);
    QTRY_COMPARE(f->panel(2), QStringLiteral(" ") + kSecond);
    const quint64 before = f->second->reportsReceived();
    QVERIFY(f->receives(f->board, 20));
    QCOMPARE(f->second->reportsReceived(), before);
}

// A roles file that cannot be read is said at start, and a choice that
// cannot be saved is said too; the boards work all the same.
void TestBoards::unreadableRolesFileIsSaid()
{
    f->console.reset();
    f->parts.reset();
    QVERIFY(QDir(f->folder()).mkdir(QStringLiteral("cartes.ini")));
    f->restart();
    QSignalSpy errors(f->console.get()->status(), &StatusFacet::errorMessage);
    f->console->start();
    // Said with the other files' problems, in the start's one notice.
    QCOMPARE(errors.size(), 0);
    const QStringList problems = f->console->status()->fileProblems();
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.at(0).startsWith(QStringLiteral("Rôles des cartes non lus. ")), qPrintable(problems.at(0)));

    QVERIFY(f->switchOnWithBoth());
    f->console->boards()->setBoardRole(kSecond, BoardRole::Off);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.at(0).at(0).toString().startsWith(QStringLiteral("Rôles des cartes non enregistrés. ")),
             qPrintable(errors.at(0).at(0).toString()));
    QCOMPARE(f->listed().value(1), kSecond + ":present:-:off");
}

QTEST_MAIN(TestBoards)
#include "test_boards.moc"
