/*
 * Checks which standard sensors DeviceSensorsPage builds for a new object and how the ignition
 * threshold travels through it. The threshold lives in the text of the ignition checkbox: a tick
 * asks for the number, the box shows it in the locale, and ignitionThreshold() reads it back from
 * that text. standardSensorConfigs() takes the same text inside a StandardSensorChoice, so the
 * tests compare both ends, the parsed number and the built protobuf. Most of the work is table
 * driven; only the last test goes through the real dialog with key presses.
 */
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDialog>
#include <QtTest>

#include "configs.pb.h"
#include "newdevicewizard/devicesensorspage.h"

// Qt Test keeps the cells of a row by meta type, so the addColumn and QFETCH calls below do not
// compile for this struct without the declaration.
Q_DECLARE_METATYPE(StandardSensorChoice)

namespace {

// One line per configuration: the fields the wizard sets, absent ones left out.
QStringList describe(const PBDevSensorConfigs &configs)
{
    QStringList lines;
    // The order of the configs is kept, so the expected lists check the order of sending as well
    // as the content.
    for (const PBSensorConfig &c : configs.configs()) {
        QStringList parts{QString::fromStdString(c.name()), QString::fromStdString(c.masterfield()),
                          QStringLiteral("type=%1").arg(c.type()), QStringLiteral("id=%1").arg(c.id())};
        // Presence decides, not the value: z=0 is printed when it was set, while a field never set
        // leaves no trace. Type and id are printed in either case, so an unset id reads as id=0.
        if (c.has_z())
            parts << QStringLiteral("z=%1").arg(c.z());
        if (c.has_statlink())
            parts << QStringLiteral("statLink=%1").arg(c.statlink());
        // Six hex digits padded with zeros, so 0xaa7f reads 00aa7f.
        if (c.has_color())
            parts << QStringLiteral("color=%1").arg(c.color(), 6, 16, QLatin1Char('0'));
        if (c.has_minvalue())
            parts << QStringLiteral("min=%1").arg(double(c.minvalue()));
        if (c.has_groupname())
            parts << QStringLiteral("group=%1").arg(QString::fromStdString(c.groupname()));
        if (c.has_dinconfig())
            parts << QStringLiteral("junction=%1").arg(double(c.dinconfig().junction()));
        lines << parts.join(QLatin1Char(' '));
    }
    return lines;
}

}

// The standard sensors a new object gets, and the ignition threshold box.
class TestStandardSensors : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the slot ending in _data first, then its namesake once for each row. The two
    // names have to stay in step.
    void sensorSets_data();
    void sensorSets();
    void ignitionThreshold_data();
    void ignitionThreshold();
    void ignitionBoxFollowsTheAnswer();
    void thresholdFollowsTheLocale_data();
    void thresholdFollowsTheLocale();
};

void TestStandardSensors::sensorSets_data()
{
    QTest::addColumn<StandardSensorChoice>("choice");
    QTest::addColumn<QStringList>("expected");

    // An untouched choice already has power on, which is why the rows that want no voltage sensor
    // switch it off.
    QTest::newRow("default-power-only") << StandardSensorChoice()
                                        << QStringList{"Напряжение борт. vb type=6 id=0 color=00aa7f min=10"};
    StandardSensorChoice ignition;
    ignition.ignition = QStringLiteral("Зажигание: 13.5");
    QTest::newRow("ignition-13.5") << ignition
                                   << QStringList{"Напряжение борт. vb type=6 id=0 color=00aa7f min=10",
                                                  "Зажигание vb type=2 id=0 color=55aa00 junction=13.5"};
    // A threshold of 0.0 means no ignition sensor, even though the text carries a number; with
    // power off too, the list is empty.
    StandardSensorChoice zero;
    zero.power = false;
    zero.ignition = QStringLiteral("Зажигание: 0.0");
    QTest::newRow("ignition-zero-sends-nothing") << zero << QStringList();
    StandardSensorChoice fuel3;
    fuel3.power = false;
    // The arrays count from 0 and the sensors from 1: index 2 gives ДУТ3, inputs[3], temp[3] and
    // statLink=3. The temperature is sent before its fuel level.
    fuel3.fuel[2] = true;
    fuel3.fuelTemp[2] = true;
    QTest::newRow("fuel-3-with-temperature")
        << fuel3
        << QStringList{"Температура ДУТ3 temp[3] type=0 id=0 z=0 color=00aa00 group=Доп.",
                       "ДУТ3 inputs[3] type=1 id=0 z=1 statLink=3 color=00aa00"};
    // A temperature does not need its fuel sensor to be chosen.
    StandardSensorChoice temp2;
    temp2.power = false;
    temp2.fuelTemp[1] = true;
    QTest::newRow("temperature-2-only") << temp2
                                        << QStringList{"Температура ДУТ2 temp[2] type=0 id=0 z=0 color=0055ff group=Доп."};
    StandardSensorChoice all;
    all.battery = true;
    all.ignition = QStringLiteral("Зажигание: 12.0");
    // Fuel 1 and 4 without 2 and 3 show that the numbers and colors stay with the tank and are not
    // handed out in sequence. Only tank 1 has a temperature, so its pair comes first and ДУТ4
    // stands alone.
    all.fuel[0] = all.fuel[3] = true;
    all.fuelTemp[0] = true;
    QTest::newRow("order-of-a-full-set")
        << all
        << QStringList{"Напряжение борт. vb type=6 id=0 color=00aa7f min=10",
                       "Напряжение резерв. vr type=0 id=0 color=9a9ae7",
                       "Зажигание vb type=2 id=0 color=55aa00 junction=12",
                       "Температура ДУТ1 temp[1] type=0 id=0 z=0 color=ff0000 group=Доп.",
                       "ДУТ1 inputs[1] type=1 id=0 z=1 statLink=1 color=ff0000",
                       "ДУТ4 inputs[4] type=1 id=0 z=1 statLink=4 color=ff7403"};
}

