#pragma once

#include <QPointer>
#include <QSharedPointer>

#include "shell/shellcomponent.h"

class DevicesList;
class DialogDeviceEditor;
class GalleryManager;
class NewDeviceWizard;
class QWidget;

// The object editor as a component of the main window: opens at most one
// DialogDeviceEditor on request of the objects page ("Свойства объекта"),
// keeps it on the current object of the object list and closes it when the
// account is reset; likewise at most one new-object wizard ("Добавить объект"). The window's wiring hands it the object list, the
// parent of its dialogs and, once there is one, the gallery manager.
class DeviceEditorComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    void setObjectList(QSharedPointer<DevicesList> objectList);
    // The monitoring dock; the main widget when not set.
    void setDialogParent(QWidget *parent);
    void setGalleryManager(QSharedPointer<GalleryManager> galleryManager);

    void reset() override;
    void teardown() override;

    // The open editor and wizard, null when none is open.
    DialogDeviceEditor *editor() const;
    NewDeviceWizard *wizard() const;

public slots:
    // Opens the editor on the current object of the common data; an open
    // editor is only raised. The arguments are those of the objects page's
    // request and are not needed: the editor follows the current object.
    void showEditor(int idDev, bool isUserOwner);
    // "Добавить объект": the new-object wizard for the group; an open one
    // only gets the focus.
    void showWizard(int idDevGroup);
    // A granted login: the editor's "Терминал" page follows the account.
    void onAuthSuccess();

private:
    QWidget *dialogParent() const;

    QSharedPointer<DevicesList> m_objectList;
    QPointer<QWidget> m_dialogParent;
    QSharedPointer<GalleryManager> m_galleryManager;
    QPointer<DialogDeviceEditor> m_editor;
    QPointer<NewDeviceWizard> m_wizard;
};
