#pragma once

#include "core/controlregistry.h"

#include <QList>
#include <QString>

namespace jdl {

class BoardsFacet;
class DeskFacet;
class DmxFacet;
class ShowFacet;
class SoundFacet;
class StatusFacet;

// The desk's controls, each named once here: the name files store
// ("fader 3", "bouton 12", "interrupteur"; midi.txt relies on them), the
// French caption every front end shows, the kind and the range. In the
// order the front ends list them.
namespace deskcontrol {

QString fader(int k);                  // "fader 1".."fader 8", "general" (k 8)
QString animationButton(int i);        // "bouton 1".."bouton 15"
QString lamp(int i);                   // "lampe 1".."lampe 8"
extern const char *const kSwitch;           // "interrupteur"
extern const char *const kLampTest;         // "test-lampes"
extern const char *const kTableLever;       // "levier-table"
extern const char *const kAuxLever;         // "levier-auxiliaires"
extern const char *const kFirmwareVersion;  // "version-pic"
extern const char *const kTemperature;      // "temperature"
extern const char *const kFaderGroup;       // "selection-multiple"
extern const char *const kSequencePause;    // "pause-sequence"
extern const char *const kBlackout;         // "blackout": pressed, on or off
extern const char *const kBlackoutHold;     // "blackout-maintenu": while held
extern const char *const kFlash;            // "flash": while held
extern const char *const kTap;              // "tap"
extern const char *const kStepsPerBeat;     // "pas-par-temps"
extern const char *const kSoundMode;        // "mode-son"
extern const char *const kDmxInput;         // "entree-dmx"

// Every control's name, caption, kind and range, without a desk behind
// them (for the files' readers and their tests).
QList<Control::Spec> specs();

// The steps per beat a choice of kStepsPerBeat stands for: 1, 2, 4.
int stepsPerBeatOfChoice(int choice);

} // namespace deskcontrol

// The facets the desk's controls act on and follow.
struct DeskControlOwners
{
    DeskFacet *deskFacet;
    ShowFacet *showFacet;
    BoardsFacet *boardsFacet;
    SoundFacet *soundFacet;
    DmxFacet *dmxFacet;
    StatusFacet *statusFacet;

    DeskFacet *desk() const { return deskFacet; }
    ShowFacet *show() const { return showFacet; }
    BoardsFacet *boards() const { return boardsFacet; }
    SoundFacet *sound() const { return soundFacet; }
    DmxFacet *dmx() const { return dmxFacet; }
    StatusFacet *status() const { return statusFacet; }
};

// Registers every control of the desk in registry, acting on the owners'
// facets and following what they publish; the facets must outlive the
// registry.
void registerDeskControls(ControlRegistry &registry, const DeskControlOwners &owners);

} // namespace jdl
