#include "gui/pictures/pictures.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace jdl;

namespace {

// The picture files the program folder must hold, with their controls' sizes.
const QList<QPair<QString, QSize>> &expectedPictures()
{
    static const QList<QPair<QString, QSize>> pictures{
        {"es_tab7.jpg", {691, 343}}, {"es_tab8.jpg", {691, 343}},
        {"aux1.jpg", {691, 119}},    {"aux2.jpg", {691, 119}},
        {"choix_h.jpg", {12, 23}},   {"choix_b.jpg", {12, 23}},
        {"voyant_r.jpg", {27, 26}},  {"voyant_g.jpg", {27, 26}},
        {"int3_off.jpg", {63, 64}},  {"int3_on.jpg", {63, 64}},
        {"int4_off.jpg", {63, 64}},  {"int4_on.jpg", {63, 64}},
        {"bout_on.dib", {33, 21}},   {"bout_off.dib", {33, 21}},
        {"bouton1.dib", {111, 23}},  {"bouton2.dib", {111, 23}},
    };
    return pictures;
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            colours.insert(rgb.pixel(x, y));
    return colours.size();
}

// Average colour of a rectangle of an image.
QColor average(const QImage &image, const QRect &rect)
{
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
            ++n;
        }
    }
    return QColor(int(r / n), int(g / n), int(b / n));
}

