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
    // Appends to changes what the table changed against the loaded rows of
    // its field type, in the three shapes the server takes: {id, idField,
    // value} an edited stored value, {idField, value} a new one, {idField}
    // alone a value to delete. Values compare trimmed; a row emptied (or left
    // blank) changes nothing. changes.idDev := loaded.idDev. True when
    // changes holds any row, also rows of an earlier call.
    bool compareInfoRowsChanges(const PBDeviceInfoRows &loaded, PBDeviceInfoRows &changes) const;

    InfoTableView *tableView() const { return m_table; }
    // Emits dataChanged on every edit.
    QStandardItemModel *model() const;

private:
    InfoTableView *m_table = nullptr;
};
