#include "app/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace jdl {

namespace {

struct OptionText
{
    const char *names;         // comma-separated
    const char *valueName;     // empty: no value
    const char *description;   // French, shown in the usage
};

const OptionText kOptions[] = {
    {"h,help", "", "Affiche cette aide et s'arrête."},
    {"version", "",
     "Affiche le nom, la version et la licence, l'ordonnancement des fils d'exécution et les modules trouvés, "
     "puis s'arrête."},
    {"headless", "",
     "Console sans fenêtre (ordinateur sans écran) : la carte, le spectacle, MIDI, son, DMX et la télécommande "
     "selon telecommande.ini ; SIGTERM ou SIGINT éteint les lampes et l'arrête."},
    {"carte-virtuelle", "", "Avec --headless, ajoute la carte virtuelle (la fenêtre l'offre dans son menu)."},
    {"osc-table", "", "Affiche l'adresse OSC de chaque commande et s'arrête."},
};

// Qt's own options of a window's program (QGuiApplication, QApplication):
// read by Qt itself, never shown in the usage.
const char *const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "geometry", "qwindowicon", "qwindowtitle", "title",
                                       "display", "session", "style", "stylesheet", "name", "qmljsdebugger"};
const char *const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

QStringList names(const char *commaSeparated)
{
    return QString::fromUtf8(commaSeparated).split(QLatin1Char(','));
}

// text in lines of at most width characters, each after indent.
QString wrapped(const QString &text, const QString &indent, int width)
{
    QString result;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && indent.size() + line.size() + 1 + word.size() > width) {
            result += indent + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        result += indent + line + QLatin1Char('\n');
    return result;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-platform offscreen" is Qt's option, not "-p -l -a...".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionText &o : kOptions) {
        QCommandLineOption option(names(o.names), QString::fromUtf8(o.description), QString::fromUtf8(o.valueName));
        parser.addOption(option);
    }
    for (const char *name : kQtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("valeur"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine result;
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Error;
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString name = unknown.constFirst();
            result.error = QStringLiteral("option inconnue : %1%2")
                               .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
        } else {
            // A value missing after a Qt option.
            result.error = QStringLiteral("option incomplète : %1").arg(parser.errorText());
        }
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Error;
        result.error = QStringLiteral("argument inattendu : %1").arg(parser.positionalArguments().constFirst());
        return result;
    }
    result.virtualBoard = parser.isSet(QStringLiteral("carte-virtuelle"));
    if (parser.isSet(QStringLiteral("help")))
        result.action = CommandLine::Action::Help;
    else if (parser.isSet(QStringLiteral("version")))
        result.action = CommandLine::Action::Version;
    else if (parser.isSet(QStringLiteral("osc-table")))
        result.action = CommandLine::Action::OscTable;
    else if (parser.isSet(QStringLiteral("headless")))
        result.action = CommandLine::Action::Headless;
    return result;
}

QString commandLineUsage(const QString &program)
{
    const QString name = QFileInfo(program).fileName().isEmpty() ? QStringLiteral("jeu-de-lumiere")
                                                                 : QFileInfo(program).fileName();
    QString text = QStringLiteral("Utilisation : %1 [options]\n"
                                  "Jeu de lumière : console lumière pour la carte de jeu de lumière USB.\n\n"
                                  "Options :\n")
                       .arg(name);
    for (const OptionText &o : kOptions) {
        QStringList spelled;
        for (const QString &n : names(o.names))
            spelled << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        text += QStringLiteral("  ") + spelled.join(QStringLiteral(", ")) + QLatin1Char('\n')
            + wrapped(QString::fromUtf8(o.description), QStringLiteral("      "), 79);
    }
    text += QStringLiteral("\nLes options de Qt (-platform, -style, -display...) sont aussi acceptées.\n"
                           "Voir aussi : man jeu-de-lumiere\n");
    return text;
}

} // namespace jdl
