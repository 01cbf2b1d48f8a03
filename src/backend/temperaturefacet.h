#pragma once

#include <QObject>
#include <QString>

namespace jdl {

class BoardsFacet;
class ConsoleParts;
class DeskFacet;
class StatusFacet;

// The board's temperature: the last measurement, the automatic measure, the
// thresholds and the banner across the fader panel. A stop threshold
// reached switches the desk off. GUI thread only.
class TemperatureFacet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double measuredTemperature READ measuredTemperature NOTIFY temperatureMeasured)
    Q_PROPERTY(bool bannerVisible READ bannerVisible NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerCaption READ bannerCaption NOTIFY bannerChanged)
public:
    TemperatureFacet(ConsoleParts &parts, DeskFacet &desk, BoardsFacet &boards, QObject *parent = nullptr);

    double measuredTemperature() const;
    bool bannerVisible() const;
    QString bannerCaption() const;

public slots:
    void hideBanner();
    // "Valider" in the settings dialog.
    void applyTemperatureSettings();

signals:
    void temperatureMeasured(double celsius);
    void bannerChanged();

private:
    ConsoleParts &m_parts;
};

} // namespace jdl
