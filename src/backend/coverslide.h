#pragma once

#include <QObject>
#include <QTimer>

namespace jdl {

// The cover `cache` over the band of auxiliary controls, and the auxiliaries
// lever Image2 that slides it: Timer5 shrinks it, Timer6 grows it back, both
// every 10 ms in steps of 5 twips. Growing ends at exactly 1875 twips.
class CoverSlide : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFullHeight = 1875;   // twips
    static constexpr int kStep = 5;
    static constexpr int kPeriodMs = 10;

    explicit CoverSlide(QObject *parent = nullptr);

    int height() const { return m_height; }
    void setHeight(int twips);
    int leverState() const { return m_lever; }
    bool shrinking() const { return m_timer5.isActive(); }
    bool growing() const { return m_timer6.isActive(); }

    void Image2_Click();
    void Timer5_Timer();
    void Timer6_Timer();

signals:
    void heightChanged(int twips);
    void leverChanged(int state);   // 1: "choix_h.jpg", 0: "choix_b.jpg"

private:
    QTimer m_timer5;
    QTimer m_timer6;
    int m_height = kFullHeight;
    int m_lever = 0;
};

} // namespace jdl
