/*
 * Builds the window that sets up and watches the web remote and OSC, both run by a RemoteService
 * that the dialog only refers to. Settings travel in a loop: showChoices() copies them from the
 * service into the fields, the user edits them, and applyChoices() sends them back and shows the
 * problems returned. Live state goes one way: the service's signals call refresh(), which redraws
 * the address, QR code, phone list and counters without touching the input fields. install()
 * creates the dialog and hooks it into the menu.
 */
#include "gui/remotedialog.h"

#include "gui/mainwindow.h"
#include "remote/remotemodule.h"
#include "remote/remoteservice.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QNetworkInterface>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace jdl {

// Draws text as a QR code with scale pixels to a module. A null image means that the library could
// not be had or that the encoding failed; refresh() relies on this to show a reason in place of
// the code.
QImage RemoteDialog::qrCode(const QByteArray &text, int scale)
{
    // libqrencode, opened the first time a code is drawn.
    const RemoteModule *module = remoteModule();
    int width = 0;
    // A missing module and a failed encoding both end as a null pointer, so the one test below
    // covers both. Past that test module is known to be non-null, which the call to freeBytes()
    // needs.
    unsigned char *modules = module ? module->encodeQrCode(text.constData(), &width) : nullptr;
    if (!modules)
        return QImage();
    // Four light modules on each side, the quiet zone a QR reader needs to find the code. With a
    // width of 33 and a scale of 4, the side is (33 + 8) * 4 = 164 pixels.
    const int margin = 4;
    const int side = (width + 2 * margin) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // The modules lie row by row, one byte each, and a non-zero byte is drawn dark. Light
            // ones need no drawing, as the image was filled with white first.
            if (modules[y * width + x])
                painter.fillRect((x + margin) * scale, (y + margin) * scale, scale, scale, Qt::black);
        }
    }
    painter.end();
    // The array came from the module and goes back through it, once the last module has been read.
    // The early return above has nothing to give back.
    module->freeBytes(modules);
    return image;
}

namespace {

// Serves as the item data of the first network entry, so it is also the text stored as the address
// when that entry is applied.
constexpr const char *kLoopback = "127.0.0.1";

} // namespace

