#include "newdevicewizard/devicetypepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QStringList>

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

// Two lines of the label's font: the status has its room on the page before
// it shows, so that the fields below it stay where the pointer aims.
void reserveTwoLines(QLabel *label)
{
    const QString text = label->text();
    label->setText(QStringLiteral("A\nA"));
    label->setMinimumHeight(label->heightForWidth(QWIDGETSIZE_MAX));
    label->setText(text);
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
}

// The server's objections name the object in the way, whose name may be
// long: three lines for them, two for the rule of a SIM number.
ReasonLabel *reasonLabel(const char *objectName, int lines, QWidget *parent)
{
    auto *label = new ReasonLabel(lines, parent);
    label->setObjectName(QLatin1String(objectName));
    return label;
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
    m_serialReason = reasonLabel("lbSerialReason", 3, this);
    m_sim1Reason = reasonLabel("lbSim1Reason", 3, this);
    m_sim2Reason = reasonLabel("lbSim2Reason", 2, this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reserveTwoLines(m_status);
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
    grid->addWidget(m_serialReason, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Тип*"), this), 2, 0);
    grid->addWidget(m_type, 2, 1);
    grid->addWidget(m_sim1Label, 3, 0);
    grid->addWidget(m_sim1, 3, 1);
    grid->addWidget(m_sim1Reason, 4, 1);
    grid->addWidget(m_sim2Label, 5, 0);
    grid->addWidget(m_sim2, 5, 1);
    grid->addWidget(m_sim2Reason, 6, 1);
    grid->addWidget(m_status, 7, 1);
    grid->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding), 8, 0);
    grid->addWidget(m_skipSensors, 9, 1);
    // Wide enough that the longest rule said under a SIM field takes two
    // lines at most, however narrow the screen makes the wizard.
    grid->setColumnMinimumWidth(1, m_sim1Reason->fontMetrics().horizontalAdvance(simHint(Sim1Text)) * 3 / 5);
    grid->setColumnStretch(1, 1);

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
    return m_type && m_type->currentData().isValid() && !m_testing && m_serial && serialGiven()
           && m_serialCheck.passes(m_serial->text()) && simAcceptable(m_sim1) && m_sim1Check.passes(m_sim1->text())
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
    // A field's objection stands until a test of that field passes: typing
    // into another field neither hides it nor turns its caption back.
    const QString serialWhy = m_serialCheck.objection;
    const QString sim1Why = simAcceptable(m_sim1) ? m_sim1Check.objection : simHint(Sim1Text);
    const QString sim2Why = simAcceptable(m_sim2) ? QString() : simHint(Sim2Text);
    setCaption(m_serialLabel, SerialText, !serialWhy.isEmpty());
    setCaption(m_sim1Label, Sim1Text, !sim1Why.isEmpty());
    setCaption(m_sim2Label, Sim2Text, !sim2Why.isEmpty());
    m_serialReason->setReason(serialWhy);
    m_sim1Reason->setReason(sim1Why);
    m_sim2Reason->setReason(sim2Why);
    // What else keeps Next disabled, all of it, in the order of the form.
    QStringList hint;
    if (m_testing)
        hint << QStringLiteral("Проверка настроек устройства..");
    else if (!m_testError.isEmpty())
        hint << m_testError;
    if (!serialGiven())
        hint << QStringLiteral("Введите идентификатор устройства");
    if (!m_type->currentData().isValid())
        hint << QStringLiteral("Выберите тип устройства");
    m_status->setText(hint.join(QLatin1Char('\n')));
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
    // A SIM text that is no phone number is not sent: the identifier is
    // tested alone meanwhile, so that its objection shows beside the SIM's rule.
    const QString sim1 = simAcceptable(m_sim1) ? m_sim1->text() : QString();
    if (serial == m_testedSerial && sim1 == m_testedSim1)
        return;
    // An identifier still being typed is not tested yet.
    if (!leftEdit && serial.trimmed().isEmpty())
        return;
    m_testedSerial = serial;
    m_testedSim1 = sim1;
    // The edits keep the focus and what is typed into them while the test
    // runs; a reply to older texts is recognised by its number and dropped.
    m_testing = true;
    m_testError.clear();
    const int test = ++m_testNumber;
    stateChanged();

    const NamedCall call = NamedCall(QStringLiteral("server.get_device_similar_to")).addInt(0).addString(serial).addString(sim1);
    m_client->request(PTGetTable, call.message(), this, [this, test, serial, sim1](const PBPacket &reply) {
        if (test != m_testNumber)
            return;
        m_testing = false;
        if (reply.has_errorcode()) {
            // No verdict (not sent, refused): the same texts may be tested
            // again, and an objection to a text no longer in its field goes.
            m_testedSerial.clear();
            m_testedSim1.clear();
            m_testError = ReplyError::text(reply, QStringLiteral("Не удалось проверить настройки устройства"));
            if (m_serialCheck.text != m_serial->text())
                m_serialCheck = FieldCheck();
            if (m_sim1Check.text != m_sim1->text())
                m_sim1Check = FieldCheck();
            stateChanged();
            qInfo() << "[NewDeviceWizard] device test got no verdict:" << m_testError;
            return;
        }
        // One row per object in the way; a row without text objects to nothing.
        QString serialObjection;
        QString sim1Objection;
        PBTable table;
        if (table.ParseFromString(reply.data())) {
            for (const PBTableRow &row : table.rows()) {
                if (row.values_size() < 2 || row.values(1).Value_case() != PBTableCell::kVString
                    || row.values(1).vstring().empty())
                    continue;
                const QString text = QString::fromStdString(row.values(1).vstring());
                QString &objection = text.startsWith(QStringLiteral("Сим")) ? sim1Objection : serialObjection;
                if (objection.isEmpty())
                    objection = text;
            }
        }
        m_serialCheck = FieldCheck{true, serial, serialObjection};
        m_sim1Check = FieldCheck{true, sim1, sim1Objection};
        stateChanged();
        if (!serialObjection.isEmpty() || !sim1Objection.isEmpty())
            qInfo() << "[NewDeviceWizard] device test failed:" << serialObjection << sim1Objection;
    });
}
