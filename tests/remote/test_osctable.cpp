// The README's table of OSC addresses is the registry's: the table the
// program prints (jeu-de-lumiere --osc-table) and the one made from a whole
// console's registry are both the README's, line for line.

#include "support/consolefixture.h"
#include "remote/remotecommand.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {

const QString kBegin = QStringLiteral("<!-- osc-table: jeu-de-lumiere --osc-table -->\n");
const QString kEnd = QStringLiteral("<!-- /osc-table -->");

// The README's table, between its two marks; empty when a mark is missing.
QString readmeTable()
{
    QFile file(QStringLiteral(JDL_README));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    const int begin = text.indexOf(kBegin);
    const int end = text.indexOf(kEnd, begin);
    if (begin < 0 || end < 0)
        return QString();
    return text.mid(begin + kBegin.size(), end - begin - kBegin.size());
}

// The first line where two tables part, for the failure message.
QString firstDifference(const QString &readme, const QString &made)
{
    const QStringList a = readme.split(QLatin1Char('\n'));
    const QStringList b = made.split(QLatin1Char('\n'));
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        const QString x = a.value(i, QStringLiteral("<none>"));
        const QString y = b.value(i, QStringLiteral("<none>"));
        if (x != y)
            return QStringLiteral("line %1 of the table\n  README:   %2\n  registry: %3\n"
                                  "(paste the output of jeu-de-lumiere --osc-table between the README's marks)")
                .arg(i + 1).arg(x, y);
    }
    return QString();
}

} // namespace

class TestOscTable : public QObject
{
    Q_OBJECT

private slots:
    void readmeHasTheConsolesTable();
    void programPrintsTheReadmesTable();
};

void TestOscTable::readmeHasTheConsolesTable()
{
    const QString readme = readmeTable();
    QVERIFY2(!readme.isEmpty(), "README.md has no OSC table between its marks");
    ConsoleFixture f;
    const QString made = remotemessage::oscAddressTable(f.console->controls());
    // One row per control, each address the one the server answers to.
    QCOMPARE(made.count(QLatin1Char('\n')), f.console->controls().controls().size() + 2);
    for (Control *c : f.console->controls().controls())
        QCOMPARE(remotemessage::controlOfOscAddress(remotemessage::oscAddress(c->name()).constData(), f.console->controls()), c);
    QVERIFY2(readme == made, qPrintable(firstDifference(readme, made)));
}

void TestOscTable::programPrintsTheReadmesTable()
{
    QProcess program;
    program.start(QStringLiteral(JDL_PROGRAM_DIR "/jeu-de-lumiere"), {QStringLiteral("--osc-table")});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    const QString printed = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(printed == readmeTable(), qPrintable(firstDifference(readmeTable(), printed)));
}

QTEST_MAIN(TestOscTable)
#include "test_osctable.moc"
