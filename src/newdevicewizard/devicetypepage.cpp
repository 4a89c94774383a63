#include "newdevicewizard/devicetypepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>

#include "configs.pb.h"
#include "general/devicerules.h"
#include "general/namedcall.h"
#include "general/sharednames.h"
#include "packet.pb.h"
#include "stores/typeliststore.h"
#include "table.pb.h"
#include "websocketclient/replyerror.h"
#include "websocketclient/websocketclient.h"

namespace {

const QString SerialText = QStringLiteral("Идентификатор*");
const QString Sim1Text = QStringLiteral("Сим-карта 1");
const QString Sim2Text = QStringLiteral("Сим-карта 2");

QString red(const QString &text)
{
    return QStringLiteral("<font color='red'>%1</font>").arg(text);
}

void setCaption(QLabel *label, const QString &text, bool wrong)
{
    label->setText(wrong ? red(text) : text);
}

QString simHint(const QString &caption)
{
    return QStringLiteral("%1: %2").arg(caption, DeviceRules::simNumberRule());
}

QLabel *reasonLabel(const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: red;"));
    label->hide();
    return label;
}

void setReason(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

}

DeviceTypePage::DeviceTypePage(WebSocketClient *client, QWidget *parent)
    : QWizardPage(parent)
    , m_client(client)
{
    setTitle(QStringLiteral("Конфигурация устройства объекта"));
    setSubTitle(QStringLiteral("Задайте конфигурацию устройства установленного на объекте"));

    m_serialLabel = new QLabel(SerialText, this);
    m_serial = new QLineEdit(this);
    m_type = new QComboBox(this);
    m_sim1Label = new QLabel(Sim1Text, this);
    m_sim1 = new QLineEdit(this);
    m_sim2Label = new QLabel(Sim2Text, this);
    m_sim2 = new QLineEdit(this);
    m_sim1Reason = reasonLabel("lbSim1Reason", this);
    m_sim2Reason = reasonLabel("lbSim2Reason", this);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_skipSensors = new QCheckBox(QStringLiteral("Пропустить настройку датчиков"), this);
    // A SIM number is dialled: the keyboard offers digits where it can.
    m_sim1->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_sim2->setInputMethodHints(Qt::ImhDialableCharactersOnly);

    m_type->addItem(QStringLiteral("Не задан"), QVariant());
    const PBDevTypes types = TypeListStore().devTypes();
    for (const PBDevType &type : types.devtypes())
        m_type->addItem(QString::fromStdString(type.name()), type.id());

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_serialLabel, 0, 0);
    grid->addWidget(m_serial, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Тип*"), this), 1, 0);
    grid->addWidget(m_type, 1, 1);
    grid->addWidget(m_sim1Label, 2, 0);
    grid->addWidget(m_sim1, 2, 1);
    grid->addWidget(m_sim1Reason, 3, 1);
    grid->addWidget(m_sim2Label, 4, 0);
    grid->addWidget(m_sim2, 4, 1);
    grid->addWidget(m_sim2Reason, 5, 1);
    grid->addWidget(m_status, 6, 1);
    grid->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding), 7, 0);
    grid->addWidget(m_skipSensors, 8, 1);

    registerField(QStringLiteral("deviceSerial*"), m_serial);
    registerField(QStringLiteral("deviceType*"), m_type, "currentData", SIGNAL(currentIndexChanged(int)));
    registerField(QStringLiteral("deviceSim1"), m_sim1);
    registerField(QStringLiteral("deviceSim2"), m_sim2);
    registerField(QStringLiteral("sensorsSetup"), m_skipSensors);

    connect(m_serial, &QLineEdit::editingFinished, this, &DeviceTypePage::checkDeviceSimilarTo);
    connect(m_sim1, &QLineEdit::editingFinished, this, &DeviceTypePage::checkDeviceSimilarTo);
    // The test also runs a moment after the operator stops typing, so that
    // Next follows the texts without leaving the edits first.
    m_typingTimer.setSingleShot(true);
    m_typingTimer.setInterval(600);
    connect(&m_typingTimer, &QTimer::timeout, this, [this] { runDeviceTest(false); });
    connect(m_serial, &QLineEdit::textEdited, &m_typingTimer, qOverload<>(&QTimer::start));
    connect(m_sim1, &QLineEdit::textEdited, &m_typingTimer, qOverload<>(&QTimer::start));
    // Another type, or an identifier or SIM 1 that differs from the tested
    // ones, is judged again: a failed or missing test keeps Next disabled.
    connect(m_type, qOverload<int>(&QComboBox::currentIndexChanged), this, &DeviceTypePage::stateChanged);
    connect(m_serial, &QLineEdit::textChanged, this, &DeviceTypePage::stateChanged);
    connect(m_sim1, &QLineEdit::textChanged, this, &DeviceTypePage::stateChanged);
    connect(m_sim2, &QLineEdit::textChanged, this, &DeviceTypePage::stateChanged);
    updateHint();
}

