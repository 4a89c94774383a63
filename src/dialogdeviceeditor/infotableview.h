#pragma once

#include <QList>
#include <QPair>
#include <QStyledItemDelegate>
#include <QTableView>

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

// The table of information rows: column 0 the field (its id in the user
// role), 1 the value, 2 the delete cross in edit mode. In edit mode the last
// row is an input row while some field has no row yet.
class InfoTableView : public QTableView
{
    Q_OBJECT
public:
    static constexpr int FieldIdRole = Qt::UserRole;

    explicit InfoTableView(QWidget *parent = nullptr);

    QStandardItemModel *infoModel() const { return m_model; }

    void addRow(const int &idField, const QString &value);
    void appendEmptyRow();
    void setFields(const InfoFieldChoices &fields);
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    void setSearchMode(bool searchMode);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private slots:
    void onItemChanged(QStandardItem *item);

private:
    QStandardItem *deleteItem(bool keyed) const;
    QList<QStandardItem *> emptyRow() const;
    void connectItemChanged(bool connected);

    QStandardItemModel *m_model = nullptr;
    InfoTableKeyDelegate *m_keyDelegate = nullptr;
    InfoFieldChoices m_fields;
    bool m_readOnly = true;
    bool m_searchMode = false;
    bool m_editingSuppressed = false;
};
