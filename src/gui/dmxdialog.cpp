#include "gui/dmxdialog.h"

#include "backend/consolebackend.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace jdl {

namespace {

QSpinBox *numberBox(int min, int max, const QString &name, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setRange(min, max);
    box->setObjectName(name);
    return box;
}

} // namespace

DmxDialog::DmxDialog(ConsoleBackend &console, QWidget *parent) : QDialog(parent), m_console(console)
{
    setWindowTitle(QStringLiteral("DMX (OLA)"));
    setObjectName(QStringLiteral("dmxDialog"));
    auto *layout = new QVBoxLayout(this);

    auto *output = new QGroupBox(QStringLiteral("Sortie : la console envoie ses lampes"), this);
    auto *outputForm = new QFormLayout(output);
    m_outputOn = new QCheckBox(QStringLiteral("Envoyer vers un univers OLA"), output);
    m_outputOn->setObjectName(QStringLiteral("dmxOutputOn"));
    m_outputUniverse = numberBox(DmxSettings::kMinUniverse, DmxSettings::kMaxUniverse, QStringLiteral("dmxOutputUniverse"), output);
    m_outputAddress = numberBox(DmxSettings::kMinAddress, DmxSettings::kMaxAddress, QStringLiteral("dmxOutputAddress"), output);
    m_onLevel = numberBox(DmxSettings::kMinOnLevel, DmxSettings::kMaxOnLevel, QStringLiteral("dmxOnLevel"), output);
    outputForm->addRow(m_outputOn);
    outputForm->addRow(QStringLiteral("Univers"), m_outputUniverse);
    outputForm->addRow(QStringLiteral("Adresse de départ"), m_outputAddress);
    outputForm->addRow(QStringLiteral("Niveau d'une lampe allumée"), m_onLevel);
    layout->addWidget(output);

    auto *input = new QGroupBox(QStringLiteral("Entrée : la carte suit un univers"), this);
    auto *inputForm = new QFormLayout(input);
    m_inputOn = new QCheckBox(QStringLiteral("La carte obéit au DMX (128 et plus : allumée)"), input);
    m_inputOn->setObjectName(QStringLiteral("dmxInputOn"));
    m_inputUniverse = numberBox(DmxSettings::kMinUniverse, DmxSettings::kMaxUniverse, QStringLiteral("dmxInputUniverse"), input);
    m_inputAddress = numberBox(DmxSettings::kMinAddress, DmxSettings::kMaxAddress, QStringLiteral("dmxInputAddress"), input);
    inputForm->addRow(m_inputOn);
    inputForm->addRow(QStringLiteral("Univers"), m_inputUniverse);
    inputForm->addRow(QStringLiteral("Adresse de départ"), m_inputAddress);
    layout->addWidget(input);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("dmxError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #b00000"));
    m_error->hide();
    layout->addWidget(m_error);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("dmxStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto *buttons = new QDialogButtonBox(this);
    m_apply = buttons->addButton(QStringLiteral("Appliquer"), QDialogButtonBox::ApplyRole);
    m_apply->setObjectName(QStringLiteral("dmxApply"));
    QPushButton *close = buttons->addButton(QStringLiteral("Fermer"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("dmxClose"));
    layout->addWidget(buttons);

    connect(m_apply, &QPushButton::clicked, this, &DmxDialog::apply);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(&m_console, &ConsoleBackend::dmxStatusChanged, m_status, &QLabel::setText);
    showSettings();
}

void DmxDialog::showSettings()
{
    const DmxSettings s = m_console.dmxSettings();
    m_outputOn->setChecked(s.outputOn);
    m_outputUniverse->setValue(s.outputUniverse);
    m_outputAddress->setValue(s.outputAddress);
    m_onLevel->setValue(s.onLevel);
    m_inputOn->setChecked(s.inputOn);
    m_inputUniverse->setValue(s.inputUniverse);
    m_inputAddress->setValue(s.inputAddress);
    m_status->setText(m_console.dmxStatusText());
    m_error->hide();
}

void DmxDialog::apply()
{
    const DmxSettings now = m_console.dmxSettings();
    QStringList errors;
    // The input leaves first when it changes, so that swapping the two
    // universes is no loop on the way.
    const bool inputChanges = !m_inputOn->isChecked() || m_inputUniverse->value() != now.inputUniverse
        || m_inputAddress->value() != now.inputAddress;
    if (now.inputOn && inputChanges)
        m_console.disableDmxInput();
    QString error;
    const bool outputSame = now.outputOn && m_outputUniverse->value() == now.outputUniverse
        && m_outputAddress->value() == now.outputAddress && m_onLevel->value() == now.onLevel;
    if (!m_outputOn->isChecked())
        m_console.disableDmxOutput();
    else if (!outputSame && !m_console.enableDmxOutput(m_outputUniverse->value(), m_outputAddress->value(), m_onLevel->value(), &error))
        errors << error;
    if (m_inputOn->isChecked() && (inputChanges || !now.inputOn)
        && !m_console.enableDmxInput(m_inputUniverse->value(), m_inputAddress->value(), &error))
        errors << error;
    m_error->setText(errors.join(QLatin1Char('\n')));
    m_error->setVisible(!errors.isEmpty());
    if (!errors.isEmpty()) {
        // What the console kept, with the refused part unticked.
        const DmxSettings kept = m_console.dmxSettings();
        m_outputOn->setChecked(kept.outputOn);
        m_inputOn->setChecked(kept.inputOn);
    }
}

void DmxDialog::showEvent(QShowEvent *event)
{
    showSettings();
    QDialog::showEvent(event);
}

} // namespace jdl
