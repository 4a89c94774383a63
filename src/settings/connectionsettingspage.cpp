/*
 * Builds the connection tab, moves the server choice and the proxy values between its fields and
 * the settings, and refuses a proxy that cannot be used. The constructor fills the server box
 * before it connects the signals, so it hides the address row itself; afterwards load and the
 * operator drive the fields through the same slots. Empty item data in the server box marks the
 * manual entry, and load, save and onServerChoiceChanged all rely on that. Options that load cuts
 * from a manual address wait in m_hostOptions until save appends them again.
 */
#include "settings/connectionsettingspage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include "general/protectedstorage.h"
#include "session/connectionsettings.h"
#include "settings/inlineerror.h"

using namespace SettingsWidgets;

namespace {
// load and save share these keys; a renamed one would leave the values already stored unread.
const QString ProxyEnabledKey = QStringLiteral("Proxy/Enabled");
const QString ProxyHostKey = QStringLiteral("Proxy/HostName");
const QString ProxyPortKey = QStringLiteral("Proxy/Port");
const QString ProxyUserKey = QStringLiteral("Proxy/User");
const QString ProxyPasswordKey = QStringLiteral("Proxy/Password");

// As text, since it serves both as the grey hint and as the value check() tests when the port
// field is empty.
QString defaultProxyPort()
{
    return QString::number(ConnectionSettings::DefaultProxyPort);
}

// An empty proxy field stands for what the connection uses without the key:
// the default shows in grey, and the tool tip says what the field is for.
void showDefault(QLineEdit *edit, const QString &purpose, const QString &value)
{
    edit->setPlaceholderText(value);
    // The two-argument arg() fills both places in one pass, so a "%1" inside either text stays as
    // it is.
    edit->setToolTip(QStringLiteral("%1; пустое поле — %2").arg(purpose, value));
}

// The field's text under key; an empty field leaves the key absent, as the
// connection reads an empty value like an absent one.
void writeProxyText(QSettings &s, const QString &key, const QString &text)
{
    // An absent key reads as empty text, so absent and empty compare alike.
    const QString stored = s.value(key).toString();
    if (text.isEmpty()) {
        // A key stored with an empty value stays where it is, as it reads the same as none.
        if (!stored.isEmpty())
            s.remove(key);
    } else if (text != stored) {
        s.setValue(key, text);
    }
}
}