// Creates the widgets first, then the connections, and fills the fields last, so that the slots
// fired by the filling find every label they write to.
RemoteDialog::RemoteDialog(RemoteService &service, QWidget *parent)
    : QDialog(parent)
    , m_service(service)
{
    setWindowTitle(QStringLiteral("Télécommande"));
    auto *layout = new QVBoxLayout(this);
    // Side by side: the dialog fits a 1024 × 768 screen however long the
    // lists and whatever runs.
    auto *columns = new QHBoxLayout;
    layout->addLayout(columns);

    auto *web = new QGroupBox(QStringLiteral("Télécommande web (téléphone)"), this);
    auto *webForm = new QFormLayout(web);
    // Each label above its field, close to it: the columns stay narrow
    // enough for a 1024-pixel screen.
    webForm->setRowWrapPolicy(QFormLayout::WrapAllRows);
    m_webOn = new QCheckBox(QStringLiteral("Active"), web);
    m_webOn->setObjectName(QStringLiteral("webOn"));
    m_webOn->setAccessibleName(QStringLiteral("Télécommande web active"));
    webForm->addRow(m_webOn);
    m_interface = new QComboBox(web);
    m_interface->setObjectName(QStringLiteral("webInterface"));
    m_interface->setAccessibleName(QStringLiteral("Réseau de la télécommande web"));
    // The width follows the 32 characters set below, not the longest entry: a long interface name
    // would otherwise widen the whole column.
    m_interface->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_interface->setMinimumContentsLength(32);
    webForm->addRow(QStringLiteral("Réseau :"), m_interface);
    m_webPort = new QSpinBox(web);
    m_webPort->setObjectName(QStringLiteral("webPort"));
    m_webPort->setAccessibleName(QStringLiteral("Port de la télécommande web"));
    // Starts above the ports that Unix systems keep for privileged processes, and ends at the
    // highest port there is, so the cast to quint16 in applyChoices() loses nothing.
    m_webPort->setRange(1024, 65535);
    webForm->addRow(QStringLiteral("Port :"), m_webPort);
    m_address = new QLabel(web);
    m_address->setObjectName(QStringLiteral("webAddress"));
    m_address->setAccessibleName(QStringLiteral("Adresse de la page"));
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_address->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // On one line, in a fixed font: read and typed without a doubt between
    // l, I and 1, never broken inside the token.
    m_address->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Room from the start for the longest IPv4 address, port and token: the
    // dialog does not have to grow when the remote starts.
    m_address->setMinimumWidth(m_address->fontMetrics().horizontalAdvance(
        QStringLiteral("http://255.255.255.255:65535/?t=") + QString(43, QLatin1Char('0'))));
    webForm->addRow(QStringLiteral("Adresse :"), m_address);
    m_qr = new QLabel(web);
    m_qr->setObjectName(QStringLiteral("webQrCode"));
    m_qr->setAccessibleName(QStringLiteral("Code QR de l'adresse de la page"));
    m_qr->setAlignment(Qt::AlignCenter);
    webForm->addRow(m_qr);
    m_hint = new QLabel(web);
    m_hint->setObjectName(QStringLiteral("webHint"));
    m_hint->setWordWrap(true);
    webForm->addRow(m_hint);
    m_pages = new QListWidget(web);
    m_pages->setObjectName(QStringLiteral("webPages"));
    m_pages->setAccessibleName(QStringLiteral("Téléphones connectés"));
    // A long list of phones scrolls inside this height and does not push the dialog past the
    // bottom of a small screen.
    m_pages->setMaximumHeight(90);
    webForm->addRow(QStringLiteral("Téléphones :"), m_pages);
    auto *pageButtons = new QHBoxLayout;
    auto *cut = new QPushButton(QStringLiteral("Couper ce téléphone"), web);
    cut->setObjectName(QStringLiteral("cutPage"));
    // Nothing is selected yet; the currentRowChanged connection below enables the button once a
    // row is current.
    cut->setEnabled(false);
    m_cut = cut;
    auto *newToken = new QPushButton(QStringLiteral("Nouveau jeton (coupe tous les téléphones)"), web);
    newToken->setObjectName(QStringLiteral("newToken"));
    pageButtons->addWidget(cut);
    pageButtons->addWidget(newToken);
    webForm->addRow(pageButtons);
    columns->addWidget(web, 0, Qt::AlignTop);

    auto *osc = new QGroupBox(QStringLiteral("OSC (UDP)"), this);
    auto *oscForm = new QFormLayout(osc);
    oscForm->setRowWrapPolicy(QFormLayout::WrapAllRows);
    m_oscOn = new QCheckBox(QStringLiteral("Actif"), osc);
    m_oscOn->setObjectName(QStringLiteral("oscOn"));
    m_oscOn->setAccessibleName(QStringLiteral("OSC actif"));
    oscForm->addRow(m_oscOn);
    m_oscInterface = new QComboBox(osc);
    m_oscInterface->setObjectName(QStringLiteral("oscInterface"));
    m_oscInterface->setAccessibleName(QStringLiteral("Réseau d'OSC"));
    m_oscInterface->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_oscInterface->setMinimumContentsLength(32);
    oscForm->addRow(QStringLiteral("Réseau :"), m_oscInterface);
    m_oscExposure = new QLabel(osc);
    m_oscExposure->setObjectName(QStringLiteral("oscExposure"));
    m_oscExposure->setWordWrap(true);
    // This text is fixed; showOscExposure() only decides whether the label is visible.
    m_oscExposure->setText(QStringLiteral("OSC n'a pas d'appairage : sur ce réseau, toute machine qui atteint le port "
                                          "peut commander les lampes. Limitez-le aux hôtes autorisés ci-dessous."));
    oscForm->addRow(m_oscExposure);
    m_oscAllowed = new QLineEdit(osc);
    m_oscAllowed->setObjectName(QStringLiteral("oscAllowedHosts"));
    m_oscAllowed->setAccessibleName(QStringLiteral("Hôtes autorisés à commander par OSC"));
    m_oscAllowed->setPlaceholderText(QStringLiteral("adresses IP, séparées par des espaces"));
    oscForm->addRow(QStringLiteral("Hôtes autorisés :"), m_oscAllowed);
    m_oscAllowedMeaning = new QLabel(osc);
    m_oscAllowedMeaning->setObjectName(QStringLiteral("oscAllowedMeaning"));
    m_oscAllowedMeaning->setWordWrap(true);
    oscForm->addRow(m_oscAllowedMeaning);
    m_oscPort = new QSpinBox(osc);
    m_oscPort->setObjectName(QStringLiteral("oscPort"));
    m_oscPort->setAccessibleName(QStringLiteral("Port d'OSC"));
    m_oscPort->setRange(1024, 65535);
    oscForm->addRow(QStringLiteral("Port :"), m_oscPort);
    m_oscTargets = new QLineEdit(osc);
    m_oscTargets->setObjectName(QStringLiteral("oscTargets"));
    m_oscTargets->setAccessibleName(QStringLiteral("Retour OSC aussi vers"));
    m_oscTargets->setPlaceholderText(QStringLiteral("hôte:port, séparés par des espaces"));
    oscForm->addRow(QStringLiteral("Retour aussi vers :"), m_oscTargets);
    m_oscCounts = new QLabel(osc);
    m_oscCounts->setObjectName(QStringLiteral("oscCounts"));
    m_oscCounts->setWordWrap(true);
    oscForm->addRow(QStringLiteral("Messages :"), m_oscCounts);
    // Caps the column at the width of 44 "x" characters, so the long explanations wrap instead of
    // stretching the dialog.
    osc->setMaximumWidth(osc->fontMetrics().horizontalAdvance(QString(44, QLatin1Char('x'))));
    columns->addWidget(osc, 1, Qt::AlignTop);

    m_problems = new QLabel(this);
    m_problems->setObjectName(QStringLiteral("problems"));
    m_problems->setWordWrap(true);
    m_problems->setStyleSheet(QStringLiteral("color: #a00000"));
    layout->addWidget(m_problems);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, this);
    layout->addWidget(buttons);

    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &RemoteDialog::applyChoices);
    // Close only hides the dialog, which lives on for the next opening. Edits that were not
    // applied are dropped then, because showEvent() reloads the fields.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    connect(m_pages, &QListWidget::currentRowChanged, this, [this](int row) { m_cut->setEnabled(row >= 0); });
    connect(cut, &QPushButton::clicked, this, [this] {
        // The page is cut by the id stored in its item, not by its row: refresh() rebuilds the
        // list, and a row number may come to stand for another phone.
        if (QListWidgetItem *item = m_pages->currentItem())
            m_service.web().cutPage(item->data(Qt::UserRole).toInt());
    });
    connect(newToken, &QPushButton::clicked, this, [this] { say(m_service.drawNewToken()); });
    connect(m_oscInterface, &QComboBox::currentIndexChanged, this, &RemoteDialog::showOscExposure);
    connect(m_oscAllowed, &QLineEdit::textChanged, this, &RemoteDialog::showOscExposure);
    // A change of state only calls refresh(), which leaves half-typed fields alone. A change of
    // the settings themselves goes through showChoices() and does overwrite them.
    connect(&m_service, &RemoteService::changed, this, &RemoteDialog::refresh);
    connect(&m_service, &RemoteService::settingsChanged, this, &RemoteDialog::showChoices);
    connect(&m_service, &RemoteService::notice, this, [this](const QString &text) { say({text}); });
    connect(&m_service.osc(), &OscServer::countsChanged, this, &RemoteDialog::refresh);

    showChoices();
}

