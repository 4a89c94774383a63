#pragma once

#include <QString>
#include <QVariant>

#include <google/protobuf/repeated_field.h>

class PBMapField;

// The forms in which the cache writer stores numbers from the live state, so
// that every reader sees the same text for the same value.
namespace CacheValues {

// value in the general number format with the given significant digits
// (printf %g: fixed or exponent, whichever is shorter, no trailing zeros),
// read back as a number.
double roundSignificant(double value, int digits);
// value rounded to the given digits after the decimal point.
double roundDecimals(double value, int decimals);
// Every entry's value with 8 significant digits, joined by ","; the keys are
// not kept. Empty text for no entries.
QString analogInputs(const google::protobuf::RepeatedPtrField<PBMapField> &inputs);
// "true" or "false", as readers of is_moving expect the column.
QString movingText(bool isMoving);

}
