/*
 * Lets the operator tick standard sensors and turns the choice into configurations for the server.
 * The two halves meet through the wizard's fields: the page registers its boxes, the commit page
 * reads them into a StandardSensorChoice, and standardSensorConfigs() builds the message from
 * that. The ignition threshold has no field of its own but lives in the box's text, so
 * applyThreshold(), which writes it, and ignitionThreshold(), which reads it, must keep to the
 * same format and locale.
 */
#include "newdevicewizard/devicesensorspage.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <QVariant>

#include "configs.pb.h"
#include "widgets/decimalspinbox.h"

namespace {

const QString IgnitionText = QStringLiteral("Зажигание");

// A number as the operator reads and types it: the locale's decimal sign,
// no group separators (so a comma is never read as one).
QLocale typedNumbers(QLocale locale)
{
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}
constexpr int FuelColors[4] = {0xFF0000, 0x0055FF, 0x00AA00, 0xFF7403};

// configs keeps ownership of the added entry; the pointer is returned so that callers can set what
// only some sensors need.
PBSensorConfig *addSensor(PBDevSensorConfigs &configs, const QString &name, const QString &master, int type,
                          int color)
{
    PBSensorConfig *config = configs.add_configs();
    config->set_id(0);
    config->set_name(name.toStdString());
    config->set_masterfield(master.toStdString());
    config->set_type(type);
    config->set_color(color);
    return config;
}

}

DeviceSensorsPage::DeviceSensorsPage(QWidget *parent)
    : QWizardPage(parent)
{
    setTitle(QStringLiteral("Настройка стандартных датчиков"));
    setSubTitle(QStringLiteral("Выберите датчики, подключенные к объекту"));
    auto *grid = new QGridLayout(this);

    auto *power = new QCheckBox(QStringLiteral("Напряжение борт."), this);
    power->setChecked(true);
    grid->addWidget(power, 0, 0);
    registerField(QStringLiteral("sensorPower"), power);
    auto *battery = new QCheckBox(QStringLiteral("Напряжение резерв."), this);
    grid->addWidget(battery, 0, 1);
    registerField(QStringLiteral("sensorBattery"), battery);
    m_ignition = new QCheckBox(IgnitionText, this);
    grid->addWidget(m_ignition, 1, 0);
    // The field is the box's text, not its tick, as the text carries the threshold. It isn't
    // mandatory, so no change signal is needed.
    registerField(QStringLiteral("sensorIgnition"), m_ignition, "text", nullptr);
    for (int n = 1; n <= 4; ++n) {
        // arg() replaces both %1 marks, so n = 2 gives "ДУТ 2: inputs[2]". The four pairs take
        // grid rows 3 to 6.
        auto *fuel = new QCheckBox(QStringLiteral("ДУТ %1: inputs[%1]").arg(n), this);
        grid->addWidget(fuel, n + 2, 0);
        registerField(QStringLiteral("sensorFuel%1").arg(n), fuel);
        auto *temp = new QCheckBox(QStringLiteral("Температура ДУТ %1: temp[%1]").arg(n), this);
        grid->addWidget(temp, n + 2, 1);
        registerField(QStringLiteral("sensorFuelTemp%1").arg(n), temp);
    }
    connect(m_ignition, &QCheckBox::toggled, this, &DeviceSensorsPage::onIgnitionToggled);
}

void DeviceSensorsPage::setThresholdAnswerForTest(const QVariant &answer)
{
    // A separate flag, because an invalid answer has a meaning too: the question was cancelled.
    m_useAnswerForTest = true;
    m_answerForTest = answer;
}

