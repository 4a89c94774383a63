/*
 * Shows groups and their objects as a tree built from the catalogue, and turns picked rows into
 * ids and back. reload() builds the nodes directly under the model's root and then resets the
 * model once, so views never see a half-built tree. The sign of an id tells the rows apart:
 * positive for an object, zero or negative for a group. A press goes through the model's setData,
 * which spreads the check state to descendants and ancestors, and selectedIds later reads the
 * outcome from the nodes.
 */
#include "simpledeviceslistwidget/simpledeviceslistwidget.h"

#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QItemSelectionModel>
#include <QStandardPaths>
#include <QStyledItemDelegate>

#include "general/devicescatalogue.h"
#include "qmltreemodel/standardtreemodel.h"

namespace {

const QString kindDevice = QStringLiteral("dev");
const QString kindGroup = QStringLiteral("group");

// Checks change only through onPressed (or the keyboard); the default
// delegate would toggle a clicked check box a second time on release.
class PressToggleDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return false;
        // Key events still reach the base class, which toggles the box through the model's
        // setData, so the state spreads just as it does for a press.
        default:
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        }
    }
};

}

SimpleDevicesListWidget::SimpleDevicesListWidget(QWidget *parent)
    : QTreeView(parent)
    , m_model(new StandardTreeModel(this))
{
    setModel(m_model);
    setItemDelegate(new PressToggleDelegate(this));
    connect(this, &QTreeView::pressed, this, &SimpleDevicesListWidget::onPressed);
}

SimpleDevicesListWidget::~SimpleDevicesListWidget()
{
    qDebug() << "[SimpleDevicesListWidget] destroyed";
}

void SimpleDevicesListWidget::setCatalogue(std::shared_ptr<const DevicesCatalogue> catalogue)
{
    m_catalogue = std::move(catalogue);
}

void SimpleDevicesListWidget::setCheckable(bool checkable)
{
    m_checkable = checkable;
}

void SimpleDevicesListWidget::reload()
{
    m_model->clear();
    if (!m_catalogue)
        return;

    // This must follow clear(), which leaves a root without columns. Besides the title it gives
    // the root its one column, and without that no top-level row could be indexed.
    m_model->setHeaderData(0, Qt::Horizontal, QStringLiteral("Все объекты"));

    QFont groupFont = font();
    groupFont.setWeight(75);
    const QBrush groupColor(QColor(12, 69, 125));
    const auto makeRow = [this](const QString &text, int id, const QString &kind) {
        auto *item = new StandardTreeItem({text});
        item->setData(0, id, IdRole);
        item->setData(0, kind, KindRole);
        if (m_checkable) {
            // The flag goes first, because the node drops a check state while it is not checkable.
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setData(0, int(Qt::Unchecked), Qt::CheckStateRole);
        }
        return item;
    };
    const auto makeGroupRow = [&](const QString &text, int id) {
        StandardTreeItem *item = makeRow(text, id, kindGroup);
        item->setData(0, groupFont, Qt::FontRole);
        item->setData(0, groupColor, Qt::ForegroundRole);
        return item;
    };

    StandardTreeItem *root = m_model->root();
    StandardTreeItem *noGroup = makeGroupRow(QStringLiteral("Без группы"), 0);
    root->insertChild(noGroup);
    QList<StandardTreeItem *> groupRows{noGroup};
    QHash<int, StandardTreeItem *> groupById;

    // The last group row made at each depth: a deeper group hangs under the
    // nearest preceding one of one depth less.
    QList<StandardTreeItem *> lastAtLevel;
    for (const DevicesCatalogue::Group &group : m_catalogue->groupTree()) {
        const int level = group.level;
        // For levels 0, 1, 2, 1 the second level-1 group finds the level-0 row at position 0 and
        // hangs there. A group whose level has no parent row, such as level 2 right after level 0,
        // is skipped, and its objects end up under "Без группы".
        StandardTreeItem *parentRow = level <= 0 ? root : lastAtLevel.value(level - 1, nullptr);
        if (!parentRow)
            continue;
        StandardTreeItem *row = makeGroupRow(group.name, -group.id);
        parentRow->insertChild(row);
        // Cutting the list to this depth forgets deeper rows of the previous branch, so a later
        // group cannot hang under one of them. The list then holds exactly one row for each depth
        // down to this one.
        lastAtLevel = lastAtLevel.mid(0, qMax(level, 0));
        lastAtLevel.append(row);
        groupRows.append(row);
        // When a group id occurs more than once, the first row receives the objects.
        if (!groupById.contains(group.id))
            groupById.insert(group.id, row);
    }

    const QString iconFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/images/devices/");
    StandardTreeItem *parentRow = noGroup;
    int currentGroup = 0;
    for (const DevicesCatalogue::Object &object : m_catalogue->objectsByGroup()) {
        // The lookup runs only when the group changes, so objects sorted by group cost one lookup
        // per group. An id with no row falls back to "Без группы".
        if (object.idDevGroup != currentGroup) {
            currentGroup = object.idDevGroup;
            parentRow = groupById.value(currentGroup, noGroup);
        }
        StandardTreeItem *row =
            makeRow(QStringLiteral("[%1] %2").arg(object.idDev).arg(object.name), object.idDev, kindDevice);
        const QString iconPath = iconFolder + QString::number(object.idIcon) + QStringLiteral(".png");
        if (QFile::exists(iconPath))
            row->setIcon(QIcon(iconPath));
        parentRow->insertChild(row);
    }

    // From the last group back, so that a group holding only empty
    // subgroups is empty by the time it is looked at.
    for (int i = groupRows.size() - 1; i >= 0; --i) {
        // Parents were appended before their subgroups, so going backwards meets the subgroups
        // first. "Без группы" is removed as well when empty. removeChild deletes the node, so
        // groupById may hold dead pointers from here on.
        StandardTreeItem *row = groupRows.at(i);
        if (row->childCount() == 0)
            row->parent()->removeChild(row);
    }

    // The rows were inserted without signals, so views learn of them only through this reset.
    m_model->refresh();
}

