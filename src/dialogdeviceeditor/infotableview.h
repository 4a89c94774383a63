#pragma once

#include <QList>
#include <QPair>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVariantMap>

#include "widgets/mytablebuttondelegate.h"

class QStandardItem;
class QStandardItemModel;

using InfoFieldChoices = QList<QPair<int, QString>>;

// The key column's editor: a combo box of the fields not used by another row.
// The input row (no field yet) shows only a hint text.
class InfoTableKeyDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit InfoTableKeyDelegate(QObject *parent = nullptr);

    void setFields(const InfoFieldChoices &fields) { m_fields = fields; }
    void setSearchMode(bool searchMode) { m_searchMode = searchMode; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

private:
    InfoFieldChoices m_fields;
    bool m_searchMode = false;
};

// The value column's editor. In search mode what is typed counts at once,
// without leaving the cell (the search runs while the operator types).
class InfoTableValueDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit InfoTableValueDelegate(QObject *parent = nullptr);

    void setSearchMode(bool searchMode) { m_searchMode = searchMode; }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

private:
    bool m_searchMode = false;
};

// The table of information rows: column 0 the field (its id in the user
// role), 1 the value, 2 the delete cross in edit mode. In edit mode the last
// row is an input row while some field has no row yet.
//
// A row is keyed when its key cell carries a field id. The input row is the
// one row without a field id; a keyed row keeps its place even when its
// field is missing from the choices (its name then shows empty).
class InfoTableView : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap infoMap READ infoMap WRITE setInfoMap NOTIFY infoMapChanged)
public:
    static constexpr int FieldIdRole = Qt::UserRole;
    enum Column { KeyColumn = 0, ValueColumn = 1, DeleteColumn = 2 };

    explicit InfoTableView(QWidget *parent = nullptr);

    QStandardItemModel *infoModel() const { return m_model; }

    void addRow(const int &idField, const QString &value);
    void appendEmptyRow();
    void setFields(const InfoFieldChoices &fields);
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    void setSearchMode(bool searchMode);
    bool isSearchMode() const { return m_searchMode; }

    // Field name -> value of every row whose name and value are both set.
    QVariantMap infoMap() const { return m_infoMap; }
    void setInfoMap(const QVariantMap &infoMap);

    static bool isKeyed(const QModelIndex &keyIndex);

signals:
    void infoMapChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private slots:
    void onItemChanged(QStandardItem *item);

private:
    QStandardItem *deleteItem(bool keyed) const;
    QList<QStandardItem *> emptyRow() const;
    void connectItemChanged(bool connected);
    // After a cross: an input row when the table is empty or its last row is keyed.
    void restoreInputRow();

    QStandardItemModel *m_model = nullptr;
    InfoTableKeyDelegate *m_keyDelegate = nullptr;
    InfoTableValueDelegate *m_valueDelegate = nullptr;
    MyTableButtonDelegate *m_buttonDelegate = nullptr;
    InfoFieldChoices m_fields;
    QVariantMap m_infoMap;
    bool m_readOnly = true;
    bool m_searchMode = false;
    bool m_editingSuppressed = false;
};
