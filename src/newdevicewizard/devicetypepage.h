#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWizardPage>

#include "newdevicewizard/reasonlabel.h"

class QCheckBox;
class WebSocketClient;

// Second page of the new-object wizard: the tracking device's identifier,
// type and SIM numbers. Leaving the identifier or SIM 1 edit, or a pause in
// typing them, asks the server whether another object already has them
// ("server.get_device_similar_to"); Next stays disabled until such a test has
// passed for the identifier and SIM 1 as they stand, a type is chosen and
// both SIM numbers are phone numbers (or empty). The edits stay open while a
// test runs, and everything that keeps Next disabled is said on the page at
// once, never in a box that would take the focus: under each field why it is
// refused (the server's objection to the identifier or SIM 1, a SIM that is
// no phone number), with the field's caption in red; in the status line a
// missing field, a running test or a test that got no verdict. Each field
// keeps its objection until a test of that field passes, whatever is typed
// into the others. The reasons have their room before they appear, so that
// no field moves under the pointer when one shows; a reason longer than that
// room is shortened with the whole of it in its tool tip.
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
    // Why the field above it is refused; empty and hidden while it is not.
    ReasonLabel *serialReason() const { return m_serialReason; }
    ReasonLabel *sim1Reason() const { return m_sim1Reason; }
    ReasonLabel *sim2Reason() const { return m_sim2Reason; }
    QLabel *statusLabel() const { return m_status; }
    QCheckBox *skipSensorsBox() const { return m_skipSensors; }
    // Test-only: how long typing pauses before the test runs (600 ms).
    void setTypingDelay(int msec);

signals:
    void allowNextStep(bool enabled);

private slots:
    void checkDeviceSimilarTo();

private:
    // The server's last verdict on one field: the text it was about and its
    // objection (empty when the text passed).
    struct FieldCheck
    {
        bool judged = false;
        QString text;
        QString objection;
        bool passes(const QString &current) const { return judged && text == current && objection.isEmpty(); }
    };

    void stateChanged();
    // Every reason that keeps Next disabled is said, each where it belongs;
    // the captions of the refused fields turn red.
    void updateHint();
    // leftEdit: the operator left the identifier or SIM 1 edit; otherwise
    // typing paused (an empty identifier is not tested then).
    void runDeviceTest(bool leftEdit);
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
    ReasonLabel *m_serialReason = nullptr;
    ReasonLabel *m_sim1Reason = nullptr;
    ReasonLabel *m_sim2Reason = nullptr;
    QCheckBox *m_skipSensors = nullptr;
    // The texts of the last test sent (SIM 1 empty when it was no phone
    // number); the same texts are not sent again.
    QString m_testedSerial;
    QString m_testedSim1;
    // A test request is on its way; its number tells the latest one.
    bool m_testing = false;
    int m_testNumber = 0;
    // Why the last test got no verdict (not sent, refused), until the next one.
    QString m_testError;
    FieldCheck m_serialCheck;
    FieldCheck m_sim1Check;
    QTimer m_typingTimer;
};
