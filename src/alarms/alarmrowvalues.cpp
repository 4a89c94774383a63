/*
 * Turns the loosely typed values of tree and alarm rows into numbers, flags and ids, falling back
 * to 0, false or null where a value is missing or unreadable. The functions share no state.
 * Looking up an id or a row accepts null, but field and reportOf need a real item.
 */
#include "alarms/alarmrowvalues.h"

#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"

namespace AlarmRowValues {

// Fractions are cut towards zero: "12.7" gives 12, "abc" gives 0. Everything passes through a
// double, so integers beyond 2^53 may lose their last digits.
qint64 integerOf(const QJsonValue &value)
{
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? qint64(number) : 0;
    }
    return 0;
}

double realOf(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? number : 0.0;
    }
    return 0.0;
}

bool flagOf(const QJsonValue &value)
{
    // Text is judged by its wording: " False " is false, while "yes" is true although integerOf
    // would give 0.
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        return !text.isEmpty() && text != QLatin1String("0")
            && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    return integerOf(value) != 0;
}

QJsonValue field(const QmlTreeModelItem *item, const char *key)
{
    return item->value(QLatin1String(key));
}

int objectId(const QmlTreeModelItem *item)
{
    if (!item || !item->tag().isValid())
        return 0;
    bool ok = false;
    const int id = item->tag().toInt(&ok);
    // Group rows have tags below 1, so they come out as 0 like untagged rows.
    return ok && id > 0 ? id : 0;
}

QmlTreeModelItem *rowOf(const QmlTreeModel *model, int idDev)
{
    if (!model || idDev <= 0)
        return nullptr;
    QmlTreeModelItem *item = model->itemByTag(idDev);
    return item && item->tag().isValid() ? item : nullptr;
}

// Compared as a pair, so a change in either number counts as a new report.
QPair<qint64, qint64> reportOf(const QmlTreeModelItem *object)
{
    return {integerOf(field(object, "tm_event")), integerOf(field(object, "id_update"))};
}

} // namespace AlarmRowValues
