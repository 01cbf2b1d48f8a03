// The windows' titles as the window system shows them. The test runs on the
// real X11 platform of the toolkit, on a private X server it starts itself,
// and reads back what the windows publish to the server: the title and the
// class that ties them to the menu entry fr.jeudelumiere.JeuDeLumiere.desktop.

#include "gui/application.h"
#include "support/privateserver.h"
#include "support/windowfixture.h"

#include "gui/settingsdialog.h"
#include "temperature/temperaturemonitor.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include "support/privatexserver.h"

#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace jdl;
using namespace jdl::e2e;

namespace {

using jdl::test::PrivateXServer;

std::string g_noServer;   // why the test cannot run, when it cannot
std::string g_display;

// Reads the windows' properties over a connection of its own, as a window
// manager or a task bar does.
class XProperties
{
public:
    XProperties() : m_c(xcb_connect(g_display.c_str(), nullptr)) {}
    ~XProperties() { xcb_disconnect(m_c); }
    bool connected() const { return xcb_connection_has_error(m_c) == 0; }

    QByteArray property(WId window, const char *name, const char *type)
    {
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, static_cast<xcb_window_t>(window), atom(name), atom(type), 0, 4096),
            nullptr);
        if (!reply)
            return QByteArray();
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    // The title a window shows: _NET_WM_NAME in UTF-8.
    QString title(QWidget *window)
    {
        return QString::fromUtf8(property(window->winId(), "_NET_WM_NAME", "UTF8_STRING"));
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    xcb_connection_t *m_c;
};

// The value of key in the desktop entry shipped with the program.
QString desktopEntryValue(const QString &key)
{
    QFile file(QStringLiteral(JDL_DESKTOP_FILE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QString prefix = key + QLatin1Char('=');
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QString();
}

} // namespace

class TestWindowTitles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void titlesAsShown_data();
    void titlesAsShown();
    void windowsBelongToTheMenuEntry();

private:
    QWidget *openWindow(const QString &which);

    std::unique_ptr<WindowFixture> f;
    std::unique_ptr<XProperties> x;
};

void TestWindowTitles::initTestCase()
{
    if (!g_noServer.empty())
        JDL_SERVER_UNAVAILABLE(QString::fromStdString(g_noServer));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    configureApplication(*qApp);
    x = std::make_unique<XProperties>();
    QVERIFY(x->connected());
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->start());
}

void TestWindowTitles::cleanupTestCase()
{
    f.reset();
    x.reset();
}

QWidget *TestWindowTitles::openWindow(const QString &which)
{
    MainWindow &w = *f->window;
    if (which == QLatin1String("main"))
        return &w;
    if (which == QLatin1String("settings")) {
        w.settingsAction()->trigger();
        return w.settingsDialog();
    }
    if (which == QLatin1String("about"))
        w.aboutAction()->trigger();
    else if (which == QLatin1String("stop"))
        f->parts->monitor().carryOutStop();
    const QList<QMessageBox *> boxes = WindowFixture::openBoxes(&w);
    return boxes.isEmpty() ? nullptr : boxes.last();
}

void TestWindowTitles::titlesAsShown_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("title");
    QTest::newRow("main window") << "main" << QStringLiteral("Jeu de lumière commandé par le port USB - Vextronia");
    QTest::newRow("settings") << "settings" << QStringLiteral("Paramètres");
    QTest::newRow("about box") << "about" << QStringLiteral("À propos de Jeu de lumière");
    QTest::newRow("stop message") << "stop" << QStringLiteral("Message");
}

void TestWindowTitles::titlesAsShown()
{
    QFETCH(QString, which);
    QFETCH(QString, title);
    QWidget *window = openWindow(which);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), title);
    QTRY_COMPARE(x->title(window), title);
    if (auto *box = qobject_cast<QMessageBox *>(window))
        box->close();
}

void TestWindowTitles::windowsBelongToTheMenuEntry()
{
    // Wayland desktops match a window by the desktop file's name, X11 ones by
    // the class of WM_CLASS ("instance\0class\0") against StartupWMClass.
    QCOMPARE(QGuiApplication::desktopFileName(),
             QFileInfo(QStringLiteral(JDL_DESKTOP_FILE)).completeBaseName());
    const QList<QByteArray> wmClass = x->property(f->window->winId(), "WM_CLASS", "STRING").split('\0');
    QVERIFY2(wmClass.size() >= 2, wmClass.join(' ').constData());
    QCOMPARE(QString::fromUtf8(wmClass.at(1)), desktopEntryValue(QStringLiteral("StartupWMClass")));
    QVERIFY(!desktopEntryValue(QStringLiteral("StartupWMClass")).isEmpty());
}

int main(int argc, char **argv)
{
    PrivateXServer server;
    if (server.start(&g_noServer)) {
        g_display = server.display();
        qputenv("DISPLAY", QByteArray::fromStdString(g_display));
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("XAUTHORITY");   // the private server lets any local client in
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        TestWindowTitles test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return result;
}

#include "test_windowtitles.moc"