void RemoteDialog::showEvent(QShowEvent *event)
{
    // Every time it opens: what runs, not what was last typed, and what
    // was found wrong in doing it.
    showChoices();
    // Replaces whatever message was left from the last time; an empty list clears the label.
    say(m_service.lastProblems());
    QDialog::showEvent(event);
}

// Fills box with the addresses of this machine and selects chosen, adding an entry for it if none
// matches. The label is for the reader; the item data holds the bare address, which is what
// applyChoices() stores.
void RemoteDialog::fillNetworks(QComboBox *box, const QString &chosen)
{
    // Clearing and refilling would emit currentIndexChanged for passing states and run
    // showOscExposure() on a half-filled list. The caller has to update the explanations itself
    // afterwards.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(QStringLiteral("Cet ordinateur seulement (127.0.0.1)"), QString::fromLatin1(kLoopback));
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        // Loopback interfaces are skipped because the first entry already stands for this
        // computer, and interfaces that are down because they cannot be reached.
        if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            // An interface with two IPv4 addresses gets two entries. IPv6 addresses are not
            // offered.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                box->addItem(QStringLiteral("%1 (%2)").arg(iface.humanReadableName(), entry.ip().toString()),
                             entry.ip().toString());
        }
    }
    int at = box->findData(chosen);
    const QHostAddress address(chosen);
    // A wildcard address belongs to no interface, so the loop above never lists it. It is offered
    // only when it is already the setting, and the test compares parsed addresses, not their
    // spelling.
    if (at < 0 && (address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6)
                   || address == QHostAddress(QHostAddress::Any))) {
        box->addItem(QStringLiteral("Tous les réseaux (%1)").arg(chosen), chosen);
        at = box->count() - 1;
    }
    if (at < 0) {
        // Chosen, and not on this machine now: shown as it is, never
        // replaced by another without a word.
        box->addItem(QStringLiteral("%1 (absente pour l'instant)").arg(chosen), chosen);
        at = box->count() - 1;
    }
    // Here at is a valid index in every case: found by findData(), or the last entry just added.
    box->setCurrentIndex(at);
}

