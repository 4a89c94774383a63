/*
 * Edits field and value pairs in a three-column table whose state lives in a QStandardItemModel. A
 * click opens a cell; the key delegate writes a field's name and id together, and the model's
 * itemChanged signal then leads to onItemChanged, which unlocks the value, moves on to it, adds
 * the next input row and rebuilds infoMap. Code that builds or restyles rows switches that signal
 * off first, so that the handler answers to edits and not to the table's own work. Read-only mode
 * has two columns and no input row; edit mode adds the column of crosses.
 */
#include "dialogdeviceeditor/infotableview.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>
#include "general/theme.h"

namespace {

const QColor KeyColor(Theme::BrandColorA);
const QColor HintColor(QStringLiteral("#E8702A"));
const QString DeleteTip = QStringLiteral("Удалить запись");
// After a field is chosen, the value cell opens for editing this much later.
constexpr int ValueEditDelayMs = 50;

}

InfoTableKeyDelegate::InfoTableKeyDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void InfoTableKeyDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    if (InfoTableView::isKeyed(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->setPen(HintColor);
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter,
                      m_searchMode ? QStringLiteral(" Поиск значения..") : QStringLiteral(" Добавить.."));
    painter->restore();
}

QWidget *InfoTableKeyDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &) const
{
    return new QComboBox(parent);
}

void InfoTableKeyDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!combo)
        return;
    combo->clear();
    // Includes the edited row's own field, which is therefore offered separately below. With
    // fields 1, 2, 3 and rows for 1 and 2, editing row 1 offers 1 and 3.
    QSet<int> used;
    const QAbstractItemModel *model = index.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const int id = model->index(row, InfoTableView::KeyColumn).data(InfoTableView::FieldIdRole).toInt();
        if (id != 0)
            used.insert(id);
    }
    if (InfoTableView::isKeyed(index))
        combo->addItem(index.data().toString(), index.data(InfoTableView::FieldIdRole));
    for (const auto &field : m_fields) {
        if (!used.contains(field.first))
            combo->addItem(field.second, field.first);
    }
    // Nothing is preselected. Leaving the combo without a choice makes setModelData store an empty
    // name and no id, which onItemChanged treats as a row given up.
    combo->setCurrentIndex(-1);
    // Deferred to the event loop because the view shows the editor only after this call returns.
    // With the combo as context, the call is dropped if the editor is gone by then.
    QTimer::singleShot(0, combo, &QComboBox::showPopup);
}

void InfoTableKeyDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                        const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!combo)
        return;
    // Name and id go in with one call, so the change handler does not meet a new name beside an
    // old id.
    model->setItemData(index, {{Qt::DisplayRole, combo->currentText()},
                               {InfoTableView::FieldIdRole, combo->currentData()}});
}

InfoTableValueDelegate::InfoTableValueDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QWidget *InfoTableValueDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (m_searchMode && line) {
        // createEditor is const, while emitting commitData needs a non-const delegate. Each
        // keystroke then goes through setModelData into the model, and infoMap follows it.
        auto *self = const_cast<InfoTableValueDelegate *>(this);
        connect(line, &QLineEdit::textEdited, self, [self, line] { emit self->commitData(line); });
    }
    return editor;
}

InfoTableView::InfoTableView(QWidget *parent)
    : QTableView(parent)
    , m_model(new QStandardItemModel(0, 3, this))
    , m_keyDelegate(new InfoTableKeyDelegate(this))
    , m_valueDelegate(new InfoTableValueDelegate(this))
    , m_buttonDelegate(new MyTableButtonDelegate(this))
{
    m_buttonDelegate->pixmap = QPixmap(QStringLiteral(":/img/window-close-12.png"));
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The model must be set before the resize mode and the column widths: a header has no sections
    // to configure until it has a model with columns.
    setModel(m_model);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setColumnWidth(KeyColumn, 140);
    horizontalHeader()->setSectionResizeMode(ValueColumn, QHeaderView::Stretch);
    setColumnWidth(DeleteColumn, 26);
    verticalHeader()->setDefaultSectionSize(20);
    setItemDelegateForColumn(DeleteColumn, m_buttonDelegate);
    setItemDelegateForColumn(KeyColumn, m_keyDelegate);
    setItemDelegateForColumn(ValueColumn, m_valueDelegate);
    setReadOnly(true);
}

// A missing id reads as 0, so 0 cannot serve as the id of a real field; addRow refuses it for the
// same reason.
bool InfoTableView::isKeyed(const QModelIndex &keyIndex)
{
    return keyIndex.data(FieldIdRole).toInt() != 0;
}

