/*
 * Interprets protobuf messages and raw bit masks as yes/no facts about an object, and checks SIM
 * numbers and questionnaire fields. The functions keep no state and depend on their arguments
 * alone.
 */
#include "general/devicerules.h"

#include <algorithm>

#include "configs.pb.h"
#include "device.pb.h"

namespace DeviceRules {

bool isRemoval(const PBDevice &entry) { return !entry.has_name(); }

bool isHiddenOnMap(const PBDevice &device) { return (device.perms() & 1) != 0; }

// Each input has its own bit, so several can be on together: 5 means ignition and alarm without
// guard.
bool isIgnitionOn(int dInputs) { return (dInputs & 1) != 0; }
bool isGuardOn(int dInputs) { return (dInputs & 2) != 0; }
bool isAlarm(int dInputs) { return (dInputs & 4) != 0; }
bool isEngineBlocked(int dOutputs) { return (dOutputs & 1) != 0; }

qint64 stateCounter(const PBDevState &state)
{
    // Starting from 0 makes negative counters lose to it.
    qint64 counter = 0;
    if (state.has_gps())
        counter = std::max<qint64>(counter, state.gps().idupdate());
    if (state.has_misc())
        counter = std::max<qint64>(counter, state.misc().idupdate());
    if (state.has_io())
        counter = std::max<qint64>(counter, state.io().idupdate());
    return counter;
}

bool isOffline(quint32 lastMessageTime, qint64 now)
{
    // Signed 64-bit arithmetic keeps a message time ahead of now negative, hence online. With now
    // 1000, a message at 100 is offline (900) and one at 101 is not (899).
    return now - qint64(lastMessageTime) >= OfflineAfterSeconds;
}

bool isIgnitionSensorOn(const PBDevStateSensor &sensor)
{
    return sensor.type() == STIgnition && sensor.has_value() && sensor.value() > 0;
}

bool isSimNumber(const QString &text)
{
    // The plus is not counted as a digit: "+1234567" has 7 and passes, an empty text has 0 and
    // fails.
    const int start = text.startsWith(QLatin1Char('+')) ? 1 : 0;
    const int digits = text.size() - start;
    if (digits < 7 || digits > 15)
        return false;
    for (int i = start; i < text.size(); ++i) {
        // Only the ASCII digits: a tracker reads no other numerals.
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString simNumberRule()
{
    return QStringLiteral("номер телефона — от 7 до 15 цифр, в начале может стоять +");
}

bool isQuestionnaireField(int idField)
{
    switch (idField) {
    case 3:
    case InfoFieldDescription:
    case 23:
    case 27:
    case InfoFieldGroup:
    case 29:
        return false;
    default:
        return true;
    }
}

}
