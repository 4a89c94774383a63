#pragma once

class PBEventsTreeNode;

// Fills the mileage, fuel filled and fuel drained of the period, its days
// and their trips and parkings. A total that the server sent in a node's
// stat is kept as it is; every other one is the client's own figure:
// - a segment's mileage is the odometer difference of its first and last
//   points, its fuel the litres of its fill (906) and drain (908) events;
// - a day's mileage is the odometer difference from the first point of its
//   first segment to the last point of its last one (unknown when either
//   has no point), its fuel the sum of its segments';
// - the period's totals are the sums of its days' (days of unknown mileage
//   add none).
namespace EventsTotals {

void apply(PBEventsTreeNode *root);

}
