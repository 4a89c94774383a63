#pragma once

#include <QPointer>
#include <QWizardPage>

class QPlainTextEdit;
class WebSocketClient;

// Last page of the new-object wizard: saves the object, then its
// information rows, then its standard sensors, each step started by the
// previous step's reply, and writes the progress into its log.
class DeviceCommitPage : public QWizardPage
{
    Q_OBJECT
public:
    DeviceCommitPage(WebSocketClient *client, int idGroup, QWidget *parent = nullptr);

    QPlainTextEdit *log() const { return m_log; }
    // The operator declined to save: the page says that nothing was saved.
    void showNotSaved();

signals:
    // Once when the chain ends, whatever the outcome.
    void saveComplited();

public slots:
    void saveDevice();
    void saveDeviceInfo(int idDev);
    void saveSensors(int idDev);

private:
    void append(const QString &line);
    void finish();

    QPointer<WebSocketClient> m_client;
    int m_idGroup = 0;
    QPlainTextEdit *m_log = nullptr;
};