void TestStandardSensors::sensorSets()
{
    QFETCH(StandardSensorChoice, choice);
    QFETCH(QStringList, expected);
    const PBDevSensorConfigs configs = DeviceSensorsPage::standardSensorConfigs(77, choice);
    // The 77 occurs in no row; it only shows that the id passed in reaches the message.
    QCOMPARE(configs.iddev(), 77);
    QCOMPARE(describe(configs), expected);
}

void TestStandardSensors::ignitionThreshold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("threshold");
    QTest::newRow("no-threshold") << QStringLiteral("Зажигание") << 0.0;
    QTest::newRow("default") << QStringLiteral("Зажигание: 13.5") << 13.5;
    QTest::newRow("zero") << QStringLiteral("Зажигание: 0.0") << 0.0;
    // Text that is no number counts as 0, the same as no threshold.
    QTest::newRow("garbage") << QStringLiteral("Зажигание: abc") << 0.0;
    QTest::newRow("comma") << QStringLiteral("Зажигание: 12,5") << 12.5;
    // With both signs present the text is refused and gives 0, not 1234.5.
    QTest::newRow("no-group-separator") << QStringLiteral("Зажигание: 1,234.5") << 0.0;
}

void TestStandardSensors::ignitionThreshold()
{
    QFETCH(QString, text);
    QFETCH(double, threshold);
    // QCOMPARE allows doubles a small relative difference, which shrinks to nothing at 0, so the
    // 0.0 rows need an exact zero.
    QCOMPARE(DeviceSensorsPage::ignitionThreshold(text), threshold);
}

void TestStandardSensors::ignitionBoxFollowsTheAnswer()
{
    DeviceSensorsPage page;
    QCheckBox *box = page.ignitionBox();
    // The answer has to be in place before the tick, because setChecked(true) uses it at once. An
    // invalid QVariant, further down, plays the operator cancelling.
    page.setThresholdAnswerForTest(13.5);
    box->setChecked(true);
    QCOMPARE(box->text(), QStringLiteral("Зажигание: 13.5"));
    box->setChecked(false);
    QCOMPARE(box->text(), QStringLiteral("Зажигание"));
    // Cancelled: unticked again.
    page.setThresholdAnswerForTest(QVariant());
    box->setChecked(true);
    QCOMPARE(box->isChecked(), false);
    QCOMPARE(box->text(), QStringLiteral("Зажигание"));
}

void TestStandardSensors::thresholdFollowsTheLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("opens");
    QTest::addColumn<QString>("shown");
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // A point or a comma is the decimal sign, never a group separator that
    // would make 12.5 into 125.
    QTest::newRow("russian-comma") << russian << QStringLiteral("12,5") << QStringLiteral("13,5") << QStringLiteral("12,5");
    QTest::newRow("russian-point") << russian << QStringLiteral("12.5") << QStringLiteral("13,5") << QStringLiteral("12,5");
    // No group separator is shown and one decimal is kept: 1234 becomes 1234,0.
    QTest::newRow("russian-whole") << russian << QStringLiteral("1234") << QStringLiteral("13,5") << QStringLiteral("1234,0");
    QTest::newRow("c-point") << QLocale::c() << QStringLiteral("12.5") << QStringLiteral("13.5") << QStringLiteral("12.5");
    QTest::newRow("c-comma") << QLocale::c() << QStringLiteral("12,5") << QStringLiteral("13.5") << QStringLiteral("12.5");
    QTest::newRow("german-point") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("12.5")
                                  << QStringLiteral("13,5") << QStringLiteral("12,5");
}

// The threshold box opens, takes the operator's number and shows it on the
// sensor's box in the locale; what is sent is the number.
void TestStandardSensors::thresholdFollowsTheLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, typed);
    QFETCH(QString, opens);
    QFETCH(QString, shown);
    const QLocale before;
    // Widgets take the default locale when they are created, so it is set before the page exists
    // and put back after the page is gone.
    QLocale::setDefault(locale);
    {
        DeviceSensorsPage page;
        page.show();
        // The tick returns with the dialog still open, so the test can find it by object name and
        // type into it.
        page.ignitionBox()->setChecked(true);
        auto *dialog = page.findChild<QDialog *>(QStringLiteral("thresholdDialog"));
        QVERIFY(dialog);
        auto *spin = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("thresholdBox"));
        QVERIFY(spin);
        QCOMPARE(spin->text(), opens);
        QCOMPARE(spin->value(), 13.5);
        // The operator types over the selected value.
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, typed);
        QTest::keyClick(spin, Qt::Key_Enter);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(page.ignitionBox()->text(), QStringLiteral("Зажигание: ") + shown);
        // All rows but the whole number stand for 12.5; a row with another number needs its own
        // case here.
        const double expected = typed == QLatin1String("1234") ? 1234.0 : 12.5;
        QCOMPARE(DeviceSensorsPage::ignitionThreshold(page.ignitionBox()->text()), expected);
        StandardSensorChoice choice;
        // Without power the ignition sensor is the only config, so configs(0) is certain to be it.
        choice.power = false;
        choice.ignition = page.ignitionBox()->text();
        const PBDevSensorConfigs configs = DeviceSensorsPage::standardSensorConfigs(5, choice);
        QCOMPARE(configs.configs_size(), 1);
        QCOMPARE(double(configs.configs(0).dinconfig().junction()), expected);
    }
    QLocale::setDefault(before);
}

QTEST_MAIN(TestStandardSensors)
#include "tst_standardsensors.moc"
