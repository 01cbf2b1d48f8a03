#include "gui/application.h"

#include "core/textnumbers.h"
#include "gui/consolefonts.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace jdl {

void configureApplication(QApplication &app)
{
    const QString id = QString::fromLatin1(kApplicationId);
    QApplication::setApplicationName(id);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryId));
    // No display name: the window system would append it to every window's
    // title, and each window carries its full title already.

    // The application keeps the desktop's font: dialogs and editors follow
    // it. The desk (the main window, the settings dialog) sets its own
    // condensed face, its geometry being fixed.

    // The program speaks French whatever the user's language, the toolkit's
    // own dialogs and buttons included, and writes its numbers so (spin
    // boxes, sizes in the file dialogs): "23,5 °C" under any locale.
    QLocale::setDefault(interfaceLocale());
    auto *translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                         QStringLiteral("_"), folder)) {
        QCoreApplication::installTranslator(translator);
    } else {
        qWarning("Traductions françaises de Qt introuvables dans %s", qUtf8Printable(folder));
        delete translator;
    }
}

} // namespace jdl
