#pragma once

#include <QtGlobal>

class DemoServer;
class PBEventsTree;
struct DemoObject;

// The events side of the demo server: PTGetEvents answered with the events
// tree of one object, read from its course (DemoCourse), the same course the
// simulation takes the live states from, so that the same request gives the
// same tree every time (up to where the object's history ends,
// DemoCourse::historyEnd: the simulation's present, or the last report of a
// silent object; what lies after it is left out) and the tree ends on the
// object's live state.
//
// Trips report a point every 30 s,
// parkings every 10 minutes, the first point of each with the movement or
// parking mark. Ignition, speeding ("max|60" at its end), an alarm button now
// and then, fuel fills ("1|litres") every eighth parking and some drains
// ("1|-litres") come as events, and every sensor of the object as values at
// the points. An object without route speed stands all the time.
namespace EventHandlers {

void install(DemoServer &server);

// The tree for the period [timeStart, timeEnd], cut into days from
// timeStart, as of the moment now (the simulation's present, DemoSimulation::now).
// Days, trips and parkings stop where the object's history ends; no day
// begins after it. The object's last live state, when it is not later than
// that, is a point of the tree as well.
PBEventsTree eventsTree(const DemoObject &object, quint32 timeStart, quint32 timeEnd, quint32 now);

// The longest period a request may ask for.
constexpr quint32 MaxPeriod = 62 * 86400;

}
