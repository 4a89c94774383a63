#pragma once

#include <QStringList>

class QmlTreeModel;
class QmlTreeModelItem;

// The guard crews of the alarm rows: the online objects of the groups named
// in "ModSecurity/GuardsGroupNames" (default "ГБР"), each kept in an alarm
// row's "guards" array with its distance from the alarmed object. A new row
// gets the crews the object tree holds; later a crew's changes follow into
// every row (moved, back online) or take it out of them (offline). A crew
// that is itself alarmed is not listed in its own row. Runs on the GUI
// thread with the models it is handed.
class AlarmGuardCrews
{
public:
    explicit AlarmGuardCrews(const QStringList &groupNames);

    const QStringList &groupNames() const { return m_groupNames; }
    // No group names: rows get no "guards" and crews are not followed.
    bool isOff() const { return m_groupNames.isEmpty(); }
    // Whether the object row stands in a guard group (its parent's name).
    bool isCrew(const QmlTreeModelItem *object) const;

    // The crews of a new alarm row, from the object tree's guard groups.
    void find(QmlTreeModelItem *row, const QmlTreeModel *tree) const;
    // The crew's row changed: its entry in every alarm row follows it.
    void follow(const QmlTreeModel *alarms, const QmlTreeModelItem *crew) const;

private:
    void update(QmlTreeModelItem *row, const QmlTreeModelItem *crew) const;
    void remove(const QmlTreeModel *alarms, const QmlTreeModelItem *crew) const;

    QStringList m_groupNames;
};