void RemoteDialog::showChoices()
{
    // A copy, so the values stay the same while the setters below fire their signals.
    const RemoteSettings s = m_service.settings();
    m_webOn->setChecked(s.webOn);
    fillNetworks(m_interface, s.webAddress);
    m_webPort->setValue(s.webPort);
    m_oscOn->setChecked(s.oscOn);
    fillNetworks(m_oscInterface, s.oscAddress);
    m_oscPort->setValue(s.oscPort);
    m_oscAllowed->setText(s.oscAllowedHosts.join(QLatin1Char(' ')));
    m_oscTargets->setText(s.oscTargets.join(QLatin1Char(' ')));
    // Called outright because fillNetworks() blocks the box's signals and setText() emits nothing
    // when the text is unchanged.
    showOscExposure();
    refresh();
}

// Explains who could command the lamps with the choices now in the form, applied or not, so the
// user reads the consequence before pressing "Appliquer".
void RemoteDialog::showOscExposure()
{
    const QHostAddress chosen(m_oscInterface->currentData().toString());
    // A wildcard address is not loopback, so "Tous les réseaux" counts as a network and shows the
    // warning.
    const bool onANetwork = !chosen.isLoopback();
    m_oscExposure->setVisible(onANetwork);
    // Split by the same pattern as in applyChoices(), so the sentence matches what would be
    // stored. "a, b;c" gives three hosts, and a field holding only spaces or commas counts as
    // empty.
    const QStringList hosts = m_oscAllowed->text().split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
    if (!onANetwork)
        m_oscAllowedMeaning->setText(QStringLiteral("Cet ordinateur seulement : seuls ses programmes peuvent commander."));
    else if (hosts.isEmpty())
        m_oscAllowedMeaning->setText(QStringLiteral("Liste vide : n'importe quelle machine du réseau peut commander les lampes."));
    else
        m_oscAllowedMeaning->setText(QStringLiteral("Seuls ces hôtes peuvent commander ; les messages des autres sont ignorés."));
}

// The window is the dialog's parent and deletes it; the returned pointer is not the caller's to
// delete.
RemoteDialog *RemoteDialog::install(MainWindow &window, RemoteService &service)
{
    auto *dialog = new RemoteDialog(service, &window);
    // A token drawn and not saved is still shown here, in the dialog.
    service.setTokenShownOnScreen(true);
    // Beside "Contrôleur MIDI..." in the menu "Quitter" is in.
    QMenu *menu = nullptr;
    // The menu is found through the action, by taking the first QMenu it was added to. If there is
    // none, menu ends up null and no entry is added, but the dialog is still created and returned.
    for (QObject *o : window.quitAction()->associatedObjects()) {
        if ((menu = qobject_cast<QMenu *>(o)))
            break;
    }
    QAction *action = menu ? menu->addAction(QStringLiteral("&Télécommande...")) : nullptr;
    if (action) {
        action->setObjectName(QStringLiteral("remoteAction"));
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
        connect(action, &QAction::triggered, dialog, [dialog] {
            dialog->show();
            // show() does nothing for a dialog that is already open, perhaps behind another
            // window; raise() brings it to the front.
            dialog->raise();
        });
    }
    return dialog;
}

