#include "charts/chartssource.h"

#include "qmltreemodel/qmltreemodel.h"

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
    if (!item || !item->tag().isValid())
        return result;
    result.valid = true;
    result.timeStart = unsigned(item->data(QStringLiteral("timeStart")).toLongLong());
    result.timeEnd = unsigned(item->data(QStringLiteral("timeEnd")).toLongLong());
    result.node = static_cast<PBEventsTreeNode *>(item->userData());
    return result;
}
