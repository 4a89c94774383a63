#pragma once

#include <QString>
#include <QtGlobal>

class PBDevice;
class PBDevState;
class PBDevStateSensor;

// What the client reads out of the object, live-state and information-row
// messages beyond their plain fields.
namespace DeviceRules {

// Information fields with a fixed meaning in the client.
enum InfoField {
    InfoFieldModel = 1,
    InfoFieldDescription = 22,
    InfoFieldRegistrationNumber = 24,
    InfoFieldGroup = 28,
};

// The kinds of tag (PBDevStateTag.type) the server attaches to an object for
// the operator's comment on its repair or downtime mark; the tag's name is
// the comment. Other kinds mean nothing to the client.
enum TagKind {
    TagRepairComment = 101,
    TagDowntimeComment = 102,
};

// An object whose last message is this many seconds old or older is offline.
constexpr qint64 OfflineAfterSeconds = 900;

// A device-list entry without a name announces that the object was removed.
bool isRemoval(const PBDevice &entry);
// Bit 0 of perms; the other bits mean nothing to the client.
bool isHiddenOnMap(const PBDevice &device);

bool isIgnitionOn(int dInputs);
bool isGuardOn(int dInputs);
bool isAlarm(int dInputs);
bool isEngineBlocked(int dOutputs);

// The highest idUpdate among the parts present, 0 when none carries a
// positive one (an io part may come without a counter).
qint64 stateCounter(const PBDevState &state);

// lastMessageTime and now are seconds since 1970-01-01 UTC.
bool isOffline(quint32 lastMessageTime, qint64 now);

// An ignition sensor (STIgnition) counts as on while its value is above 0.
bool isIgnitionSensorOn(const PBDevStateSensor &sensor);

// A SIM card's phone number as an object's SIM fields take it: digits only,
// one optional leading "+", 7 to 15 digits (the longest international
// number). Blanks or dashes are not taken: the tracker dials the text as it
// stands.
bool isSimNumber(const QString &text);
// isSimNumber's rule as the operator is told it when a number is refused.
QString simNumberRule();

// The object card's questionnaire leaves out the description, the group and
// the fields 3, 23, 27 and 29.
bool isQuestionnaireField(int idField);

}
