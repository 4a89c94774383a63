#include "deviceslist/objectrow.h"

#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"

#include <QDateTime>
#include <QJsonArray>
#include <QVector>

#include <algorithm>
#include <utility>

namespace {

const QString TotalDevicesKey = QStringLiteral("totalDevices");
const QString OnlineDevicesKey = QStringLiteral("onlineDevices");

void countOnline(QmlTreeModelItem *item, qint64 now)
{
    if (!item || !item->tag().isValid())
        return;
    item->setData(OnlineDevicesKey, 0);
    int online = 0;
    const QList<QmlTreeModelItem *> children = item->children();
    for (QmlTreeModelItem *child : children) {
        if (child->hasChildren())
            countOnline(child, now);
        else if (now - child->data(QStringLiteral("tm_event")).toLongLong()
                 < ObjectRow::OnlineWithinSeconds)
            ++online;
    }
    ObjectRow::addToValue(item, OnlineDevicesKey, online, true);
    item->update();
}

}

namespace ObjectRow {

QString rootName()
{
    return QStringLiteral("Все объекты");
}

QString noGroupName()
{
    return QStringLiteral("Без группы");
}

QmlTreeModelItem *newGroupRow(int tag, const QString &name, int idDevGroup, int level)
{
    auto *item = new QmlTreeModelItem(tag, name);
    item->setData(TotalDevicesKey, 0);
    item->setData(OnlineDevicesKey, 0);
    item->setData(QStringLiteral("id_dev_group"), idDevGroup);
    item->setData(QStringLiteral("level"), level);
    return item;
}

QHash<int, QmlTreeRow> shownRows(const QmlTreeModel &model)
{
    QHash<int, QmlTreeRow> rows;
    rows.reserve(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) {
        const QmlTreeModelItem *item = model.item(row);
        const int idDev = item->tag().toInt();
        if (idDev > 0 && !item->hasChildren())
            rows.insert(idDev, item->row());
    }
    return rows;
}

void addToValue(QmlTreeModelItem *item, const QString &key, int value, bool add)
{
    for (; item; item = item->parent(), add = true) {
        const int base = add ? item->data(key).toInt() : 0;
        item->setData(key, base + value);
    }
}

void updateOnlineDevices(QmlTreeModelItem *item)
{
    countOnline(item, QDateTime::currentSecsSinceEpoch());
}

namespace {

// The object row tagged idDev; nullptr for a tag that is no object row.
QmlTreeModelItem *objectRow(QmlTreeModel *model, int idDev)
{
    // Object rows carry positive ids; zero and negative tags are the no-group
    // and group rows, which a state or sensor row from the server must not touch.
    if (idDev <= 0)
        return nullptr;
    QmlTreeModelItem *item = model->itemByTag(idDev);
    return item->tag().isValid() ? item : nullptr;
}

// Writes value under key into the row when it differs from the value there.
void writeChanges(QmlTreeModelItem *item, const QString &key, const QmlTreeValue &value)
{
    if (item->row().value(key) != value)
        item->setValue(key, value);
}

}

bool mergeUpdate(QmlTreeModel *model, int idDev, const QJsonObject &updates)
{
    QmlTreeModelItem *item = objectRow(model, idDev);
    if (!item)
        return false;
    for (auto it = updates.constBegin(); it != updates.constEnd(); ++it)
        writeChanges(item, it.key(), QmlTreeValue::fromJson(it.value()));
    item->update();
    return true;
}

bool mergeUpdate(QmlTreeModel *model, int idDev, const QmlTreeRow &updates)
{
    QmlTreeModelItem *item = objectRow(model, idDev);
    if (!item)
        return false;
    for (int slot = 0; slot < updates.size(); ++slot)
        writeChanges(item, updates.keyAt(slot), updates.at(slot));
    item->update();
    return true;
}

bool RowMerger::merge(QmlTreeModel *model, int idDev, const QJsonObject &updates)
{
    return mergeUpdate(model, idDev, updates);
}

bool RowMerger::merge(QmlTreeModel *model, int idDev, const QmlTreeRow &updates)
{
    return mergeUpdate(model, idDev, updates);
}

void RowMerger::clear()
{
}

}
