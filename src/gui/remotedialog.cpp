#include "gui/remotedialog.h"

#include "gui/mainwindow.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QNetworkInterface>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <qrencode.h>

namespace jdl {

QImage RemoteDialog::qrCode(const QByteArray &text, int scale)
{
    QRcode *code = QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return QImage();
    const int margin = 4;
    const int side = (code->width + 2 * margin) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + margin) * scale, (y + margin) * scale, scale, scale, Qt::black);
        }
    }
    painter.end();
    QRcode_free(code);
    return image;
}

RemoteDialog::RemoteDialog(RemoteService &service, QWidget *parent)
    : QDialog(parent)
    , m_service(service)
{
    setWindowTitle(QStringLiteral("Télécommande"));
    auto *layout = new QVBoxLayout(this);

    auto *web = new QGroupBox(QStringLiteral("Télécommande web (téléphone)"), this);
    auto *webForm = new QFormLayout(web);
    m_webOn = new QCheckBox(QStringLiteral("Active"), web);
    m_webOn->setObjectName(QStringLiteral("webOn"));
    webForm->addRow(m_webOn);
    m_interface = new QComboBox(web);
    m_interface->setObjectName(QStringLiteral("webInterface"));
    m_interface->addItem(QStringLiteral("Cet ordinateur seulement (127.0.0.1)"), QStringLiteral("127.0.0.1"));
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                m_interface->addItem(QStringLiteral("%1 (%2)").arg(iface.humanReadableName(), entry.ip().toString()),
                                     entry.ip().toString());
        }
    }
    webForm->addRow(QStringLiteral("Réseau :"), m_interface);
    m_webPort = new QSpinBox(web);
    m_webPort->setRange(1024, 65535);
    webForm->addRow(QStringLiteral("Port :"), m_webPort);
    m_address = new QLabel(web);
    m_address->setObjectName(QStringLiteral("webAddress"));
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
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
    m_qr->setAlignment(Qt::AlignCenter);
    webForm->addRow(m_qr);
    m_hint = new QLabel(web);
    m_hint->setObjectName(QStringLiteral("webHint"));
    m_hint->setWordWrap(true);
    webForm->addRow(m_hint);
    m_pages = new QListWidget(web);
    m_pages->setObjectName(QStringLiteral("webPages"));
    m_pages->setMaximumHeight(90);
    webForm->addRow(QStringLiteral("Téléphones :"), m_pages);
    auto *pageButtons = new QHBoxLayout;
    auto *cut = new QPushButton(QStringLiteral("Couper ce téléphone"), web);
    cut->setObjectName(QStringLiteral("cutPage"));
    cut->setEnabled(false);
    m_cut = cut;
    auto *newToken = new QPushButton(QStringLiteral("Nouveau jeton (coupe tous les téléphones)"), web);
    newToken->setObjectName(QStringLiteral("newToken"));
    pageButtons->addWidget(cut);
    pageButtons->addWidget(newToken);
    webForm->addRow(pageButtons);
    layout->addWidget(web);

    auto *osc = new QGroupBox(QStringLiteral("OSC (UDP)"), this);
    auto *oscForm = new QFormLayout(osc);
    m_oscOn = new QCheckBox(QStringLiteral("Actif"), osc);
    m_oscOn->setObjectName(QStringLiteral("oscOn"));
    oscForm->addRow(m_oscOn);
    m_oscPort = new QSpinBox(osc);
    m_oscPort->setRange(1024, 65535);
    oscForm->addRow(QStringLiteral("Port :"), m_oscPort);
    m_oscTargets = new QLineEdit(osc);
    m_oscTargets->setPlaceholderText(QStringLiteral("hôte:port, séparés par des espaces"));
    oscForm->addRow(QStringLiteral("Retour aussi vers :"), m_oscTargets);
    m_oscCounts = new QLabel(osc);
    oscForm->addRow(QStringLiteral("Messages :"), m_oscCounts);
    layout->addWidget(osc);

    m_problems = new QLabel(this);
    m_problems->setWordWrap(true);
    m_problems->setStyleSheet(QStringLiteral("color: #a00000"));
    layout->addWidget(m_problems);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, this);
    layout->addWidget(buttons);

    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &RemoteDialog::applyChoices);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    connect(m_pages, &QListWidget::currentRowChanged, this, [this](int row) { m_cut->setEnabled(row >= 0); });
    connect(cut, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem *item = m_pages->currentItem())
            m_service.web().cutPage(item->data(Qt::UserRole).toInt());
    });
    connect(newToken, &QPushButton::clicked, this, [this] { say(m_service.drawNewToken()); });
    connect(&m_service, &RemoteService::changed, this, &RemoteDialog::refresh);
    connect(&m_service.osc(), &OscServer::countsChanged, this, &RemoteDialog::refresh);

    const RemoteSettings s = m_service.settings();
    m_webOn->setChecked(s.webOn);
    const int at = m_interface->findData(s.webAddress);
    m_interface->setCurrentIndex(at >= 0 ? at : 0);
    m_webPort->setValue(s.webPort);
    m_oscOn->setChecked(s.oscOn);
    m_oscPort->setValue(s.oscPort);
    m_oscTargets->setText(s.oscTargets.join(QLatin1Char(' ')));
    refresh();
}

