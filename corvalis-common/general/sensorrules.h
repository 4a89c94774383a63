#pragma once

class PBSensorConfig;

namespace SensorRules {
// The chart kind that a sensor type implies: 1 for STNone, STFuel and STPower,
// 2 (an on/off band) for STIgnition and STDiscrete, 3 for STState, 0 otherwise.
int chartKindOfType(int type);
// The configured chartType when it is not 0, otherwise chartKindOfType(type).
int chartKind(const PBSensorConfig &config);
}
