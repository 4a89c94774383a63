/*
 * Translates a search clause kept as JSON into an SQL condition and the values to bind to it.
 * toSql builds one part for each criterion that is filled in and joins them with "and"; checked
 * integers are written into the text, while typed texts become "?" marks with their patterns in
 * values. withCondition stores both in the clause and criteria takes them out again, and the two
 * state functions do the same to the clause nested in a state. loggable prepares a copy for the
 * log.
 */
#include "stores/searchclause.h"

#include <QDebug>
#include <QJsonArray>

#include <cmath>
#include <limits>

namespace {

const QString SqlKey = QStringLiteral("SQL");
const QString ValuesKey = QStringLiteral("SQLValues");
const QString ClauseKey = QStringLiteral("Clause");

bool toId(const QJsonValue &value, int *id)
{
    // JSON numbers are doubles, so 5 and 5.0 pass while 5.5, 3000000000 and the string "5" are
    // refused. The range is checked before the cast, which is undefined for a number that does not
    // fit. On false, id is left untouched.
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<qint32>::min()
        || number > std::numeric_limits<qint32>::max())
        return false;
    *id = static_cast<int>(number);
    return true;
}

// The decimal integers of an id list joined by commas; empty when none.
QString idList(const QJsonObject &clause, const QString &key)
{
    const QJsonValue value = clause.value(key);
    const QList<int> ids = SearchClause::ids(value);
    // A missing key is accepted silently; a value that is no array, or entries that were dropped,
    // are logged. [1, "2", 3] gives "1,3" and a warning.
    const int dropped = value.isArray() ? value.toArray().size() - ids.size() : 0;
    if (dropped > 0 || (!value.isUndefined() && !value.isArray()))
        qWarning() << "[AdvancedSearch] ignored entries of" << key << "that are not integers";
    QStringList texts;
    for (const int id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

QString typedText(const QJsonObject &clause, const QString &key)
{
    // A missing key or a value that is no string gives empty text, and toSql then adds no
    // condition for it.
    return clause.value(key).toString();
}

QString pattern(const QString &text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

}

namespace SearchClause {

QList<int> ids(const QJsonValue &list)
{
    QList<int> result;
    for (const QJsonValue &entry : list.toArray()) {
        int id = 0;
        if (toId(entry, &id))
            result << id;
    }
    return result;
}

Condition toSql(const QJsonObject &clause)
{
    QStringList parts;
    Condition condition;

    // Groups and single objects widen each other, whereas the other criteria narrow the result.
    // Groups [3] and objects [7, 8] give "(id_dev_group in (3) or id_dev in (7,8))"; the brackets
    // are needed because "and" binds tighter than "or".
    const QString groups = idList(clause, Key::IdDevGroups);
    const QString devices = idList(clause, Key::IdDevs);
    if (!groups.isEmpty() && !devices.isEmpty())
        parts << QStringLiteral("(id_dev_group in (%1) or id_dev in (%2))").arg(groups, devices);
    else if (!groups.isEmpty())
        parts << QStringLiteral("id_dev_group in (%1)").arg(groups);
    else if (!devices.isEmpty())
        parts << QStringLiteral("id_dev in (%1)").arg(devices);

    const QString types = idList(clause, Key::DevTypes);
    if (!types.isEmpty())
        parts << QStringLiteral("id_dev_type in (%1)").arg(types);
    const QString icons = idList(clause, Key::Icons);
    if (!icons.isEmpty())
        parts << QStringLiteral("id_icon in (%1)").arg(icons);

    // An object matches when one of the rows fits. Values are bound by position, so this part must
    // add its patterns before name, serial and SIM, in the order in which the parts stand in the
    // text.
    QStringList infoConditions;
    for (const QJsonValue &entry : clause.value(Key::InfoRows).toArray()) {
        const QJsonObject row = entry.toObject();
        int idField = 0;
        const QString value = row.value(QStringLiteral("value")).toString();
        if (!toId(row.value(QStringLiteral("idField")), &idField) || value.isEmpty()) {
            qWarning() << "[AdvancedSearch] ignored an information row without a field id or a value";
            continue;
        }
        infoConditions << QStringLiteral("(id_field = %1 and value like ?)").arg(idField);
        condition.values << pattern(value);
    }
    if (!infoConditions.isEmpty())
        parts << QStringLiteral("id_dev in (select distinct(id_dev) id_dev from object_info where %1)")
                     .arg(infoConditions.join(QStringLiteral(" or ")));

    const QString name = typedText(clause, Key::DevName);
    if (!name.isEmpty()) {
        // Both sides are upper-cased to ignore case. qupper is not built into SQLite, so the
        // connection that runs the condition must provide it.
        parts << QStringLiteral("qupper(name) like ?");
        condition.values << pattern(name.toUpper());
    }
    const QString serial = typedText(clause, Key::Serial);
    if (!serial.isEmpty()) {
        parts << QStringLiteral("qupper(serial) like ?");
        condition.values << pattern(serial.toUpper());
    }
    const QString sim = typedText(clause, Key::Sim);
    if (!sim.isEmpty()) {
        parts << QStringLiteral("(qupper(sim1) like ? or qupper(sim2) like ?)");
        // Added twice, once for each of the two marks.
        condition.values << pattern(sim.toUpper()) << pattern(sim.toUpper());
    }

    // 1 selects the organisation of the login and 2 the others; another value or none adds no
    // condition.
    const QJsonValue owner = clause.value(Key::Owner);
    if (owner == QJsonValue(1))
        parts << QStringLiteral("id_org = (select id_org from logins limit 1)");
    else if (owner == QJsonValue(2))
        parts << QStringLiteral("id_org <> (select id_org from logins limit 1)");

    // Without any criterion the text is empty, and whoever uses it must allow for that.
    condition.sql = parts.join(QStringLiteral(" and "));
    qDebug() << "[AdvancedSearch] SQL" << condition.sql;
    return condition;
}

QJsonObject withCondition(QJsonObject clause)
{
    // An SQL text and values already in the clause are dropped first and built anew from the
    // criteria.
    clause = criteria(clause);
    const Condition condition = toSql(clause);
    clause.insert(SqlKey, condition.sql);
    clause.insert(ValuesKey, QJsonArray::fromStringList(condition.values));
    // Defaults to true when missing or not a boolean; a stored false is kept.
    if (!clause.value(SearchClause::Key::ShowGroups).isBool())
        clause.insert(SearchClause::Key::ShowGroups, true);
    return clause;
}

QJsonObject criteria(QJsonObject clause)
{
    clause.remove(SqlKey);
    clause.remove(ValuesKey);
    return clause;
}

QJsonObject loggable(QJsonObject clause)
{
    // The SQL text may stay, as it holds marks in place of the typed texts. A masked key is
    // written only where it was present, so the log still shows which criteria were set.
    clause.remove(ValuesKey);
    for (const QString &key : {Key::Sim, Key::Serial}) {
        if (clause.contains(key))
            clause.insert(key, QStringLiteral("***"));
    }
    return clause;
}

QJsonObject stateWithCondition(QJsonObject state)
{
    // A state without a clause gets one with an empty condition, since a missing value reads as an
    // empty object.
    state.insert(ClauseKey, withCondition(state.value(ClauseKey).toObject()));
    return state;
}

QJsonObject stateCriteria(QJsonObject state)
{
    state.insert(ClauseKey, criteria(state.value(ClauseKey).toObject()));
    return state;
}

}
