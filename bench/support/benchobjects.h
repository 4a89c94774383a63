#pragma once

#include <string>

#include "device.pb.h"

// What the object-list writer is given in the benchmarks: the full list of
// an account's objects and a push of live states of some of them.
inline PBDeviceList *objectList(int objects)
{
    auto *list = new PBDeviceList;
    list->set_isfull(true);
    for (int i = 1; i <= objects; ++i) {
        PBDevice *device = list->add_device();
        device->set_iddev(i);
        device->set_name("КамАЗ 65115 №" + std::to_string(i));
        device->set_idupdate(i);
        device->set_idorg(1);
        device->set_iduser(1);
    }
    return list;
}

// States of `states` objects out of `objects`, a different choice each round.
inline PBDevStates *statesPush(int states, int objects, int round)
{
    auto *message = new PBDevStates;
    for (int i = 0; i < states; ++i) {
        PBDevState *state = message->add_states();
        state->set_iddev(1 + (i * 7 + round) % objects);
        PBDevStateGPS *gps = state->mutable_gps();
        gps->set_idupdate(1000000LL * round + i);
        gps->set_time(1700000000u + i);
        gps->set_lon(49.1 + i * 1e-5);
        gps->set_lat(55.7 + i * 1e-5);
        gps->set_speed(float(i % 90));
        PBDevStateMisc *misc = state->mutable_misc();
        misc->set_idupdate(1000000LL * round + i);
        misc->set_time(1700000000u + i);
    }
    return message;
}
