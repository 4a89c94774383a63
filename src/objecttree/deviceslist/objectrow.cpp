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

QHash<int, QJsonObject> shownRows(const QmlTreeModel &model)
{
    QHash<int, QJsonObject> rows;
    rows.reserve(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) {
        const QmlTreeModelItem *item = model.item(row);
        const int idDev = item->tag().toInt();
        if (idDev > 0 && !item->hasChildren())
            rows.insert(idDev, item->jsonObject());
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

// The values of updates that differ from the row's; counts the texts among
// the values they replace.
QJsonObject changedValues(const QJsonObject &row, const QJsonObject &updates, int *replacedTexts)
{
    QJsonObject changed;
    for (auto it = updates.constBegin(); it != updates.constEnd(); ++it) {
        const QJsonValue current = row.value(it.key());
        if (current == it.value())
            continue;
        if (current.isString())
            ++*replacedTexts;
        changed.insert(it.key(), it.value());
    }
    return changed;
}

// row with the values of changes, written anew key by key in the order both
// keep their keys, so that every key is appended.
QJsonObject rewritten(const QJsonObject &row, const QJsonObject &changes)
{
    QJsonObject merged;
    auto kept = row.constBegin();
    auto changed = changes.constBegin();
    while (kept != row.constEnd() || changed != changes.constEnd()) {
        if (changed == changes.constEnd() || (kept != row.constEnd() && kept.key() < changed.key())) {
            merged.insert(kept.key(), kept.value());
            ++kept;
            continue;
        }
        if (kept != row.constEnd() && kept.key() == changed.key())
            ++kept;
        merged.insert(changed.key(), changed.value());
        ++changed;
    }
    return merged;
}

}

bool mergeUpdate(QmlTreeModel *model, int idDev, const QJsonObject &updates)
{
    QmlTreeModelItem *item = objectRow(model, idDev);
    if (!item)
        return false;
    int replacedTexts = 0;
    const QJsonObject changes = changedValues(item->jsonObject(), updates, &replacedTexts);
    if (replacedTexts > 0)
        item->setJsonObject(rewritten(item->jsonObject(), changes));
    else if (!changes.isEmpty())
        item->setJsonObject(changes, true);
    item->update();
    return true;
}

bool RowMerger::merge(QmlTreeModel *model, int idDev, const QJsonObject &updates)
{
    QmlTreeModelItem *item = objectRow(model, idDev);
    if (!item)
        return false;
    int replacedTexts = 0;
    const QJsonObject changes = changedValues(item->jsonObject(), updates, &replacedTexts);
    if (!changes.isEmpty()) {
        int &replaced = m_replacedTexts[idDev];
        replaced += replacedTexts;
        if (replaced >= RewriteAfterTexts) {
            item->setJsonObject(rewritten(item->jsonObject(), changes));
            replaced = 0;
        } else {
            item->setJsonObject(changes, true);
        }
    }
    item->update();
    return true;
}

void RowMerger::clear()
{
    m_replacedTexts.clear();
}

}
