#pragma once

#include <string>

#include "device.pb.h"

// What the object-list writer is given in the benchmarks: the full list of
// an account's objects (of user idUser in organisation idOrg) and a push of
// live states of some of them, each with its gps, misc and io parts.
inline PBDeviceList *objectList(int objects, int idUser = 1, int idOrg = 1)
{
    auto *list = new PBDeviceList;
    list->set_isfull(true);
    for (int i = 1; i <= objects; ++i) {
        PBDevice *device = list->add_device();
        device->set_iddev(i);
        device->set_name("КамАЗ 65115 №" + std::to_string(i));
        device->set_idupdate(i);
        device->set_idorg(idOrg);
        device->set_iduser(idUser);
        device->set_iddevgroup(i % 50);
        device->set_idicon(i % 30);
        device->set_serial(std::to_string(860000000000000LL + i));
        device->set_sim1("+7900" + std::to_string(1000000 + i));
        device->set_iddevtype(i % 12);
        device->set_perms(7);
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
        gps->set_lon(37.6 + i * 1e-5);
        gps->set_lat(55.7 + i * 1e-5);
        gps->set_speed(float(i % 90));
        gps->set_sat(11);
        gps->set_curs(i % 360);
        gps->set_odometercr(12345.678 + i);
        gps->set_ismoving(i % 2);
        PBDevStateMisc *misc = state->mutable_misc();
        misc->set_idupdate(1000000LL * round + i);
        misc->set_time(1700000000u + i);
        misc->set_power(27.6f);
        misc->set_battery(4.1f);
        PBDevStateIO *io = state->mutable_io();
        io->set_idupdate(1000000LL * round + i);
        io->set_dinputs(i % 8);
        for (int k = 0; k < 2; ++k) {
            PBMapField *input = io->add_ainput();
            input->set_key(k);
            input->set_value(float(i % 100) / 3.0f);
        }
    }
    return message;
}
