#include "gui/dmxdialog.h"

#include "backend/dmxfacet.h"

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

DmxDialog::DmxDialog(DmxFacet &console, QWidget *parent) : QDialog(parent), m_dmx(console)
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
    // The two groups' fields have the same labels: a screen reader's names
    // say which group.
    m_outputUniverse->setAccessibleName(QStringLiteral("Sortie : univers"));
    m_outputAddress->setAccessibleName(QStringLiteral("Sortie : adresse de départ"));
    m_onLevel->setAccessibleName(QStringLiteral("Sortie : niveau d'une lampe allumée"));
    m_inputUniverse->setAccessibleName(QStringLiteral("Entrée : univers"));
    m_inputAddress->setAccessibleName(QStringLiteral("Entrée : adresse de départ"));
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
    connect(&m_dmx, &DmxFacet::dmxStatusChanged, this, &DmxDialog::showStatus);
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
    const DmxSettings s = m_dmx.dmxSettings();
    m_outputOn->setChecked(s.outputOn);
    showNumber(m_outputUniverse, s.outputUniverse, DmxSettings::kMinUniverse, DmxSettings::kMaxUniverse);
    showNumber(m_outputAddress, s.outputAddress, DmxSettings::kMinAddress, DmxSettings::kMaxAddress);
    showNumber(m_onLevel, s.onLevel, DmxSettings::kMinOnLevel, DmxSettings::kMaxOnLevel);
    m_inputOn->setChecked(s.inputOn);
    showNumber(m_inputUniverse, s.inputUniverse, DmxSettings::kMinUniverse, DmxSettings::kMaxUniverse);
    showNumber(m_inputAddress, s.inputAddress, DmxSettings::kMinAddress, DmxSettings::kMaxAddress);
    // What dmx.ini holds that keeps a link off, to be mended here.
    showErrors(m_dmx.dmxFileProblems());
    showStatus(m_dmx.dmxStatusText());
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
    // The order the links change in is the DMX facet's: the form only says
    // what is wanted.
    DmxSettings wanted = m_dmx.dmxSettings();
    wanted.outputOn = m_outputOn->isChecked();
    wanted.outputUniverse = m_outputUniverse->value();
    wanted.outputAddress = m_outputAddress->value();
    wanted.onLevel = m_onLevel->value();
    wanted.inputOn = m_inputOn->isChecked();
    wanted.inputUniverse = m_inputUniverse->value();
    wanted.inputAddress = m_inputAddress->value();
    showErrors(m_dmx.apply(wanted));
    // What the console kept: a refused part unticked.
    const DmxSettings kept = m_dmx.dmxSettings();
    m_outputOn->setChecked(kept.outputOn && m_dmx.isDmxOutputRunning());
    m_inputOn->setChecked(kept.inputOn && m_dmx.isUnderDmxControl());
}

void DmxDialog::showEvent(QShowEvent *event)
{
    showSettings();
    QDialog::showEvent(event);
}

} // namespace jdl
