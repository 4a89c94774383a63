#pragma once

#include <QWizard>

class DeviceCommitPage;
class WebSocketClient;

// The new-object wizard: name and icon, the tracking device (tested against
// the server's objects), the standard sensors, and a closing page that saves
// the object, its information rows and its sensors through the server.
// Non-modal; the opener deletes it when it finishes.
class NewDeviceWizard : public QWizard
{
    Q_OBJECT
public:
    enum PageId { NamePage = 0, TypePage = 1, SensorsPage = 2, CommitPage = 3 };

    // client: the connection the new object is saved through.
    explicit NewDeviceWizard(WebSocketClient *client, QWidget *parent = nullptr);
    ~NewDeviceWizard() override;

    // Builds the pages for a new object of the group (0: no group).
    void init(const int &idGroup);

    int nextId() const override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onSaveComplited();
    void onCurrentIdChanged();

private:
    WebSocketClient *m_client = nullptr;
    DeviceCommitPage *m_commitPage = nullptr;
};