// The name is fixed here from the current choices, and a later setFields does not rename the row.
// Rows go to the end, so filling the table before switching to edit mode keeps the input row last.
void InfoTableView::addRow(const int &idField, const QString &value)
{
    if (idField == 0)
        return;
    QString name;
    for (const auto &field : qAsConst(m_fields)) {
        if (field.first == idField) {
            name = field.second;
            break;
        }
    }
    auto *key = new QStandardItem(name);
    key->setForeground(KeyColor);
    key->setData(idField, FieldIdRole);
    auto *valueItem = new QStandardItem(value);
    QList<QStandardItem *> row{key, valueItem};
    if (m_readOnly) {
        key->setEditable(false);
        valueItem->setEditable(false);
    } else {
        row << deleteItem(true);
    }
    // With the handler off, infoMap is not rebuilt for rows added by code; it keeps its former
    // content until the next handled change.
    connectItemChanged(false);
    m_model->appendRow(row);
    connectItemChanged(true);
}

// Stops once there are as many rows as fields: with three fields, two rows still get an input row,
// three do not. It does not check for an existing input row, so call it when there is none.
void InfoTableView::appendEmptyRow()
{
    if (m_readOnly || m_model->rowCount() >= m_fields.size())
        return;
    connectItemChanged(false);
    m_model->appendRow(emptyRow());
    connectItemChanged(true);
}

void InfoTableView::setFields(const InfoFieldChoices &fields)
{
    m_fields = fields;
    m_keyDelegate->setFields(fields);
}

void InfoTableView::setSearchMode(bool searchMode)
{
    m_searchMode = searchMode;
    m_keyDelegate->setSearchMode(searchMode);
    m_valueDelegate->setSearchMode(searchMode);
}

// Replaces the map and notifies even if it is equal to the old one. The table's rows are not
// touched.
void InfoTableView::setInfoMap(const QVariantMap &infoMap)
{
    m_infoMap = infoMap;
    emit infoMapChanged();
}

void InfoTableView::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    connectItemChanged(false);
    // Dropping to two columns destroys the crosses. Going back to three creates a column without
    // items and with the default width, hence the new crosses in the loop and the width set again.
    m_model->setColumnCount(readOnly ? 2 : 3);
    if (!readOnly) {
        setItemDelegateForColumn(DeleteColumn, m_buttonDelegate);
        setColumnWidth(DeleteColumn, 26);
    }
    setColumnWidth(KeyColumn, 140);
    horizontalHeader()->setSectionResizeMode(ValueColumn, QHeaderView::Stretch);
    // The input row is told by its missing field id, never by an empty name:
    // a stored value whose field is unknown here keeps its row.
    int inputRow = -1;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem *key = m_model->item(row, KeyColumn);
        QStandardItem *value = m_model->item(row, ValueColumn);
        const bool keyed = key && isKeyed(key->index());
        if (!keyed && inputRow < 0)
            inputRow = row;
        if (key)
            key->setEditable(!readOnly);
        if (value)
            value->setEditable(!readOnly && keyed);
        if (!readOnly)
            m_model->setItem(row, DeleteColumn, deleteItem(keyed));
    }
    // Removed after the loop, so the row numbers stay valid while it runs.
    if (readOnly && inputRow >= 0)
        m_model->removeRow(inputRow);
    // Has to come before appendEmptyRow, which switches the signal off and on by itself.
    connectItemChanged(true);
    if (!readOnly && inputRow < 0)
        appendEmptyRow();
    setSelectionBehavior(readOnly ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void InfoTableView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (m_readOnly || event->button() != Qt::LeftButton || !index.isValid()) {
        QTableView::mousePressEvent(event);
        return;
    }
    if (index.column() == DeleteColumn) {
        const QModelIndex key = m_model->index(index.row(), KeyColumn);
        if (isKeyed(key)) {
            if (m_searchMode) {
                m_model->removeRow(index.row());
                restoreInputRow();
                // No cell of the rows that move up stays selected or current.
                clearSelection();
                setCurrentIndex(QModelIndex());
                return;
            } else {
                auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Удаление"),
                                            QStringLiteral("Удалить запись?"),
                                            QMessageBox::Yes | QMessageBox::No, this);
                box->setAttribute(Qt::WA_DeleteOnClose);
                // The box does not block, so rows may move or vanish while it is open. The
                // persistent index follows its row and turns invalid if that row is removed.
                const QPersistentModelIndex target(key);
                connect(box, &QMessageBox::finished, this, [this, box, target](int) {
                    if (box->clickedButton() == box->button(QMessageBox::Yes) && target.isValid()) {
                        m_model->removeRow(target.row());
                        clearSelection();
                        setCurrentIndex(QModelIndex());
                    }
                    // Runs whatever the answer was, so the table has an input row after the
                    // question in either case.
                    restoreInputRow();
                });
                box->open();
            }
        }
    } else if ((index.flags() & Qt::ItemIsEditable) && !m_editingSuppressed) {
        setCurrentIndex(index);
        edit(index);
    }
    QTableView::mousePressEvent(event);
}

