// What placing one of the devices for its uploads at an address came to: the
// upload door decides it, and the wait for answers that asked is told.
#ifndef BRAMBLE_CORE_KTBPLACEMENT_H
#define BRAMBLE_CORE_KTBPLACEMENT_H

enum class KTBPlacement
{
    Placed,           // the device goes to that address
    Disputed,         // another host answered for it: the dispute stays
    Elsewhere,        // placed at another address in this run: only the user can tell it moved
    NoDevice,         // the MAC names no device
    TooManyDevices,   // no room beside the devices that jobs or settings name
};

#endif
