#pragma once

#include "core/platformseams.h"
#include "animation/animationstate.h"
#include "animation/sequenceplayer.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <memory>

namespace jdl {

class FaderBank;
class LampDriver;

// The fifteen animation buttons (0..14): which animation drives the lamps,
// plus the three sequence commands. The buttons' marks are the state:
// an italic caption (face "bouton2.dib") is the running animation, the
// underlined caption of "Lancer  Séquence" a chosen sequence file.
class AnimationButtons : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCount = 15;
    static constexpr int kWidth = 1665;     // desk units (core/deskgeometry.h)
    static constexpr int kHeight = 345;

    enum Index {
        Animation1 = 0, Animation2 = 1, Animation3 = 2,
        InsideOut = 3, OutsideIn = 4, Random = 5, Chase = 6, DoubleChase = 7, OneWay = 8,
        PlaySequence = 9, EditSequence = 10, SaveCycle = 11,
        Animation4 = 12, Animation5 = 13, Animation6 = 14,
    };

    AnimationButtons(LampDriver &driver, FaderBank &faders, const QString &programFolder,
                     std::function<bool()> systemOn, FileDialogs &dialogs,
                     DocumentOpener &opener, QObject *parent = nullptr);
    ~AnimationButtons() override;

    // Layout and looks. Places are in desk units in the main window.
    static QString caption(int index);
    static int left(int index);
    static int top(int index);
    static QRect area(int index);                      // left, top, kWidth x kHeight
    static bool isUserAnimation(int index);           // 0..2, 12..14
    static QString animationFileName(int index);       // "animation1.txt" .. "animation6.txt", else empty
    bool isActive(int index) const;                    // italic caption
    bool isUnderlined(int index) const;                // button 9 while a sequence file is chosen
    QString toolTip(int index) const;

    // The operator on a button: a click starts or stops, a right click stops
    // (buttons 3 and up) or opens the animation file for editing (user
    // animations), a pointer over a user animation shows the edit tooltip.
    void click(int index);
    void rightClick(int index);
    void hover(int index);

    // Switching the console off asks the sequence player to end.
    void requestSequenceStop() { m_state.sequenceStopRequested = true; }

    int currentAnimation() const { return m_state.currentAnimation; }
    bool sequenceStopRequested() const { return m_state.sequenceStopRequested; }
    AnimationState &state() { return m_state; }
    const AnimationState &state() const { return m_state; }
    QString programFolder() const { return m_folder; }
    // The path of a file of the program folder, found whatever the case of
    // its name (resolveFolderFile()).
    QString programFile(const QString &name) const;

    SequencePlayer &sequencePlayer() { return *m_sequence; }

signals:
    void buttonChanged(int index);                 // caption marks, face or tooltip
    void panelText(int panel, const QString &text);
    void errorMessage(const QString &text);        // shown in a message box
    // No application of the desktop could open path for editing.
    void editorUnavailable(const QString &path);
    // What the animation player plays changed: the animation chosen and,
    // for a user animation, its table (state().currentAnimation,
    // state().animationLines), told once a click, with both in place.
    void playerChoiceChanged();

private:
    void setActive(int index, bool active);
    void setUnderlined(bool underlined);
    void makeAllIdle();
    void loadAnimation(int index);
    void playSequenceFile();
    void saveCycle();
    // Hands a file to the desktop's "open" action; says so when no
    // application can open it.
    void openForEditing(const QString &path);

    LampDriver &m_driver;
    FaderBank &m_faders;
    QString m_folder;
    std::function<bool()> m_systemOn;
    FileDialogs &m_dialogs;
    DocumentOpener &m_opener;
    AnimationState m_state;
    std::array<bool, kCount> m_active{};
    std::array<QString, kCount> m_toolTips;
    bool m_underlined = false;
    std::unique_ptr<SequencePlayer> m_sequence;
};

} // namespace jdl
