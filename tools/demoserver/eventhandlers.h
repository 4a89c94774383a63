#pragma once

#include <QtGlobal>

class DemoServer;
class PBEventsTree;
struct DemoObject;

// The events side of the demo server: PTGetEvents answered with the events
// tree of one object, made from the object's route alone, so that the same
// request gives the same tree every time (up to the present moment: what lies
// after it is left out).
//
// Each object that moves drives once every two hours: a trip of the same
// length along its route (its speed and so its duration vary from trip to
// trip), then a parking until the next one. Trips report a point every 30 s,
// parkings every 10 minutes, the first point of each with the movement or
// parking mark. Ignition, speeding ("max|60" at its end), an alarm button now
// and then, fuel fills ("1|litres") every eighth parking and some drains
// ("1|-litres") come as events, and every sensor of the object as values at
// the points. An object without route speed stands all the time.
namespace EventHandlers {

void install(DemoServer &server);

// The tree for the period [timeStart, timeEnd], cut into days from
// timeStart, as of the moment now.
PBEventsTree eventsTree(const DemoObject &object, quint32 timeStart, quint32 timeEnd, quint32 now);

// The longest period a request may ask for.
constexpr quint32 MaxPeriod = 62 * 86400;

}
