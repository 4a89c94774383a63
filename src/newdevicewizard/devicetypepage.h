#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWizardPage>

class QCheckBox;
class WebSocketClient;

// Second page of the new-object wizard: the tracking device's identifier,
// type and SIM numbers. Leaving the identifier or SIM 1 edit, or a pause in
// typing them, asks the server whether another object already has them
// ("server.get_device_similar_to"); Next stays disabled until such a test has
// passed for the identifier and SIM 1 as they stand, a type is chosen and
// both SIM numbers are phone numbers (or empty). The edits stay open while a
// test runs, and whatever keeps Next disabled is said on the page, never in a
// box that would take the focus: a SIM that is no phone number under its own
// field, a missing field or the server's objection in the status line, each
// with the field's caption in red.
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
    QLabel *sim2Label() const { return m_sim2Label; }
    // Why the SIM number above it is refused; empty and hidden while it is not.
    QLabel *sim1Reason() const { return m_sim1Reason; }
    QLabel *sim2Reason() const { return m_sim2Reason; }
    QLabel *statusLabel() const { return m_status; }
    QCheckBox *skipSensorsBox() const { return m_skipSensors; }
    // Test-only: how long typing pauses before the test runs (600 ms).
    void setTypingDelay(int msec);

signals:
    void allowNextStep(bool enabled);

private slots:
    void checkDeviceSimilarTo();

private:
    void stateChanged();
    // The status line says what still keeps Next disabled; the captions of
    // the fields concerned turn red.
    void updateHint();
    // leftEdit: the operator left the identifier or SIM 1 edit; otherwise
    // typing paused (an empty identifier is not tested then).
    void runDeviceTest(bool leftEdit);
    // serial and sim1: the texts the test was about.
    void finishTest(bool passed, const QString &error, const QString &serial, const QString &sim1);
    bool serialGiven() const;
    // An empty SIM field is allowed; a filled one must be a phone number.
    bool simAcceptable(const QLineEdit *edit) const;

    QPointer<WebSocketClient> m_client;
    QPointer<QComboBox> m_type;
    QPointer<QLabel> m_serialLabel;
    QPointer<QLabel> m_status;
    QPointer<QLineEdit> m_serial;
    QPointer<QLabel> m_sim1Label;
    QPointer<QLineEdit> m_sim1;
    QLabel *m_sim2Label = nullptr;
    QLineEdit *m_sim2 = nullptr;
    QLabel *m_sim1Reason = nullptr;
    QLabel *m_sim2Reason = nullptr;
    QCheckBox *m_skipSensors = nullptr;
    // Set while a test runs and after a failed one.
    bool m_testFlag = false;
    // A test has passed for the texts below.
    bool m_passed = false;
    QString m_testedSerial;
    QString m_testedSim1;
    // A test request is on its way; its number tells the latest one.
    bool m_testing = false;
    int m_testNumber = 0;
    // The reason of the last failed test, the field the server objected to
    // (none when the test got no verdict) and the texts it was about.
    enum class FailedField { None, Serial, Sim1 };
    QString m_failText;
    FailedField m_failedField = FailedField::None;
    QString m_failedSerial;
    QString m_failedSim1;
    QTimer m_typingTimer;
};
