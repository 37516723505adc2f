// Pairing the keyboard with a connected tracked device: the one operation
// behind the pairing exports and the API's pairing route.
//
// A pairing takes one listing of the connected devices, so the serial saved
// and the device whose pose the frames follow are those of the same device
// even when devices come and go between two listings. It stores the serial
// in the settings record, saves settings.json and selects the tracker; the
// pairing holds for this run even when the save fails (the writer prints what
// failed). Callers add their own log records and events.
//
// Thread rules: callable from any thread; the overlay, the record and the
// resource context are each safe to use concurrently.
#pragma once

#include <string_view>

#include "config/settings.h"

namespace tarmin {

class ResourceContext;
class VrOverlay;

struct PairingOutcome {
    int position = -1;   // in the listing of connected devices; -1: nothing paired
    bool saved = false;  // settings.json holds the pairing
    bool paired() const { return position >= 0; }
};

// Pairs with the device at position in the listing; nothing changes when
// there is no overlay or position is outside the listing.
PairingOutcome PairTrackerAtPosition(VrOverlay* overlay, int position, SettingsRecord& settings,
                                     ResourceContext* resources);

// Pairs with the first listed device whose serial equals serial, byte for
// byte; nothing changes when there is none.
PairingOutcome PairTrackerWithSerial(VrOverlay* overlay, std::string_view serial,
                                     SettingsRecord& settings, ResourceContext* resources);

}  // namespace tarmin
