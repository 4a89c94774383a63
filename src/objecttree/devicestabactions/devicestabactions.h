#pragma once

#include <QObject>
#include <QScopedPointer>
#include <QVariant>

class CommonData;
class DevicesListNetManager;
class HintLayout;
class QAction;
class QMenu;
class QmlTreeModel;
class QWidget;
class WebSocketClient;
class DevicesTabActionsPrivate;

// The context menus of the object list and the object and group actions
// behind them. The devices tab owns one and hands it its services; the
// actions that change something on the server send one request each and
// expect no answer: the change comes back through the object list's
// subscriptions. The favourite mark lives only in the local cache.
//
// Rows are told apart by their tag: 1 or more an object, 0 "Без группы",
// RootTag "Все объекты", any other negative value minus a group id.
class DevicesTabActions : public QObject
{
    Q_OBJECT
public:
    static constexpr int RootTag = -1234567890;
    static constexpr int GroupInfoField = 28;

    // The services may be null. menuParent: the list's Quick widget, parent
    // of the menus; page: parent of the mark dialogs; dock: parent of the
    // other boxes and dialogs.
    DevicesTabActions(WebSocketClient *client, CommonData *commonData, HintLayout *hints, QWidget *menuParent,
                      QWidget *page, QWidget *dock, QObject *parent = nullptr);
    ~DevicesTabActions() override;

    // The object tree: its current row is the row group actions act on, its
    // items give the names and marks of objects.
    void setTreeModel(QmlTreeModel *tree);
    // The object list's door to the server: marks, deletion and the group
    // commands go through it.
    void setNetManager(DevicesListNetManager *net);

    QMenu *deviceMenu() const;
    QMenu *groupMenu() const;
    QMenu *moveMenu() const;
    QAction *addGroupAction() const;
    QAction *renameGroupAction() const;
    QAction *delGroupAction() const;
    QAction *addObjectAction() const;

    // Shows the entries that apply to a row with this tag and returns the
    // menu to pop up, or null for an invalid tag.
    QMenu *menuForRow(const QVariant &tag);

    // Fills any menu with "Без группы" and the groups of the local cache,
    // nested as the groups are; every entry's data is a group id.
    static void fillGroupsMenu(QMenu *menu);
    // Reads the move menu's groups again when the list was reloaded since.
    void refreshMoveMenu() const;

    // Demonstration logins may look but not change marks, engines or run
    // commands: false, after an information box over parent, while the
    // demonstration flag is set.
    static bool passDemoGate(const CommonData *commonData, QWidget *parent);

signals:
    // Entries that open the tab's windows for the current object.
    void showDeviceEditorRequested(int idDev);
    void showObjectInfoRequested(int idDev);
    void showDashboardRequested();
    void showDeviceCmdWidgetRequested();
    // "Добавить объект": the new-object wizard for the current group.
    void addObjectRequested(int idDevGroup);

public slots:
    // Pops the menu of the tree's current row up at the mouse cursor.
    void onDevicesContextMenuRequested();
    void moveToGroup(QAction *act);
    void changeRepairState();
    void changeDowntimeState();
    void changeHideOnMapState();
    void lockEngine();
    void unlockEngine();
    void deleteDevice();
    void addGroup();
    void renameDeviceGroup();
    void delGroup();
    // Rebuilds the move submenu after a reload; a flat tree disables it and
    // the group menu.
    void loadMenuGroupList(bool showGroups);
    void onChangeFavorite(int idDev, int f_favorite);
    void onListKeyPressed(int key);

private:
    QScopedPointer<DevicesTabActionsPrivate> d;
};
