/*
 * Rounds numbers by printing them with QString::number and, where a number is wanted, reading the
 * text back.
 */
#include "stores/cachevalues.h"

#include <QStringList>

#include "device.pb.h"

namespace CacheValues {

double roundSignificant(double value, int digits)
{
    // With 3 digits, 1234.56 is printed as 1.23e+03 and read back as 1230.
    return QString::number(value, 'g', digits).toDouble();
}

double roundDecimals(double value, int decimals)
{
    return QString::number(value, 'f', decimals).toDouble();
}

QString analogInputs(const google::protobuf::RepeatedPtrField<PBMapField> &inputs)
{
    QStringList values;
    values.reserve(inputs.size());
    for (const PBMapField &input : inputs)
        values.append(QString::number(double(input.value()), 'g', 8));
    return values.join(QLatin1Char(','));
}

QString movingText(bool isMoving)
{
    return isMoving ? QStringLiteral("true") : QStringLiteral("false");
}

}