QList<int> SimpleDevicesListWidget::selectedIds(bool devicesOnly) const
{
    QList<int> ids;
    if (!m_checkable) {
        const QModelIndex current = currentIndex();
        if (current.isValid())
            ids.append(current.data(IdRole).toInt());
        return ids;
    }
    const QModelIndexList checked =
        m_model->findItems(nullptr, 0, int(Qt::Checked), Qt::CheckStateRole, -1);
    // The last group taken into the result. Rows come in tree order, so its direct children follow
    // it and are skipped: group 7 checked with objects 12 and 15 gives -7 alone, while devicesOnly
    // gives 12 and 15.
    const StandardTreeItem *marker = nullptr;
    for (const QModelIndex &index : checked) {
        const StandardTreeItem *item = m_model->itemFromIndex(index);
        if (marker && item->parent() == marker)
            continue;
        const int id = item->data(0, IdRole).toInt();
        if (devicesOnly) {
            // With no marker set, objects under a checked group are not skipped, and the sign test
            // below leaves out the groups themselves.
            marker = nullptr;
            if (id > 0)
                ids.append(id);
        } else {
            ids.append(id);
            marker = id <= 0 ? item : nullptr;
        }
    }
    return ids;
}

void SimpleDevicesListWidget::setSelectedIds(QList<int> ids)
{
    if (ids.isEmpty())
        return;
    const QModelIndexList devices = m_model->findItems(nullptr, 0, kindDevice, KindRole, -1);
    if (!m_checkable) {
        for (const QModelIndex &index : devices) {
            if (index.data(IdRole).toInt() == ids.first()) {
                // Only the first id counts in this mode; selectedIds reads it back through
                // currentIndex().
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::Current);
                return;
            }
        }
        return;
    }
    for (const QModelIndex &index : devices) {
        if (ids.isEmpty())
            return;
        // Each id used is taken out of the list, so the group pass sees only those no object
        // claimed. For 12 and -7, the object 12 is checked here and the group below. Changing
        // states moves no rows, which keeps the collected indexes valid.
        if (ids.removeOne(index.data(IdRole).toInt()))
            m_model->setData(index, int(Qt::Checked), Qt::CheckStateRole);
    }
    const QModelIndexList groups = m_model->findItems(nullptr, 0, kindGroup, KindRole, -1);
    for (const QModelIndex &index : groups) {
        if (ids.isEmpty())
            return;
        // Checking a group also checks everything under it, because setData passes the state down.
        const int id = index.data(IdRole).toInt();
        if (id <= 0 && ids.removeOne(id))
            m_model->setData(index, int(Qt::Checked), Qt::CheckStateRole);
    }
}

void SimpleDevicesListWidget::onPressed(const QModelIndex &index)
{
    if (!index.isValid() || !(m_model->flags(index) & Qt::ItemIsUserCheckable))
        return;
    // A partly checked group counts as not checked, so a press on it checks the whole group and
    // the next press clears it.
    const int state = index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    m_model->setData(index, state, Qt::CheckStateRole);
}