RemoteDialog *RemoteDialog::install(MainWindow &window, RemoteService &service)
{
    auto *dialog = new RemoteDialog(service, &window);
    // Beside "Contrôleur MIDI..." in the menu "Quitter" is in.
    QMenu *menu = nullptr;
    for (QObject *o : window.quitAction()->associatedObjects()) {
        if ((menu = qobject_cast<QMenu *>(o)))
            break;
    }
    QAction *action = menu ? menu->addAction(QStringLiteral("Télécommande...")) : nullptr;
    if (action) {
        action->setObjectName(QStringLiteral("remoteAction"));
        connect(action, &QAction::triggered, dialog, [dialog] {
            dialog->show();
            dialog->raise();
        });
    }
    return dialog;
}

void RemoteDialog::applyChoices()
{
    RemoteSettings s = m_service.settings();
    s.webOn = m_webOn->isChecked();
    s.webAddress = m_interface->currentData().toString();
    s.webPort = quint16(m_webPort->value());
    s.oscOn = m_oscOn->isChecked();
    s.oscAddress = s.webAddress;
    s.oscPort = quint16(m_oscPort->value());
    s.oscTargets = m_oscTargets->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    say(m_service.apply(s));
}

void RemoteDialog::say(const QStringList &problems)
{
    m_problems->setText(problems.join(QLatin1Char('\n')));
}

void RemoteDialog::refresh()
{
    const QString url = m_service.web().pageUrl();
    m_address->setText(url.isEmpty() ? QStringLiteral("Arrêtée") : url);
    m_qr->setPixmap(url.isEmpty() ? QPixmap() : QPixmap::fromImage(qrCode(url.toUtf8(), 4)));
    m_qr->setVisible(!url.isEmpty());
    if (url.isEmpty())
        m_hint->clear();
    else if (m_service.web().address().isLoopback())
        m_hint->setText(QStringLiteral("Cet ordinateur seulement : un téléphone ne peut pas s'y connecter. "
                                       "Pour un téléphone, choisissez le réseau où il se trouve, puis « Appliquer »."));
    else
        m_hint->setText(QStringLiteral("Scannez ce code avec le téléphone, sur le même réseau. "
                                       "L'adresse contient le jeton d'appairage : ne la donnez qu'aux téléphones de la console."));
    m_hint->setVisible(!url.isEmpty());
    m_pages->clear();
    for (const WebRemote::Page &p : m_service.web().pages()) {
        auto *item = new QListWidgetItem(QStringLiteral("%1, depuis %2").arg(p.peer, p.since.toString(QStringLiteral("HH:mm:ss"))), m_pages);
        item->setData(Qt::UserRole, p.id);
    }
    const OscServer::Counts c = m_service.osc().counts();
    m_oscCounts->setText(m_service.osc().isRunning()
                             ? QStringLiteral("%1 reçus, %2 faits, %3 ignorés, %4 en trop").arg(c.received).arg(c.acted).arg(c.ignored).arg(c.dropped)
                             : QStringLiteral("Arrêté"));
}

} // namespace jdl