void InfoTableView::restoreInputRow()
{
    // Also when every field is in use: the row then offers nothing.
    const int last = m_model->rowCount() - 1;
    // On an empty table last is -1, so the key test is skipped and a row is added.
    if (m_readOnly || (last >= 0 && !isKeyed(m_model->index(last, KeyColumn))))
        return;
    connectItemChanged(false);
    m_model->appendRow(emptyRow());
    connectItemChanged(true);
}

// Only a change in the key column alters the table's structure. The calls below that change the
// value's flags or the cross's data raise itemChanged again, but for other columns, so those
// nested calls just rebuild the map and the recursion ends.
void InfoTableView::onItemChanged(QStandardItem *item)
{
    if (!m_readOnly && item->column() == KeyColumn) {
        const int row = item->row();
        QStandardItem *value = m_model->item(row, ValueColumn);
        if (isKeyed(item->index())) {
            if (value)
                value->setFlags(item->flags() | Qt::ItemIsEditable);
            m_editingSuppressed = true;
            // The row may be removed before the timer fires; a persistent index notices that.
            const QPersistentModelIndex valueIndex = value ? value->index() : QModelIndex();
            QTimer::singleShot(ValueEditDelayMs, this, [this, valueIndex] {
                // Cleared before the validity test; otherwise a row removed during the wait would
                // leave clicks on cells blocked.
                m_editingSuppressed = false;
                if (!valueIndex.isValid())
                    return;
                setCurrentIndex(valueIndex);
                edit(valueIndex);
            });
            if (QStandardItem *cross = m_model->item(row, DeleteColumn))
                cross->setData(true, FieldIdRole);
            // The row that was the input row now has a field, so a fresh one is needed. Choosing
            // another field in a row further up adds nothing.
            if (row == m_model->rowCount() - 1)
                appendEmptyRow();
        } else {
            if (value)
                value->setFlags(item->flags() & ~Qt::ItemIsEditable);
            // The last row stays and serves as the input row. Any other row is removed together
            // with item, so the code below reads from the model alone.
            if (row != m_model->rowCount() - 1)
                m_model->removeRow(row);
        }
    }
    // Rows "A" = "1" and "B" = "" give {A: 1}. If two rows show the same name, the later one wins.
    QVariantMap map;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString key = m_model->index(row, KeyColumn).data().toString();
        const QString value = m_model->index(row, ValueColumn).data().toString();
        if (!key.isEmpty() && !value.isEmpty())
            map.insert(key, value);
    }
    setInfoMap(map);
}

// Without item flags the cross can't be selected or edited, yet mousePressEvent still finds it by
// position. In this column the FieldIdRole holds a bool, not a field id. The caller must put the
// item into the model, which then owns it.
QStandardItem *InfoTableView::deleteItem(bool keyed) const
{
    auto *cross = new QStandardItem;
    cross->setFlags(Qt::NoItemFlags);
    if (keyed) {
        cross->setToolTip(DeleteTip);
        cross->setData(true, FieldIdRole);
    }
    return cross;
}

// Has three cells, so appending it in read-only mode would bring the third column back; both
// callers test m_readOnly first. The value stays locked until a field is chosen.
QList<QStandardItem *> InfoTableView::emptyRow() const
{
    auto *key = new QStandardItem;
    key->setForeground(KeyColor);
    auto *value = new QStandardItem;
    value->setEditable(false);
    auto *cross = new QStandardItem;
    cross->setFlags(Qt::NoItemFlags);
    return {key, value, cross};
}

// The unique connection keeps repeated calls with true from making the handler run twice per
// change. Calls do not nest: a single true switches the signal on, however many times it was
// switched off.
void InfoTableView::connectItemChanged(bool connected)
{
    if (connected)
        connect(m_model, &QStandardItemModel::itemChanged, this, &InfoTableView::onItemChanged,
                Qt::UniqueConnection);
    else
        disconnect(m_model, &QStandardItemModel::itemChanged, this, &InfoTableView::onItemChanged);
}
