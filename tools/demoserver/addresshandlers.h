#pragma once

#include <QVector>

class DemoServer;
class PBAddress;

// The address side of the demo server: PTGetAddresses answered from its own
// map. The roads are the routes the objects drive on; each stretch of road
// carries a street name, and houses stand along it every 20 metres (odd
// numbers on one side, even on the other). A position inside geozones of the
// asking user's organisation is named after the smallest of them, with
// idGeoList listing all of them, smallest first, unless the request turns
// geozones off. setErrorReply(PTGetAddresses, ...) makes every request fail.
namespace AddressHandlers {

void install(DemoServer &server);

// The address of one position, as the users of organisation idOrg get it.
PBAddress addressAt(DemoServer &server, int idOrg, double lon, double lat, bool includeGeozones = true);

// The ids of the organisation's geozones that hold the position, smallest first.
QVector<int> geozoneIdsAt(DemoServer &server, int idOrg, double lon, double lat);

// The most positions one request may carry.
constexpr int MaxRequests = 1000;

}