ConnectionSettingsPage::ConnectionSettingsPage(const QStringList &servers, QWidget *parent)
    : SettingsPage(QStringLiteral("tabConnection"), parent)
{
    QGroupBox *service = group(QStringLiteral("Сервис мониторинга"), this);
    auto *serviceLayout = new QGridLayout(service);
    tighten(serviceLayout);
    serviceLayout->addWidget(rightLabel(QStringLiteral("Сервер"), service), 0, 0);
    cmBoxHost = new QComboBox(service);
    cmBoxHost->setObjectName(QStringLiteral("cmBoxHost"));
    serviceLayout->addWidget(cmBoxHost, 0, 1);
    lbHost = rightLabel(QStringLiteral("Адрес"), service);
    lbHost->setObjectName(QStringLiteral("lbHost"));
    edHost = lineEdit("edHost", QString(), service);
    serviceLayout->addWidget(lbHost, 1, 0);
    serviceLayout->addWidget(edHost, 1, 1);
    // The address row keeps its place while hidden: choosing another server
    // moves nothing below it.
    for (QWidget *widget : {static_cast<QWidget *>(lbHost), static_cast<QWidget *>(edHost)}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
    sections()->addWidget(service);

    QGroupBox *proxy = group(QStringLiteral("Прокси-сервер"), this);
    proxy->setObjectName(QStringLiteral("grBoxProxy"));
    auto *proxyLayout = new QGridLayout(proxy);
    tighten(proxyLayout);
    chBoxUseProxy = checkBox("chBoxUseProxy", QStringLiteral("Использовать прокси-сервер"), proxy);
    proxyLayout->addWidget(chBoxUseProxy, 0, 0, 1, 3);
    proxyLayout->addWidget(rightLabel(QStringLiteral("Сервер:"), proxy), 1, 0);
    edProxyHostName = lineEdit("edProxyHostName", QString(), proxy);
    showDefault(edProxyHostName, QStringLiteral("IP-адрес или имя сервера"), ConnectionSettings::defaultProxyHost());
    edProxyPort = lineEdit("edProxyPort", QString(), proxy);
    showDefault(edProxyPort, QStringLiteral("Порт"), defaultProxyPort());
    edProxyPort->setMaximumWidth(50);
    proxyLayout->addWidget(edProxyHostName, 1, 1);
    proxyLayout->addWidget(edProxyPort, 1, 2);
    proxyLayout->addWidget(rightLabel(QStringLiteral("Логин:"), proxy), 2, 0);
    edProxyLogin = lineEdit("edProxyLogin", QString(), proxy);
    showDefault(edProxyLogin, QStringLiteral("Имя пользователя"), ConnectionSettings::defaultProxyUser());
    proxyLayout->addWidget(edProxyLogin, 2, 1, 1, 2);
    proxyLayout->addWidget(rightLabel(QStringLiteral("Пароль:"), proxy), 3, 0);
    edProxyPassword = lineEdit("edProxyPassword", QStringLiteral("Пароль"), proxy);
    edProxyPassword->setEchoMode(QLineEdit::Password);
    proxyLayout->addWidget(edProxyPassword, 3, 1, 1, 2);
    m_proxyError = new InlineError("lbProxyError", proxy);
    proxyLayout->addWidget(m_proxyError, 4, 1, 1, 2);
    // Has to match the unticked box by hand: setting an unticked box to false emits no toggled(),
    // so loading a proxy that is off would not disable the fields.
    for (QLineEdit *edit : {edProxyHostName, edProxyPort, edProxyLogin, edProxyPassword})
        edit->setEnabled(false);
    sections()->addWidget(proxy);
    sections()->addStretch();

    fillServerList(servers);
    // The box now stands on "Автовыбор", but its signal is not connected yet, so the address row
    // is hidden here.
    edHost->hide();
    lbHost->hide();
    // Connected before the values are loaded: a stored manual server shows
    // its address, a ticked proxy enables its fields.
    connect(cmBoxHost, qOverload<int>(&QComboBox::currentIndexChanged), this, &ConnectionSettingsPage::onServerChoiceChanged);
    connect(chBoxUseProxy, &QCheckBox::toggled, this, &ConnectionSettingsPage::setProxyFieldsEnabled);
    // What was said about the proxy goes once the operator changes it.
    connect(chBoxUseProxy, &QCheckBox::toggled, m_proxyError, &InlineError::clearError);
    // textEdited() comes from typing, not from setText(), so loading does not trigger it. Login
    // and password are left out because checkProxy() does not test them.
    for (QLineEdit *edit : {edProxyHostName, edProxyPort})
        connect(edit, &QLineEdit::textEdited, m_proxyError, &InlineError::clearError);
}

// Reports one problem at a time: the port is looked at only once the host has passed. It reads no
// field, so the caller must fill in the defaults first; an empty host or port is a problem here.
ConnectionSettingsPage::ProxyProblem ConnectionSettingsPage::checkProxy(const QString &host, const QString &port)
{
    ProxyProblem problem;
    QUrl url;
    // QUrl judges the syntax: a host that strict mode does not accept leaves the URL invalid or
    // without a host, which is tested below.
    url.setHost(host, QUrl::StrictMode);
    // Tested first, so a host of blanks alone counts as missing and not as wrong.
    if (host.trimmed().isEmpty()) {
        problem = {ProxyProblem::Host, QStringLiteral("Укажите адрес прокси-сервера")};
    } else if (host != host.trimmed() || !url.isValid() || url.host().isEmpty()) {
        problem = {ProxyProblem::Host, QStringLiteral("Адрес прокси-сервера указан неверно")};
    } else {
        bool number = false;
        // toUInt() skips blanks around a number: " 8080" converts, and only the comparison with
        // the trimmed text refuses it. "80a" fails to convert, while "70000" converts and is
        // refused as above 65535.
        const uint value = port.toUInt(&number);
        if (!number || value < 1 || value > 65535 || port != port.trimmed())
            problem = {ProxyProblem::Port, QStringLiteral("Порт прокси-сервера — число от 1 до 65535")};
    }
    return problem;
}

bool ConnectionSettingsPage::check()
{
    // A proxy that is off is stored as typed: it is not used. An empty field
    // is its default.
    const QString host = edProxyHostName->text();
    const QString port = edProxyPort->text();
    // With the box ticked and both fields empty, the default host and port are what gets tested.
    const ProxyProblem problem = chBoxUseProxy->isChecked()
        ? checkProxy(host.isEmpty() ? ConnectionSettings::defaultProxyHost() : host,
                     port.isEmpty() ? defaultProxyPort() : port)
        : ProxyProblem();
    QWidget *field = problem.field == ProxyProblem::Host ? edProxyHostName
        : problem.field == ProxyProblem::Port           ? edProxyPort
                                                         : nullptr;
    // Called on success too: the empty text hides a message left from an earlier refusal, and the
    // null field moves no focus.
    m_proxyError->showFor(field, problem.text);
    return problem.field == ProxyProblem::None;
}

void ConnectionSettingsPage::fillServerList(const QStringList &servers)
{
    cmBoxHost->clear();
    cmBoxHost->addItem(QStringLiteral("Автовыбор"), QStringLiteral("auto"));
    for (const QString &entry : servers) {
        const QStringList parts = entry.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (parts.size() == 2)
            cmBoxHost->addItem(parts.at(0), parts.at(1));
    }
    cmBoxHost->addItem(QStringLiteral("Указать вручную"), QString());
    cmBoxHost->setCurrentIndex(0);
}

void ConnectionSettingsPage::onServerChoiceChanged(int index)
{
    const bool manual = cmBoxHost->itemData(index).toString().isEmpty();
    edHost->setVisible(manual);
    lbHost->setVisible(manual);
}

// Disabled fields keep their text, and save() writes it whether the proxy is on or off.
void ConnectionSettingsPage::setProxyFieldsEnabled(bool enabled)
{
    for (QLineEdit *edit : {edProxyHostName, edProxyPort, edProxyLogin, edProxyPassword})
        edit->setEnabled(enabled);
}

void ConnectionSettingsPage::load(QSettings &s)
{
    const QString server = s.value(QStringLiteral("Server"), QStringLiteral("auto")).toString();
    // Only the part before the first ";" is shown. split() with KeepEmptyParts returns at least
    // one part, so first() is valid even for an empty value.
    const QString host = server.split(QLatin1Char(';'), Qt::KeepEmptyParts).first();
    const int hostIndex = cmBoxHost->findData(host, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (hostIndex >= 0) {
        cmBoxHost->setCurrentIndex(hostIndex);
    } else {
        cmBoxHost->setCurrentIndex(cmBoxHost->findData(QString(), Qt::UserRole, Qt::MatchExactly));
        // "127.0.0.1:36167|unsecure": the box shows the address; the options
        // after "|" stay with it.
        const int bar = host.indexOf(QLatin1Char('|'));
        // In the example the bar is at index 15: the box gets the 15 characters before it,
        // m_hostOptions gets "|unsecure".
        edHost->setText(bar < 0 ? host : host.left(bar));
        m_hostOptions = bar < 0 ? QString() : host.mid(bar);
    }

    // What the file holds: an absent key is an empty field, its default the
    // grey hint.
    chBoxUseProxy->setChecked(s.value(ProxyEnabledKey, false).toBool());
    edProxyHostName->setText(s.value(ProxyHostKey).toString());
    edProxyPort->setText(s.value(ProxyPortKey).toString());
    edProxyLogin->setText(s.value(ProxyUserKey).toString());
    edProxyPassword->setText(ProtectedStorage::readPassword(s, ProxyPasswordKey));
}

void ConnectionSettingsPage::save(QSettings &s)
{
    QString server = cmBoxHost->currentData().toString();
    if (server.isEmpty()) {
        server = edHost->text().trimmed();
        // The kept options also follow an address that was changed. One typed with its own "|" or
        // with a scheme is stored as typed.
        if (!server.isEmpty() && !server.contains(QLatin1Char('|')) && !server.contains(QLatin1String("://")))
            server += m_hostOptions;
    }
    // A manual choice without an address leaves the stored server as it was.
    if (!server.isEmpty()) {
        const QString stored = s.value(QStringLiteral("Server"), QStringLiteral("auto")).toString();
        // Only the first part is compared, so an unchanged choice leaves a stored "a;b" whole;
        // another choice replaces all of it.
        if (server != stored.split(QLatin1Char(';'), Qt::KeepEmptyParts).first())
            s.setValue(QStringLiteral("Server"), server);
    }

    // The last argument repeats the default load() uses for an absent key; the two must stay
    // equal.
    writeChanged(s, ProxyEnabledKey, chBoxUseProxy->isChecked(), false);
    writeProxyText(s, ProxyHostKey, edProxyHostName->text());
    writeProxyText(s, ProxyPortKey, edProxyPort->text());
    writeProxyText(s, ProxyUserKey, edProxyLogin->text());
    if (edProxyPassword->text() != ProtectedStorage::readPassword(s, ProxyPasswordKey))
        ProtectedStorage::writePassword(s, ProxyPasswordKey, edProxyPassword->text());
}
