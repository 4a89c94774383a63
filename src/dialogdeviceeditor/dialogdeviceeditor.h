#pragma once

#include <QDialog>
#include <QJsonArray>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QString>

class CommonData;
class DialogDeviceEditorPrivate;
class GalleryManager;
class GalleryWidget;
class IconsViewerButton;
class InfoFieldsWidget;
class PBDevice;
class PBDeviceInfoRows;
class QAction;
class QMenu;
class WebSocketClient;
struct UserAccount;

// The object properties dialog: shows one object of the account (name,
// group, icon; for administrators its terminal type, identifier and SIM
// numbers; its information fields, description and gallery) and, in edit
// mode, saves changes through the server: the object record (PTSetDevice),
// then the changed information rows (PTSetDeviceInfoRows). It never writes
// the cache; the saved values come back through the object list, and the
// dialog reloads its object when the list announces a change of it or when
// another object becomes current.
//
// Calling order: the setters, init once, then show. The dialog is a floating
// tool window that deletes itself when closed; any change of login closes
// it. GUI thread only; the stores it reads run on the named connection.
class DialogDeviceEditor : public QDialog
{
    Q_OBJECT

public:
    // galleryManager may be null: the gallery tab then stays empty. The
    // services are not owned and must outlive the dialog; it closes on every
    // change of the client's login state.
    DialogDeviceEditor(QSharedPointer<GalleryManager> galleryManager, WebSocketClient *client, UserAccount *account,
                       CommonData *commonData, QWidget *parent = nullptr);
    ~DialogDeviceEditor() override;

    // The account cache connection; SharedNames::MainDatabase unless set.
    void setConnectionName(const QString &connectionName);
    void init();

    // The parts of the dialog, for the devices tab and tests.
    QWidget *terminalPage() const;
    InfoFieldsWidget *textFieldsEditor() const;
    InfoFieldsWidget *paramsEditor() const;
    IconsViewerButton *iconButton() const;
    GalleryWidget *gallery() const;
    QMenu *groupsMenu() const;
    const PBDevice &loadedDevice() const;
    bool isEditMode() const;
    bool isSaving() const;

signals:
    // Once at the end of every save, successful or not.
    void saveComplited();

public slots:
    void onIdDevChanged();
    // Shows the current object of the common data; with checkChanges, edits
    // of the shown object are first offered for saving.
    void onIdDevChanged(bool checkChanges);
    void addNewDevice(int idGroup);
    void addNewDevice();
    // Reloads the form when the records name the shown object (asking about
    // unsaved edits first).
    void onChangedDevices(QJsonArray changedIdDevs);
    // The "Терминал" page follows the account's administrator flag.
    void onAuthSuccess();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void onMenuDevGroupsClicked(QAction *act);
    void onChBoxAdminModeToggled(bool toggled);
    void onBtnSaveDeviceClicked();

private:
    bool compareDeviceChanges(const PBDevice &loaded, PBDevice &edited) const;
    void saveDevice();
    void saveInfoRows(const int idDev);
    bool askSaveChanges();
    void clearForm();

    QScopedPointer<DialogDeviceEditorPrivate> d;
    friend class DialogDeviceEditorPrivate;
};
