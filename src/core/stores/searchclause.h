#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The search clause of the advanced search: the criteria as the operator
// entered them, plus the condition on the cache table device that selects
// them ("SQL", placeholders only) with the values bound to it ("SQLValues").
//
// The condition is never trusted from storage or from another component: it
// is rebuilt from the criteria by toSql() wherever a clause is applied, and
// only the criteria are stored.
namespace SearchClause {

// The keys of the criteria, shared by the dialog that writes them and the
// condition builder that reads them.
namespace Key {
inline const QString IdDevGroups = QStringLiteral("idDevGroups");
inline const QString IdDevs = QStringLiteral("idDevs");
inline const QString DevName = QStringLiteral("devName");
inline const QString Owner = QStringLiteral("deviceOwner");
inline const QString Serial = QStringLiteral("serial");
inline const QString Sim = QStringLiteral("sim");
inline const QString InfoRows = QStringLiteral("infoRows");
inline const QString DevTypes = QStringLiteral("devTypes");
inline const QString Icons = QStringLiteral("idIcons");
inline const QString ShowGroups = QStringLiteral("showGroups");
}

struct Condition
{
    // Without the word "where"; empty when no criterion is set.
    QString sql;
    // One value per "?" of sql, in order.
    QStringList values;
};

// The integers of an id list; entries of another type are dropped, and a
// value that is not a list reads as empty.
QList<int> ids(const QJsonValue &list);

// The condition of the clause's criteria. Ids enter the text only as integers
// (anything else in an id list is dropped with a log line); every typed text
// is a bound value.
Condition toSql(const QJsonObject &clause);

// The clause with "SQL" and "SQLValues" rebuilt from its criteria, and
// "showGroups" true when it is missing: the complete form that the search
// dialog builds and compares.
QJsonObject withCondition(QJsonObject clause);

// The clause without "SQL" and "SQLValues": what is stored.
QJsonObject criteria(QJsonObject clause);

// The clause as it may be written to the log: SIM numbers and serials are
// masked and the bound values left out.
QJsonObject loggable(QJsonObject clause);

// A list state ({"Clause": ..., view keys}) with its clause passed through
// withCondition() or criteria(); a "Clause" that is not an object reads as empty.
QJsonObject stateWithCondition(QJsonObject state);
QJsonObject stateCriteria(QJsonObject state);

}
