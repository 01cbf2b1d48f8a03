#include "gui/dmxdialog.h"

#include "backend/consolebackend.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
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
    connect(m_console.dmx(), &DmxFacet::dmxStatusChanged, this, &DmxDialog::showStatus);
    showSettings();
}

namespace {

// The value read, shown as it is even out of the box's range (the range
// widens to hold it, and "Appliquer" then names the fault).
void showNumber(QSpinBox *box, int value, int min, int max)
{
    box->setRange(qMin(min, value), qMax(max, value));
    box->setValue(value);
}

} // namespace

void DmxDialog::showSettings()
{
    const DmxSettings s = m_console.dmx()->dmxSettings();
    m_outputOn->setChecked(s.outputOn);
    showNumber(m_outputUniverse, s.outputUniverse, DmxSettings::kMinUniverse, DmxSettings::kMaxUniverse);
    showNumber(m_outputAddress, s.outputAddress, DmxSettings::kMinAddress, DmxSettings::kMaxAddress);
    showNumber(m_onLevel, s.onLevel, DmxSettings::kMinOnLevel, DmxSettings::kMaxOnLevel);
    m_inputOn->setChecked(s.inputOn);
    showNumber(m_inputUniverse, s.inputUniverse, DmxSettings::kMinUniverse, DmxSettings::kMaxUniverse);
    showNumber(m_inputAddress, s.inputAddress, DmxSettings::kMinAddress, DmxSettings::kMaxAddress);
    // What dmx.ini holds that keeps a link off, to be mended here.
    showErrors(m_console.dmx()->dmxFileProblems());
    showStatus(m_console.dmx()->dmxStatusText());
}

void DmxDialog::showErrors(const QStringList &errors)
{
    m_error->setText(errors.join(QLatin1Char('\n')));
    m_error->setVisible(!errors.isEmpty());
    showStatus(m_status->text());
}

void DmxDialog::showStatus(const QString &text)
{
    m_status->setText(text);
    // A status that only repeats the fault shown above it is said once.
    m_status->setVisible(!text.isEmpty() && !(m_error->isVisibleTo(this) && m_error->text().contains(text)));
}

void DmxDialog::apply()
{
    const DmxSettings now = m_console.dmx()->dmxSettings();
    QStringList errors;
    // A link counts as it runs: one the file asked for but its faults kept
    // off is started by "Appliquer" once mended.
    const bool inputRuns = m_console.dmx()->isUnderDmxControl();
    const bool outputRuns = m_console.dmx()->isDmxOutputRunning();
    // The input leaves first when it changes, so that swapping the two
    // universes is no loop on the way.
    const bool inputChanges = !m_inputOn->isChecked() || m_inputUniverse->value() != now.inputUniverse
        || m_inputAddress->value() != now.inputAddress;
    if (now.inputOn && (inputChanges || !inputRuns))
        m_console.dmx()->disableDmxInput();
    QString error;
    const bool outputSame = outputRuns && now.outputOn && m_outputUniverse->value() == now.outputUniverse
        && m_outputAddress->value() == now.outputAddress && m_onLevel->value() == now.onLevel;
    if (!m_outputOn->isChecked())
        m_console.dmx()->disableDmxOutput();
    else if (!outputSame)
        m_console.dmx()->enableDmxOutput(m_outputUniverse->value(), m_outputAddress->value(), m_onLevel->value(), &error);
    // A refusal, or applied but not kept in dmx.ini.
    if (!error.isEmpty())
        errors << error;
    error.clear();
    if (m_inputOn->isChecked() && (inputChanges || !inputRuns))
        m_console.dmx()->enableDmxInput(m_inputUniverse->value(), m_inputAddress->value(), &error);
    if (!error.isEmpty())
        errors << error;
    // And what dmx.ini still holds that keeps a link off.
    for (const QString &problem : m_console.dmx()->dmxFileProblems()) {
        if (!errors.contains(problem))
            errors << problem;
    }
    showErrors(errors);
    // What the console kept: a refused part unticked.
    const DmxSettings kept = m_console.dmx()->dmxSettings();
    m_outputOn->setChecked(kept.outputOn && m_console.dmx()->isDmxOutputRunning());
    m_inputOn->setChecked(kept.inputOn && m_console.dmx()->isUnderDmxControl());
}

void DmxDialog::showEvent(QShowEvent *event)
{
    showSettings();
    QDialog::showEvent(event);
}

} // namespace jdl
