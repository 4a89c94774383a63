#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWizardPage>

class QCheckBox;
class WebSocketClient;

// Second page of the new-object wizard: the tracking device's identifier,
// type and SIM numbers. Leaving the identifier or SIM 1 edit asks the server
// whether another object already has them ("server.get_device_similar_to");
// Next stays disabled until such a test has passed for the identifier and
// SIM 1 as they stand, and a type is chosen.
class DeviceTypePage : public QWizardPage
{
    Q_OBJECT
public:
    DeviceTypePage(WebSocketClient *client, QWidget *parent = nullptr);

    // A type is chosen and the last test passed for the current identifier
    // and SIM 1.
    bool canGoNext() const;
    bool isComplete() const override;

    QLineEdit *serialEdit() const { return m_serial; }
    QLineEdit *sim1Edit() const { return m_sim1; }
    QLineEdit *sim2Edit() const { return m_sim2; }
    QComboBox *typeBox() const { return m_type; }
    QLabel *serialLabel() const { return m_serialLabel; }
    QLabel *sim1Label() const { return m_sim1Label; }
    QLabel *statusLabel() const { return m_status; }
    QCheckBox *skipSensorsBox() const { return m_skipSensors; }

signals:
    void allowNextStep(bool enabled);

private slots:
    void checkDeviceSimilarTo();

private:
    void stateChanged();
    void finishTest(bool passed, const QString &error);

    QPointer<WebSocketClient> m_client;
    QPointer<QComboBox> m_type;
    QPointer<QLabel> m_serialLabel;
    QPointer<QLabel> m_status;
    QPointer<QLineEdit> m_serial;
    QPointer<QLabel> m_sim1Label;
    QPointer<QLineEdit> m_sim1;
    QLineEdit *m_sim2 = nullptr;
    QCheckBox *m_skipSensors = nullptr;
    // Set while a test runs and after a failed one.
    bool m_testFlag = false;
    // A test has passed for the texts below.
    bool m_passed = false;
    QString m_testedSerial;
    QString m_testedSim1;
};
