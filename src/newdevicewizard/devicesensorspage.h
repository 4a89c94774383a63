#pragma once

#include <QString>
#include <QVariant>
#include <QWizardPage>

class PBDevSensorConfigs;
class QCheckBox;

// The standard sensors a new object may get, as the wizard's sensors page
// collects them.
struct StandardSensorChoice
{
    bool power = true;
    bool battery = false;
    // The ignition box's text: "Зажигание" or "Зажигание: <threshold>".
    QString ignition = QStringLiteral("Зажигание");
    bool fuel[4] = {false, false, false, false};
    bool fuelTemp[4] = {false, false, false, false};
};

// Third page of the new-object wizard: which standard sensors the device
// has, and the ignition threshold (kept in the ignition box's text).
class DeviceSensorsPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit DeviceSensorsPage(QWidget *parent = nullptr);

    QCheckBox *ignitionBox() const { return m_ignition; }
    // Test seam: the threshold question is answered with this value (or
    // cancelled with a null value) instead of asking the operator.
    void setThresholdAnswerForTest(const QVariant &answer);

    // The configurations of the chosen sensors for the object, in the order
    // the server takes them: on-board voltage, reserve voltage, ignition,
    // then each fuel sensor's temperature followed by its level.
    static PBDevSensorConfigs standardSensorConfigs(int idDev, const StandardSensorChoice &choice);
    // The threshold in the ignition text; 0 when it holds none.
    static double ignitionThreshold(const QString &text);

private:
    void onIgnitionToggled(bool checked);
    void applyThreshold(bool accepted, double value);

    QCheckBox *m_ignition = nullptr;
    QVariant m_answerForTest;
    bool m_useAnswerForTest = false;
};
