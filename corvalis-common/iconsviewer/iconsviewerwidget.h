#pragma once

#include <QList>
#include <QWidget>

#include <memory>

#include "configs.pb.h"

class DevicesCatalogue;
class IconsViewerTableWidget;
class QListWidget;
class QPushButton;

// The icon picker: the icon groups beside the icon grid of one icon set
// ("devices" or "sensors") read from the local icon catalogue. Single mode
// chooses with one click; multi mode with " Очистить" and "Применить".
class IconsViewerWidget : public QWidget
{
    Q_OBJECT
public:
    IconsViewerWidget(QWidget *parent, bool multi, QString source);
    ~IconsViewerWidget() override;

    // What loadIcons() reads; no icons are shown while there is none.
    void setCatalogue(std::shared_ptr<const DevicesCatalogue> catalogue);
    // Reads the icons of the set from the catalogue.
    void loadIcons();
    // Opens the grid on the icon's group with its cell current.
    void setCurrentIcon(int idIcon);
    void setSelectedIds(QList<int> list);
    // A copy of the loaded icon with this id; an empty icon when none has it.
    PBDevIcon iconById(int id) const;

    IconsViewerTableWidget *table() const { return m_table; }
    QListWidget *groupList() const { return m_list; }
    QPushButton *clearButton() const { return m_btnClear; }
    QPushButton *applyButton() const { return m_btnOk; }

signals:
    void selected(const QList<int> &list);

private:
    bool m_multi = false;
    QString m_source;
    std::shared_ptr<const DevicesCatalogue> m_catalogue;
    PBDevIcons m_icons;
    IconsViewerTableWidget *m_table = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_btnClear = nullptr;
    QPushButton *m_btnOk = nullptr;
};
