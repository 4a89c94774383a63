/*
 * Saves the new object with up to three requests, filled from the fields that the wizard's pages
 * registered. saveDevice() sends the object itself, and the id in the reply travels on through
 * saveDeviceInfo() to saveSensors(), since both later messages carry it. A later step with nothing
 * to send makes no request and hands over at once. An error reply ends the chain there, and
 * nothing that earlier steps stored is taken back.
 */
#include "newdevicewizard/devicecommitpage.h"

#include <QDebug>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "configs.pb.h"
#include "device.pb.h"
#include "general/messagetojson.h"
#include "newdevicewizard/devicesensorspage.h"
#include "packet.pb.h"
#include "websocketclient/replyerror.h"
#include "websocketclient/websocketclient.h"

namespace {

const char kTag[] = "[NewDeviceWizard]";
const QString AddedText = QStringLiteral("Новый объект добавлен");
const QString SavingText = QStringLiteral("Сохранение объекта на сервере");

QByteArray jsonOf(const google::protobuf::Message &message)
{
    QByteArray json;
    messageToJson(message, json);
    return json;
}

}

DeviceCommitPage::DeviceCommitPage(WebSocketClient *client, int idGroup, QWidget *parent)
    : QWizardPage(parent)
    , m_client(client)
    , m_idGroup(idGroup)
{
    setTitle(QStringLiteral("Завершение работы мастера"));
    // Nothing is added until the operator agreed and the server confirmed.
    setSubTitle(QStringLiteral("Объект ещё не сохранён"));
    m_log = new QPlainTextEdit(this);
    m_log->setReadOnly(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_log);
}

void DeviceCommitPage::append(const QString &line)
{
    m_log->appendPlainText(line);
}

void DeviceCommitPage::finish()
{
    emit saveComplited();
}

void DeviceCommitPage::showNotSaved()
{
    setSubTitle(QStringLiteral("Объект не сохранён"));
    append(QStringLiteral("Сохранение отменено: объект не добавлен."));
}

void DeviceCommitPage::saveDevice()
{
    // m_client is a QPointer and turns null when the client is destroyed, so each step tests it
    // anew before its request.
    if (!m_client)
        return;
    setSubTitle(SavingText);
    PBDevice device;
    // The object has no id yet; the server gives it one, and a reply that still carries 0 is
    // treated as a failure below.
    device.set_iddev(0);
    device.set_iddevgroup(m_idGroup);
    // field() asks the wizard by name: these names must match the ones registered on the other
    // pages, or the value comes back empty.
    device.set_name(field(QStringLiteral("deviceName")).toString().toStdString());
    device.set_idicon(field(QStringLiteral("deviceIcon")).toInt());
    device.set_iddevtype(field(QStringLiteral("deviceType")).toInt());
    device.set_serial(field(QStringLiteral("deviceSerial")).toString().toStdString());
    const QString sim1 = field(QStringLiteral("deviceSim1")).toString();
    const QString sim2 = field(QStringLiteral("deviceSim2")).toString();
    // An empty SIM number is left unset in the message rather than sent as an empty text.
    if (!sim1.isEmpty())
        device.set_sim1(sim1.toStdString());
    if (!sim2.isEmpty())
        device.set_sim2(sim2.toStdString());
    // SIM numbers are personal data: debug level only.
    qDebug().noquote() << kTag << "New device" << jsonOf(device);
    append(QStringLiteral("Добавление объекта на сервер..."));
    m_client->request(PTSetDevice, device, this, [this](const PBPacket &reply) {
        if (reply.has_errorcode()) {
            setSubTitle(QStringLiteral("Объект не добавлен"));
            append(QStringLiteral("Ошибка: %1").arg(ReplyError::text(reply)));
            finish();
            return;
        }
        PBDevice saved;
        if (!saved.ParseFromString(reply.data()) || saved.iddev() == 0) {
            setSubTitle(QStringLiteral("Объект не добавлен"));
            append(QStringLiteral("Ошибка добавления"));
            finish();
            return;
        }
        // The object exists from here on, so this subtitle stays even if a later step fails; such
        // a failure shows only in the log.
        setSubTitle(AddedText);
        append(QStringLiteral("Успешно! [%1]").arg(saved.iddev()));
        saveDeviceInfo(saved.iddev());
    });
}

void DeviceCommitPage::saveDeviceInfo(int idDev)
{
    PBDeviceInfoRows rows;
    rows.set_iddev(idDev);
    const QString number = field(QStringLiteral("deviceInfoNumber")).toString();
    const QString model = field(QStringLiteral("deviceInfoModel")).toString();
    // A row is added only for a text that was filled in. With a number but no model, one row goes
    // out, with field id 24.
    if (!number.isEmpty()) {
        PBDeviceInfoRow *row = rows.add_rows();
        row->set_idfield(24);
        row->set_value(number.toStdString());
    }
    if (!model.isEmpty()) {
        PBDeviceInfoRow *row = rows.add_rows();
        row->set_idfield(1);
        row->set_value(model.toStdString());
    }
    // Having no rows isn't an error, so the sensors follow directly. With the client gone,
    // saveSensors() sends nothing either and ends the chain.
    if (rows.rows_size() == 0 || !m_client) {
        saveSensors(idDev);
        return;
    }
    append(QStringLiteral("Сохранение доп. информации..."));
    m_client->request(PTSetDeviceInfoRows, rows, this, [this, idDev](const PBPacket &reply) {
        if (reply.has_errorcode()) {
            append(QStringLiteral("Ошибка сохранения доп. информации"));
            finish();
            return;
        }
        append(QStringLiteral("Успешно!"));
        saveSensors(idDev);
    });
}

void DeviceCommitPage::saveSensors(int idDev)
{
    StandardSensorChoice choice;
    choice.power = field(QStringLiteral("sensorPower")).toBool();
    choice.battery = field(QStringLiteral("sensorBattery")).toBool();
    choice.ignition = field(QStringLiteral("sensorIgnition")).toString();
    // Field names count from 1 and the arrays from 0: sensorFuel1 goes to fuel[0], sensorFuel4 to
    // fuel[3].
    for (int n = 1; n <= 4; ++n) {
        choice.fuel[n - 1] = field(QStringLiteral("sensorFuel%1").arg(n)).toBool();
        choice.fuelTemp[n - 1] = field(QStringLiteral("sensorFuelTemp%1").arg(n)).toBool();
    }
    const PBDevSensorConfigs configs = DeviceSensorsPage::standardSensorConfigs(idDev, choice);
    if (configs.configs_size() == 0 || !m_client) {
        finish();
        return;
    }
    qDebug().noquote() << kTag << "Saved device" << jsonOf(configs);
    append(QStringLiteral("Сохранение датчиков..."));
    m_client->request(PTSetDevSensorConfigs, configs, this, [this](const PBPacket &reply) {
        append(reply.has_errorcode() ? QStringLiteral("Ошибка сохранения датчиков") : QStringLiteral("Успешно!"));
        finish();
    });
}