int brightness(const QColor &c) { return c.red() + c.green() + c.blue(); }

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT
private slots:
    void names()
    {
        QStringList expected;
        for (const auto &picture : expectedPictures())
            expected << picture.first;
        QStringList actual = pictureFileNames();
        actual.sort();
        expected.sort();
        QCOMPARE(actual, expected);
        QVERIFY(!pictureSize("inconnu.jpg").isValid());
        QVERIFY(paintPicture("inconnu.jpg").isNull());
    }

    void programFolderFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        for (const auto &picture : expectedPictures())
            QTest::newRow(qPrintable(picture.first)) << picture.first << picture.second;
    }
    // Every picture and its @2x variant was written by the build, decodes,
    // has its control's size and the format its name promises.
    void programFolderFiles()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QCOMPARE(pictureSize(name), size);
        const QDir folder(QStringLiteral(JDL_PROGRAM_DIR));
        const QByteArray format = name.endsWith(".dib") ? "bmp" : "jpeg";
        for (const int factor : {1, 2}) {
            const QString fileName = factor == 1 ? name : highDensityFileName(name);
            const QString path = folder.filePath(fileName);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            QImageReader reader(path);
            reader.setDecideFormatFromContent(true);
            QCOMPARE(reader.format(), format);
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(image.size(), size * factor);
        }
    }

    void highDensityNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("jpeg") << "es_tab7.jpg" << "es_tab7@2x.jpg";
        QTest::newRow("bitmap") << "bout_on.dib" << "bout_on@2x.dib";
        QTest::newRow("last dot") << "a.b.jpg" << "a.b@2x.jpg";
    }
    void highDensityNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(highDensityFileName(name), expected);
    }

    void scaledPainting()
    {
        const QImage twice = paintPicture("bout_on.dib", 2.0);
        QCOMPARE(twice.size(), QSize(66, 42));
        QCOMPARE(twice.devicePixelRatio(), 2.0);
        QCOMPARE(paintPicture("voyant_r.jpg", 1.5).size(), QSize(41, 39));
    }

    void storedPictures_data()
    {
        QTest::addColumn<StoredPicture>("picture");
        QTest::addColumn<QSize>("size");
        QTest::newRow("desk") << StoredPicture::Desk << QSize(687, 339);
        QTest::newRow("plate") << StoredPicture::Plate << QSize(691, 119);
        QTest::newRow("lever") << StoredPicture::Lever << QSize(12, 23);
        QTest::newRow("switch") << StoredPicture::Switch << QSize(63, 64);
        QTest::newRow("indicator") << StoredPicture::Indicator << QSize(27, 26);
        QTest::newRow("knob") << StoredPicture::Knob << QSize(33, 21);
        QTest::newRow("button face") << StoredPicture::ButtonFace << QSize(111, 23);
    }
    void storedPictures()
    {
        QFETCH(StoredPicture, picture);
        QFETCH(QSize, size);
        QCOMPARE(storedPictureSize(picture), size);
        QCOMPARE(storedPicture(picture).size(), size);
        QCOMPARE(storedPicture(picture, 2.0).size(), size * 2);
    }

    // The desks are painted, not flat fills, and the two looks differ: the
    // second is the cooler (bluer) one.
    void desksArePainted()
    {
        const QImage warm = paintPicture("es_tab7.jpg");
        const QImage cool = paintPicture("es_tab8.jpg");
        QVERIFY(distinctColours(warm) > 500);
        QVERIFY(distinctColours(cool) > 500);
        QVERIFY(distinctColours(storedPicture(StoredPicture::Desk)) > 500);
        const QColor w = average(warm, warm.rect());
        const QColor c = average(cool, cool.rect());
        QVERIFY(c.blue() - c.red() > w.blue() - w.red() + 10);
    }

    // Pictures that show a state tell their states apart the right way round.
    void statesShowTheRightWayRound()
    {
        // Indicator lens centre: red when on, greenish when off, grey stored.
        const QRect lensCentre(11, 10, 5, 5);
        const QColor red = average(paintPicture("voyant_r.jpg"), lensCentre);
        const QColor green = average(paintPicture("voyant_g.jpg"), lensCentre);
        const QColor grey = average(storedPicture(StoredPicture::Indicator), lensCentre);
        QVERIFY(red.red() > 200 && red.red() > red.green() + 60);
        QVERIFY(green.green() > green.red() && green.green() > green.blue());
        QVERIFY(qAbs(grey.red() - grey.green()) < 12 && qAbs(grey.green() - grey.blue()) < 12);

        // Knob centre line: lit amber when selected, near white when not.
        const QRect line(6, 10, 21, 1);
        const QColor lit = average(paintPicture("bout_on.dib"), line);
        const QColor plain = average(paintPicture("bout_off.dib"), line);
        QVERIFY(lit.red() > lit.blue() + 80);
        QVERIFY(qAbs(plain.red() - plain.blue()) < 20 && brightness(plain) > 500);
        QCOMPARE(storedPicture(StoredPicture::Knob), paintPicture("bout_off.dib"));

        // Lever: the bright metal tip sits in the upper quarter when up
        // (areas inside the plate's bevelled edge).
        const QImage up = paintPicture("choix_h.jpg");
        const QImage down = paintPicture("choix_b.jpg");
        const QRect top(2, 1, 8, 5);
        const QRect bottom(2, 17, 8, 5);
        QVERIFY(brightness(average(up, top)) > brightness(average(up, bottom)) + 60);
        QVERIFY(brightness(average(down, bottom)) > brightness(average(down, top)) + 60);
        QCOMPARE(storedPicture(StoredPicture::Lever), down);

        // Switch: the light ring glows when on.
        const QRect ring(29, 7, 5, 3);
        for (const char *style : {"int3", "int4"}) {
            const QColor off = average(paintPicture(QString("%1_off.jpg").arg(style)), ring);
            const QColor on = average(paintPicture(QString("%1_on.jpg").arg(style)), ring);
            QVERIFY2(brightness(on) > brightness(off) + 120, style);
        }

        // Active button face is the warm one.
        const QColor idle = average(paintPicture("bouton1.dib"), QRect(20, 5, 70, 13));
        const QColor active = average(paintPicture("bouton2.dib"), QRect(20, 5, 70, 13));
        QVERIFY(active.red() - active.blue() > idle.red() - idle.blue() + 40);
    }

    // A ".dib" holding a whole BMP file reads (Qt alone takes the name for a
    // header-less bitmap); the @2x file is chosen on dense screens only, and
    // the plain one when no @2x file exists.
    // A picture name that leads to a pipe or a device gives no picture at
    // once (the window keeps the one it shows) instead of waiting for good.
    void pipesAndDevicesGiveNoPicture()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("es_tab7.jpg"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(loadPictureFile(pipe, 1.0).isNull());
        QVERIFY(loadPictureFile(pipe, 2.0).isNull());
        QVERIFY(loadPictureFile(QStringLiteral("/dev/zero"), 1.0).isNull());
    }

    void loadingFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString knob = dir.filePath("bout_on.dib");
        QVERIFY(paintPicture("bout_on.dib").save(knob, "BMP"));
        QVERIFY(paintPicture("bout_on.dib", 2.0).save(dir.filePath("bout_on@2x.dib"), "BMP"));
        const QString light = dir.filePath("voyant_r.jpg");
        QVERIFY(paintPicture("voyant_r.jpg").save(light, "JPEG"));

        const QImage plain = loadPictureFile(knob);
        QCOMPARE(plain.size(), QSize(33, 21));
        QCOMPARE(plain.devicePixelRatio(), 1.0);
        const QImage dense = loadPictureFile(knob, 2.0);
        QCOMPARE(dense.size(), QSize(66, 42));
        QCOMPARE(dense.devicePixelRatio(), 2.0);
        QCOMPARE(loadPictureFile(knob, 1.0).size(), QSize(33, 21));

        const QImage fallback = loadPictureFile(light, 2.0);
        QCOMPARE(fallback.size(), QSize(27, 26));
        QCOMPARE(fallback.devicePixelRatio(), 1.0);
        // The @2x file is found whatever the case of its name.
        QVERIFY(paintPicture("voyant_r.jpg", 2.0).save(dir.filePath("VOYANT_R@2X.JPG"), "JPEG"));
        QCOMPARE(loadPictureFile(light, 2.0).size(), QSize(54, 52));

        QVERIFY(loadPictureFile(dir.filePath("absent.jpg"), 2.0).isNull());
    }

    void writeFailsIntoAFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString blocker = dir.filePath("fichier");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QString error;
        QVERIFY(!writeAllPictures(blocker + "/dossier", &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
