/*
 * Settles a sensor's chart kind: a non-zero configured value wins, and 0 falls back to the type,
 * which gives 0 again for unlisted types.
 */
#include "general/sensorrules.h"

#include "configs.pb.h"

namespace SensorRules {

int chartKindOfType(int type)
{
    switch (type) {
    case STNone:
    case STFuel:
    case STPower:
        return 1;
    case STIgnition:
    case STDiscrete:
        return 2;
    case STState:
        return 3;
    default:
        return 0;
    }
}

int chartKind(const PBSensorConfig &config)
{
    return config.charttype() != 0 ? config.charttype() : chartKindOfType(config.type());
}

}
