#pragma once

#include <QWidget>

class InfoTableView;
class PBDeviceInfoRow;
class PBDeviceInfoRows;
class PBInfoFields;
class QStandardItemModel;

// The editor of an object's information rows (field and value pairs). It
// starts read-only; in search mode it collects field/value conditions.
class InfoFieldsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit InfoFieldsWidget(QWidget *parent = nullptr);

    void setSearchMode(bool searchMode);
    void setFields(const PBInfoFields &fields);
    void setReadOnly(bool readOnly);
    void clear();
    void addInfoRow(const PBDeviceInfoRow &row);
    void appendEmptyRow();
    // {idField, trimmed value} of every row with a field and a non-empty value.
    PBDeviceInfoRows infoRows() const;

    InfoTableView *tableView() const { return m_table; }
    // Emits dataChanged on every edit.
    QStandardItemModel *model() const;

private:
    InfoTableView *m_table = nullptr;
};
