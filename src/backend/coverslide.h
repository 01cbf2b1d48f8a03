#pragma once

#include <QObject>
#include <QTimer>

namespace jdl {

// The cover over the band of auxiliary controls below the fader panel, and
// the auxiliaries lever that slides it: the first click shrinks the cover to
// uncover the controls, the next grows it back, one step every 10 ms. A click
// during a slide turns it back from where the cover stands.
//
// Heights count in fifteenths of a pixel (kUnitsPerPixel): the full cover is
// 1875 of them (125 pixels) and each step moves 5, a third of a pixel.
// Growing ends at exactly the full height.
class CoverSlide : public QObject
{
    Q_OBJECT
public:
    static constexpr int kUnitsPerPixel = 15;
    static constexpr int kFullHeight = 1875;
    static constexpr int kStep = 5;
    static constexpr int kPeriodMs = 10;

    explicit CoverSlide(QObject *parent = nullptr);

    int height() const { return m_height; }
    void setHeight(int height);
    int leverState() const { return m_lever; }
    bool shrinking() const { return m_shrinkTimer.isActive(); }
    bool growing() const { return m_growTimer.isActive(); }

    // A click on the auxiliaries lever.
    void toggleAuxLever();
    // One step of each slide, run every kPeriodMs while it lasts.
    void shrinkStep();
    void growStep();

signals:
    void heightChanged(int height);
    void leverChanged(int state);   // 1: "choix_h.jpg", 0: "choix_b.jpg"

private:
    QTimer m_shrinkTimer;
    QTimer m_growTimer;
    int m_height = kFullHeight;
    int m_lever = 0;
};

} // namespace jdl
