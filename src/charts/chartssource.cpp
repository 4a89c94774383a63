/*
 * Adapts an events list to what the charts read. fromEventsList() wraps the list's model and a
 * getter for its tree, and forwards its signals; currentItem() reads the model's current row
 * afresh on each call, so no row is cached here.
 */
#include "charts/chartssource.h"

#include "events/eventslist.h"
#include "qmltreemodel/qmltreemodel.h"

QSharedPointer<ChartsSource> ChartsSource::fromEventsList(const QSharedPointer<EventsList> &list)
{
    if (!list)
        return {};
    // The getter asks the list for its tree at each call, so a tree replaced by a later load is
    // found.
    auto source = QSharedPointer<TreeModelChartsSource>::create(list->model(), [list] { return list->eventsTree(); });
    connect(list.data(), &EventsList::dataCleared, source.data(), &ChartsSource::dataCleared);
    connect(list.data(), &EventsList::updated, source.data(), &ChartsSource::updated);
    return source;
}

TreeModelChartsSource::TreeModelChartsSource(QmlTreeModel *model, TreeGetter tree, QObject *parent)
    : ChartsSource(parent)
    , m_model(model)
    , m_tree(std::move(tree))
{
    if (model) {
        connect(model, &QmlTreeModel::currentItemChanged, this, &ChartsSource::currentItemChanged);
        connect(model, &QmlTreeModel::currentItemChangedQML, this, &ChartsSource::currentItemChanged);
    }
}

PBEventsTree *TreeModelChartsSource::eventsTree() const
{
    return m_tree ? m_tree() : nullptr;
}

ChartsItem TreeModelChartsSource::currentItem() const
{
    ChartsItem result;
    if (!m_model)
        return result;
    const QmlTreeModelItem *item = m_model->currentItem();
    // A row without a tag counts as no row, so node() is asked only for rows that have one.
    if (!item || !item->tag().isValid())
        return result;
    result.valid = true;
    result.timeStart = unsigned(item->data(QStringLiteral("timeStart")).toLongLong());
    result.timeEnd = unsigned(item->data(QStringLiteral("timeEnd")).toLongLong());
    result.node = EventsList::node(item);
    return result;
}