bool DeviceTypePage::serialGiven() const
{
    return !m_serial->text().trimmed().isEmpty();
}

bool DeviceTypePage::simAcceptable(const QLineEdit *edit) const
{
    return edit->text().isEmpty() || DeviceRules::isSimNumber(edit->text());
}

bool DeviceTypePage::canGoNext() const
{
    return m_type && m_type->currentData().isValid() && !m_testFlag && m_passed && m_serial && serialGiven()
           && m_serial->text() == m_testedSerial && m_sim1->text() == m_testedSim1 && simAcceptable(m_sim1)
           && simAcceptable(m_sim2);
}

bool DeviceTypePage::isComplete() const
{
    return QWizardPage::isComplete() && canGoNext();
}

void DeviceTypePage::setTypingDelay(int msec)
{
    m_typingTimer.setInterval(msec);
}

void DeviceTypePage::stateChanged()
{
    emit completeChanged();
    emit allowNextStep(canGoNext());
    updateHint();
}

void DeviceTypePage::updateHint()
{
    const bool sim1Wrong = !simAcceptable(m_sim1);
    const bool sim2Wrong = !simAcceptable(m_sim2);
    const bool failedTexts = !m_failText.isEmpty() && m_serial->text() == m_failedSerial
                             && m_sim1->text() == m_failedSim1;
    setCaption(m_serialLabel, SerialText, failedTexts && m_failedField == FailedField::Serial);
    setCaption(m_sim1Label, Sim1Text, sim1Wrong || (failedTexts && m_failedField == FailedField::Sim1));
    setCaption(m_sim2Label, Sim2Text, sim2Wrong);
    // Each SIM number that is no phone number says so itself, both at once.
    setReason(m_sim1Reason, sim1Wrong ? simHint(Sim1Text) : QString());
    setReason(m_sim2Reason, sim2Wrong ? simHint(Sim2Text) : QString());
    if (m_testing)
        return;
    // What else keeps Next disabled, in the order of the form.
    QString hint;
    if (!serialGiven())
        hint = QStringLiteral("Введите идентификатор устройства");
    else if (failedTexts)
        hint = m_failText;
    else if (!m_type->currentData().isValid())
        hint = QStringLiteral("Выберите тип устройства");
    m_status->setText(hint);
}

void DeviceTypePage::checkDeviceSimilarTo()
{
    m_typingTimer.stop();
    runDeviceTest(true);
}

void DeviceTypePage::runDeviceTest(bool leftEdit)
{
    if (!m_client)
        return;
    const QString serial = m_serial->text();
    const QString sim1 = m_sim1->text();
    if (serial == m_testedSerial && sim1 == m_testedSim1)
        return;
    // An identifier still being typed is not tested yet, nor is a SIM text
    // that is no phone number: the status line says what to mend.
    if ((!leftEdit && serial.trimmed().isEmpty()) || !simAcceptable(m_sim1))
        return;
    m_testedSerial = serial;
    m_testedSim1 = sim1;
    m_passed = false;
    // The edits keep the focus and what is typed into them while the test
    // runs; a reply to older texts is recognised by its number and dropped.
    m_testFlag = true;
    m_testing = true;
    const int test = ++m_testNumber;
    stateChanged();
    m_status->setText(QStringLiteral("Проверка настроек устройства.."));

    const NamedCall call = NamedCall(QStringLiteral("server.get_device_similar_to")).addInt(0).addString(serial).addString(sim1);
    m_client->request(PTGetTable, call.message(), this, [this, test, serial, sim1](const PBPacket &reply) {
        if (test != m_testNumber)
            return;
        m_testing = false;
        if (reply.has_errorcode()) {
            // No verdict (not sent, refused): the same texts may be tested again.
            m_testedSerial.clear();
            m_testedSim1.clear();
            m_failedField = FailedField::None;
            finishTest(false, ReplyError::text(reply, QStringLiteral("Не удалось проверить настройки устройства")),
                       serial, sim1);
            return;
        }
        PBTable table;
        if (table.ParseFromString(reply.data()) && table.rows_size() > 0 && table.rows(0).values_size() > 1
            && table.rows(0).values(1).Value_case() == PBTableCell::kVString
            && !table.rows(0).values(1).vstring().empty()) {
            const QString text = QString::fromStdString(table.rows(0).values(1).vstring());
            m_failedField = text.startsWith(QStringLiteral("Сим")) ? FailedField::Sim1 : FailedField::Serial;
            finishTest(false, text, serial, sim1);
            return;
        }
        finishTest(true, QString(), serial, sim1);
    });
}

void DeviceTypePage::finishTest(bool passed, const QString &error, const QString &serial, const QString &sim1)
{
    m_testFlag = !passed;
    m_passed = passed;
    m_failText = error;
    m_failedSerial = passed ? QString() : serial;
    m_failedSim1 = passed ? QString() : sim1;
    stateChanged();
    if (!passed)
        qInfo() << "[NewDeviceWizard] device test failed:" << error;
}
