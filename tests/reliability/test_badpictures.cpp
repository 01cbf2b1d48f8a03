// Pictures that cannot be shown: the window keeps the picture it shows.
// Too big to be a picture of the console, or reached through a link that
// leads out of the program folder, counts as cannot be shown.

#include "backend/consolebackend.h"
#include "gui/mainwindow.h"
#include "reliabilityrig.h"
#include "gui/widgets.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace jdl;
using namespace jdl::reliability;

namespace {

QByteArray painted(const char *format, QColor colour)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A BMP header announcing a picture far beyond any memory limit.
QByteArray oversizedBmp()
{
    QByteArray b(54, '\0');
    auto put32 = [&b](int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    auto put16 = [&b](int at, quint16 v) { qToLittleEndian(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54 + 16);
    put32(10, 54);
    put32(14, 40);
    put32(18, 60000);
    put32(22, 60000);
    put16(26, 1);
    put16(28, 24);
    return b + QByteArray(16, '\x7F');
}

// A PNG of the given size in pixels: small on disk, large once decoded.
QByteArray largePng(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestBadPictures : public QObject
{
    Q_OBJECT

private slots:
    void switchPictureKeptUnlessReadable_data();
    void switchPictureKeptUnlessReadable();
};

void TestBadPictures::switchPictureKeptUnlessReadable_data()
{
    QTest::addColumn<QByteArray>("file");   // null: no file; "<link out>": a link to a JPEG outside
    QTest::addColumn<bool>("shown");

    const QByteArray jpeg = painted("JPG", Qt::green);
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("text") << QByteArray("not a picture\r\n") << false;
    QTest::newRow("corrupt JPEG") << QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(300, '\x13') << false;
    QTest::newRow("cut BMP") << painted("BMP", Qt::green).left(40) << false;
    QTest::newRow("BMP of 60000 x 60000") << oversizedBmp() << false;
    QTest::newRow("PNG of 5000 x 5000 pixels") << largePng(5000, 5000) << false;
    QTest::newRow("PNG 9000 pixels wide") << largePng(9000, 10) << false;
    QTest::newRow("JPEG padded past 16 MB") << jpeg + QByteArray(16 * 1024 * 1024, '\0') << false;
    QTest::newRow("link to a JPEG outside the folder") << QByteArray("<link out>") << false;
    QTest::newRow("JPEG") << jpeg << true;
    QTest::newRow("PNG under another name") << painted("PNG", Qt::green) << true;
}

void TestBadPictures::switchPictureKeptUnlessReadable()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, shown);
    QTemporaryDir folder;
    writeBytes(QDir(folder.path()).filePath(QStringLiteral("param.ini")),
               "[bouton off]\r\nvaleur=off.bmp\r\n[bouton on]\r\nvaleur=on.jpg\r\n");
    writeBytes(QDir(folder.path()).filePath(QStringLiteral("off.bmp")), painted("BMP", Qt::red));
    QTemporaryDir elsewhere;
    if (file == "<link out>") {
        const QString outside = QDir(elsewhere.path()).filePath(QStringLiteral("on.jpg"));
        writeBytes(outside, painted("JPG", Qt::green));
        QVERIFY(QFile::link(outside, QDir(folder.path()).filePath(QStringLiteral("on.jpg"))));
    } else if (!file.isNull()) {
        writeBytes(QDir(folder.path()).filePath(QStringLiteral("on.jpg")), file);
    }

    RecordingHid hid;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    ConsoleBackend console(hid, dialogs, opener, folder.path());
    MainWindow window(console);
    console.start();
    const QImage off = window.masterSwitch()->picture().toImage();
    QCOMPARE(off.pixelColor(5, 5), QColor(Qt::red));

    console.desk()->toggleSwitch();
    QVERIFY(console.desk()->isSwitchedOn());
    const QImage now = window.masterSwitch()->picture().toImage();
    if (shown) {
        QCOMPARE(now.size(), off.size());
        QVERIFY(qAbs(now.pixelColor(5, 5).green() - 255) < 8 && now.pixelColor(5, 5).red() < 8);
    } else {
        QCOMPARE(now, off);
    }
}

QTEST_MAIN(TestBadPictures)
#include "test_badpictures.moc"