void DeviceSensorsPage::onIgnitionToggled(bool checked)
{
    if (!checked) {
        // Dropping the threshold from the text is what leaves the ignition sensor out later.
        m_ignition->setText(IgnitionText);
        return;
    }
    if (m_useAnswerForTest) {
        applyThreshold(m_answerForTest.isValid(), m_answerForTest.toDouble());
        return;
    }
    // Not blocking: the answer comes back through the dialog's signals. Its
    // box writes and reads the number in the locale, and takes a point or a
    // comma alike as the decimal sign.
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("thresholdDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Настройка"));
    auto *layout = new QVBoxLayout(dialog);
    auto *label = new QLabel(QStringLiteral("Пороговое значение"), dialog);
    layout->addWidget(label);
    auto *box = new DecimalSpinBox(dialog);
    box->setObjectName(QStringLiteral("thresholdBox"));
    box->setRange(0, 999999);
    box->setDecimals(1);
    box->setValue(13.5);
    label->setBuddy(box);
    layout->addWidget(box);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // finished() also comes when the window is closed, as a rejection. Deletion on close is
    // deferred, so box still exists while this handler reads it.
    connect(dialog, &QDialog::finished, this, [this, box](int result) {
        applyThreshold(result == QDialog::Accepted, box->value());
    });
    box->selectAll();
    box->setFocus();
    dialog->open();
}

void DeviceSensorsPage::applyThreshold(bool accepted, double value)
{
    if (!accepted) {
        // This emits toggled(false), so onIgnitionToggled() runs again and restores the plain
        // text.
        m_ignition->setChecked(false);
        return;
    }
    // Written as the operator typed it, in the locale.
    m_ignition->setText(IgnitionText + QStringLiteral(": ") + typedNumbers(QLocale()).toString(value, 'f', 1));
}

double DeviceSensorsPage::ignitionThreshold(const QString &text)
{
    // "Зажигание: 13,5" is cut after the colon and trimmed to "13,5", which reads as 13.5. The
    // plain "Зажигание" has no ": " and is tried whole, fails as a number and gives 0.
    const int at = text.indexOf(QStringLiteral(": "));
    const QString number = (at < 0 ? text : text.mid(at + 1)).trimmed();
    // In the locale it was written in; a point or comma is the decimal sign.
    bool ok = false;
    const double value = typedNumbers(QLocale()).toDouble(DecimalSpinBox::withDecimalSign(number, QLocale()), &ok);
    return ok ? value : 0;
}

PBDevSensorConfigs DeviceSensorsPage::standardSensorConfigs(int idDev, const StandardSensorChoice &choice)
{
    PBDevSensorConfigs configs;
    configs.set_iddev(idDev);
    if (choice.power)
        addSensor(configs, QStringLiteral("Напряжение борт."), QStringLiteral("vb"), 6, 0x00AA7F)->set_minvalue(10.0f);
    if (choice.battery)
        addSensor(configs, QStringLiteral("Напряжение резерв."), QStringLiteral("vr"), 0, 0x9A9AE7);
    const double threshold = ignitionThreshold(choice.ignition);
    // 0 means that no threshold was given, so an accepted threshold of 0 adds no ignition sensor
    // either.
    if (threshold != 0) {
        // Ignition uses the same master field as the on-board voltage, vb, with the threshold as
        // its junction.
        PBSensorConfig *ignition = addSensor(configs, IgnitionText, QStringLiteral("vb"), 2, 0x55AA00);
        ignition->mutable_dinconfig()->set_junction(float(threshold));
    }
    for (int n = 1; n <= 4; ++n) {
        const int color = FuelColors[n - 1];
        // The temperature goes in before the level. With both ticked for n = 3, temp[3] and then
        // inputs[3] are added, both in FuelColors[2], and the level gets statlink 3.
        if (choice.fuelTemp[n - 1]) {
            PBSensorConfig *temp = addSensor(configs, QStringLiteral("Температура ДУТ%1").arg(n),
                                             QStringLiteral("temp[%1]").arg(n), 0, color);
            temp->set_z(0);
            temp->set_groupname("Доп.");
        }
        if (choice.fuel[n - 1]) {
            PBSensorConfig *fuel = addSensor(configs, QStringLiteral("ДУТ%1").arg(n),
                                             QStringLiteral("inputs[%1]").arg(n), 1, color);
            fuel->set_z(1);
            fuel->set_statlink(n);
        }
    }
    // With nothing chosen the message holds only the object's id, and saveSensors() then sends no
    // request.
    return configs;
}