void RemoteDialog::applyChoices()
{
    // Starts from the current settings, so anything in them that this form does not show keeps its
    // value.
    RemoteSettings s = m_service.settings();
    s.webOn = m_webOn->isChecked();
    s.webAddress = m_interface->currentData().toString();
    s.webPort = quint16(m_webPort->value());
    s.oscOn = m_oscOn->isChecked();
    s.oscAddress = m_oscInterface->currentData().toString();
    s.oscPort = quint16(m_oscPort->value());
    s.oscAllowedHosts = m_oscAllowed->text().split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
    s.oscTargets = m_oscTargets->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty result clears the messages of an earlier attempt.
    say(m_service.apply(s));
}

void RemoteDialog::say(const QStringList &problems)
{
    m_problems->setText(problems.join(QLatin1Char('\n')));
}

// Redraws what the service reports now. It can run at any moment while the user is typing, so it
// must not write to the input fields.
void RemoteDialog::refresh()
{
    const QString url = m_service.web().pageUrl();
    const RemoteSettings s = m_service.settings();
    switch (m_service.webState()) {
    case RemoteService::State::Running:
        m_address->setText(url);
        break;
    case RemoteService::State::Waiting:
        m_address->setText(QStringLiteral("En attente de %1").arg(s.webAddress));
        break;
    default:
        m_address->setText(QStringLiteral("Arrêtée"));
        break;
    }
    // A QR code needs an address to encode, so an empty one counts as not running for the code and
    // the hint.
    const bool running = m_service.webState() == RemoteService::State::Running && !url.isEmpty();
    const QImage code = running ? qrCode(url.toUtf8(), 4) : QImage();
    if (running && code.isNull()) {
        QString why;
        // Asked again only for its reason. It may leave why empty, for instance when the library
        // is there but the encoding failed, hence the shorter text.
        remoteModule(&why);
        m_qr->setText(why.isEmpty() ? QStringLiteral("Code QR indisponible")
                                    : QStringLiteral("Code QR indisponible : %1").arg(why));
    } else {
        // A QLabel holds either text or a pixmap, so this also removes an earlier error text. When
        // the remote is not running the image is null and the label is emptied.
        m_qr->setPixmap(QPixmap::fromImage(code));
    }
    m_qr->setVisible(running);
    if (!running)
        m_hint->clear();
    else if (m_service.web().address().isLoopback())
        m_hint->setText(QStringLiteral("Cet ordinateur seulement : un téléphone ne peut pas s'y connecter. "
                                       "Pour un téléphone, choisissez le réseau où il se trouve, puis « Appliquer »."));
    else
        m_hint->setText(QStringLiteral("Scannez ce code avec le téléphone, sur le même réseau. "
                                       "L'adresse contient le jeton d'appairage : ne la donnez qu'aux téléphones de la console."));
    m_hint->setVisible(running);
    // The list is rebuilt from nothing each time, so a selected phone does not stay selected
    // across a refresh.
    m_pages->clear();
    for (const WebRemote::Page &p : m_service.web().pages()) {
        auto *item = new QListWidgetItem(QStringLiteral("%1, depuis %2").arg(p.peer, p.since.toString(QStringLiteral("HH:mm:ss"))), m_pages);
        // The id is what the "Couper ce téléphone" button reads back.
        item->setData(Qt::UserRole, p.id);
    }
    const OscServer::Counts c = m_service.osc().counts();
    switch (m_service.oscState()) {
    case RemoteService::State::Running:
        // The first two arg() calls fill %1 and %2, and the last fills %3 to %6 in one go. The
        // counts pass through QLocale to get the user's digit grouping, while the port stays plain
        // digits.
        m_oscCounts->setText(QStringLiteral("À l'écoute sur %1, port %2 : %3 reçus, %4 faits, %5 ignorés, %6 en trop")
                                 .arg(m_service.oscAddress().toString())
                                 .arg(m_service.osc().port())
                                 .arg(QLocale().toString(qlonglong(c.received)), QLocale().toString(qlonglong(c.acted)),
                                      QLocale().toString(qlonglong(c.ignored)), QLocale().toString(qlonglong(c.dropped))));
        break;
    case RemoteService::State::Waiting:
        m_oscCounts->setText(QStringLiteral("En attente de %1").arg(s.oscAddress));
        break;
    default:
        m_oscCounts->setText(QStringLiteral("Arrêté"));
        break;
    }
}

} // namespace jdl
