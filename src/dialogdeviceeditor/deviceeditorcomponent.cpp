/*
 * Opens the object editor and the new-object wizard, one of each at a time: a second request
 * brings the open window forward. The list, gallery and parent are read when a window opens, so
 * setting them later does not change an open one. reset closes the windows by reject, while
 * teardown deletes them and then lets go of the shared list and gallery.
 */
#include "dialogdeviceeditor/deviceeditorcomponent.h"

#include <QDebug>

#include "deviceslist/deviceslist.h"
#include "dialogdeviceeditor/dialogdeviceeditor.h"
#include "gallery/gallerymanager.h"
#include "general/commondata.h"
#include "newdevicewizard/newdevicewizard.h"
#include "qmltreemodel/qmltreemodel.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"

void DeviceEditorComponent::setObjectList(QSharedPointer<DevicesList> objectList)
{
    m_objectList = objectList;
}

void DeviceEditorComponent::setDialogParent(QWidget *parent)
{
    m_dialogParent = parent;
}

void DeviceEditorComponent::setGalleryManager(QSharedPointer<GalleryManager> galleryManager)
{
    m_galleryManager = galleryManager;
}

DialogDeviceEditor *DeviceEditorComponent::editor() const
{
    return m_editor;
}

// Null when there is neither a set parent nor a host; the windows then open without a parent.
QWidget *DeviceEditorComponent::dialogParent() const
{
    if (m_dialogParent)
        return m_dialogParent;
    return services().host ? services().host->mainWidget() : nullptr;
}

void DeviceEditorComponent::showEditor(int idDev, bool isUserOwner)
{
    // The arguments play no part: the gallery is linked to the current object of commonData.
    Q_UNUSED(idDev)
    Q_UNUSED(isUserOwner)
    const ShellServices &s = services();
    if (!s.commonData || s.commonData->demoMode)
        return;
    if (m_editor) {
        m_editor->raise();
        m_editor->activateWindow();
        return;
    }
    auto *editor = new DialogDeviceEditor(m_galleryManager, s.client, s.account, s.commonData, dialogParent());
    editor->setConnectionName(s.database);
    editor->init();
    editor->show();
    if (m_galleryManager)
        m_galleryManager->setIdLink(s.commonData->idDev);
    // With the editor as receiver, Qt drops both connections when it is destroyed, even if the
    // list lives on.
    if (m_objectList) {
        connect(m_objectList->model(), &QmlTreeModel::currentItemChangedQML, editor,
                qOverload<>(&DialogDeviceEditor::onIdDevChanged));
        connect(m_objectList.data(), &DevicesList::changedDevices, editor, &DialogDeviceEditor::onChangedDevices);
    }
    m_editor = editor;
}

NewDeviceWizard *DeviceEditorComponent::wizard() const
{
    return m_wizard;
}

void DeviceEditorComponent::showWizard(int idDevGroup)
{
    if (m_wizard) {
        m_wizard->setFocus(Qt::OtherFocusReason);
        m_wizard->raise();
        return;
    }
    auto *wizard = new NewDeviceWizard(services().client, dialogParent());
    // However the wizard ends, by reject in reset too, it is freed once control is back in the
    // event loop.
    connect(wizard, &QWizard::finished, wizard, &QObject::deleteLater);
    wizard->init(idDevGroup);
    wizard->show();
    m_wizard = wizard;
}

void DeviceEditorComponent::onAuthSuccess()
{
    if (m_editor)
        m_editor->onAuthSuccess();
}

void DeviceEditorComponent::reset()
{
    // The editor reads the account's cache, which closes after the reset.
    if (m_editor)
        m_editor->reject();
    if (m_wizard)
        m_wizard->reject();
    ShellComponent::reset();
}

void DeviceEditorComponent::teardown()
{
    // The editor was built with the gallery manager, so it goes before the reference to it.
    delete m_editor;
    delete m_wizard;
    m_objectList.reset();
    m_galleryManager.reset();
}
