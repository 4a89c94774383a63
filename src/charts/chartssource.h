#pragma once

#include <QObject>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

class EventsList;
class PBEventsTree;
class PBEventsTreeNode;
class QmlTreeModel;

// The row of the events list that the charts draw.
struct ChartsItem
{
    bool valid = false; // a row is current
    unsigned timeStart = 0;
    unsigned timeEnd = 0;
    PBEventsTreeNode *node = nullptr; // the node the row shows, inside eventsTree()
};

// What the charts read of the loaded events: the events tree (its sensor
// configurations, and the nodes the rows point into) and the current row.
// dataCleared() comes before the tree is deleted; readers drop their
// pointers into it then.
class ChartsSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Null when nothing is loaded. The charts dock writes "Основное" into
    // the sensor configurations without a group.
    virtual PBEventsTree *eventsTree() const = 0;
    virtual ChartsItem currentItem() const = 0;

    // The charts' view of an events list: its current row, its tree and its
    // signals. The source keeps the list alive while the charts hold it.
    static QSharedPointer<ChartsSource> fromEventsList(const QSharedPointer<EventsList> &list);

signals:
    // Another row was chosen, or the same row again from the list.
    void currentItemChanged();
    void dataCleared();
    void updated();
};

// The rows of an events list model: each row keeps the node it shows as its
// user data and its period as the texts "timeStart" and "timeEnd". The owner
// of the list passes its dataCleared() and updated() on to this object.
class TreeModelChartsSource : public ChartsSource
{
    Q_OBJECT
public:
    using TreeGetter = std::function<PBEventsTree *()>;

    TreeModelChartsSource(QmlTreeModel *model, TreeGetter tree, QObject *parent = nullptr);

    PBEventsTree *eventsTree() const override;
    ChartsItem currentItem() const override;

private:
    QPointer<QmlTreeModel> m_model;
    TreeGetter m_tree;
};
