#pragma once

// A whole console for integration tests: a temporary program folder filled
// with the real param.ini, samples and pictures, the HID library with a
// virtual board behind it, scripted file dialogs, a recording "open" action,
// the console's parts and the console's façade, ConsoleBackend, built on
// them. Tests drive and watch the parts directly where they need more than
// the façade publishes.

#include "support/platformfakes.h"
#include "support/devicefakes.h"
#include "backend/consolebackend.h"
#include "backend/consoleparts.h"
#include "device/hidinterface.h"
#include "device/hidlibrary.h"
#include "core/textfile.h"
#include "device/virtualboard.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

namespace jdl::e2e {

using jdl::testing::RecordingOpener;
using jdl::testing::ScriptedDialogs;

using jdl::testing::bytes;
using jdl::testing::TappedHid;

// The patterns of the command-1 reports in a board's log, in order.
inline QList<int> lampPatterns(const std::vector<VirtualBoard::LoggedReport> &log)
{
    QList<int> out;
    for (const auto &entry : log) {
        if (entry.report.size() > 2 && entry.report.at(1) == 1)
            out.append(static_cast<quint8>(entry.report.at(2)));
    }
    return out;
}

// True when every item of received appears in expected in the same order.
// Reports a slow writer thread replaced by newer ones are simply missing
// from what the board saw; anything out of order or unknown is a fault.
inline bool isSubsequence(const QList<int> &received, const QList<int> &expected)
{
    int at = 0;
    for (const int value : received) {
        while (at < expected.size() && expected.at(at) != value)
            ++at;
        if (at == expected.size())
            return false;
        ++at;
    }
    return true;
}

// The channel flasher's patterns from fresh countdowns and dark lamps: a
// channel of level N >= 1 stays dark for N ticks, then lit for N, and so on;
// a level of 0 or below never lights.
inline QList<int> flasherModel(const QList<int> &levels, int ticks)
{
    QList<int> out;
    for (int t = 1; t <= ticks; ++t) {
        int pattern = 0;
        for (int i = 0; i < levels.size(); ++i) {
            const int n = levels.at(i);
            if (n >= 1 && ((t - 1) / n) % 2 == 1)
                pattern |= 1 << i;
        }
        out.append(pattern);
    }
    return out;
}

// The files every console test starts from, copied from the built program
// folder (param.ini, samples, pictures).
inline void fillProgramFolder(const QString &to)
{
    const QDir from(QStringLiteral(JDL_PROGRAM_DIR));
    const QStringList names = from.entryList(
        {QStringLiteral("*.ini"), QStringLiteral("*.txt"), QStringLiteral("*.jpg"), QStringLiteral("*.dib")},
        QDir::Files);
    QVERIFY2(names.contains(QStringLiteral("param.ini")), "param.ini is missing from the program folder");
    QVERIFY2(names.contains(QStringLiteral("int3_on.jpg")), "the pictures are missing from the program folder");
    for (const QString &name : names) {
        // A plain copy: QFile::copy syncs every file to disk, which only
        // slows the tests down.
        QFile in(from.filePath(name));
        QFile out(QDir(to).filePath(name));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(in.readAll()), in.size());
    }
}

inline void writeLines(const QString &path, const QStringList &lines)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    for (const QString &line : lines)
        file.write(encodeWindows1252(line) + "\r\n");
}

struct ConsoleFixture
{
    QTemporaryDir dir;
    HidLibrary hid;
    VirtualBoard *board = new VirtualBoard;   // owned by hid
    TappedHid tap{hid};
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    std::unique_ptr<ConsoleParts> parts;        // outlives console
    std::unique_ptr<ConsoleBackend> console;    // built on parts
    QList<QPair<PictureSlot, QString>> pictures;

    ConsoleFixture()
    {
        qRegisterMetaType<jdl::PictureSlot>();
        fillProgramFolder(dir.path());
        hid.addBackend(board);
        hid.start();
        parts = std::make_unique<ConsoleParts>(tap, dialogs, opener, dir.path());
        console = std::make_unique<ConsoleBackend>(*parts);
        QObject::connect(console.get()->desk(), &DeskFacet::pictureApplied, console.get(),
                         [this](PictureSlot slot, const QString &name) { pictures.append({slot, name}); });
    }

    QString folder() const { return dir.path(); }
    QString file(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString panel(int number) const { return console->status()->panelText(number); }

    // Plugs the virtual board and waits until the library knows it.
    bool plugBoard()
    {
        board->plug();
        return QTest::qWaitFor([this] { return hid.findDevice(kBoardVendorId, kBoardProductId) != 0; }, 3000);
    }

    // Switches on and waits until the board is recognised and its reports
    // are notified (read notification switched on).
    bool switchOnLinked()
    {
        const int before = tap.readNotifyCalls;
        console->desk()->toggleSwitch();
        return console->desk()->isSwitchedOn()
            && QTest::qWaitFor([&] {
                   return tap.readNotifyCalls > before && panel(5) == QStringLiteral("Carte détectée ");
               }, 3000);
    }

    // The last picture applied to a slot, empty when none was.
    QString lastPicture(PictureSlot slot) const
    {
        for (auto it = pictures.crbegin(); it != pictures.crend(); ++it) {
            if (it->first == slot)
                return it->second;
        }
        return QString();
    }

    // Bytes 0 to 3 of the last report the board received (empty before any).
    QByteArray lastReportStart() const
    {
        const auto log = board->log();
        return log.empty() ? QByteArray() : log.back().report.left(4);
    }

    // Runs one flasher tick on the lamp engine and waits until the board has it.
    bool flasherTickToBoard()
    {
        const quint64 before = board->reportsReceived();
        parts->engine().tickNow(LampEngine::Driver::Flasher);
        return QTest::qWaitFor([&] { return board->reportsReceived() > before; }, 3000);
    }
};

} // namespace jdl::e2e
