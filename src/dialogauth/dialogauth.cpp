#include "dialogauth/dialogauth.h"

#include <QDebug>
#include <QSettings>

#include "general/accountsettings.h"
#include "general/protectedstorage.h"
#include "ui_dialogauth.h"

namespace {

// The database a login without "@" goes to.
const QString DefaultDatabase = QStringLiteral("s0");

// Login and database of the user field: the text before the first "@" and the
// text after it up to a second "@"; "s0" when no database is given.
QPair<QString, QString> splitUser(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('@'));
    return {parts.first(), parts.size() >= 2 ? parts.at(1) : DefaultDatabase};
}

} // namespace

DialogAuth::DialogAuth(QWidget *parent, const double &scaleRatio, QSettings *settings)
    : QDialog(parent)
    , ui(new Ui::DialogAuth)
    , m_settings(settings)
{
    ui->setupUi(this);
    setFixedSize(int(298 * scaleRatio), int(231 * scaleRatio));
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    connect(ui->btnOk, &QPushButton::clicked, this, &DialogAuth::logOn);
    // What was said about an empty field goes once the operator types.
    for (QLineEdit *edit : {ui->editUser, ui->editPass})
        connect(edit, &QLineEdit::textEdited, this, [this] { showError(nullptr, QString()); });
    // The logo stays in the middle however wide the scaled window is.
    ui->gridLayout->setAlignment(ui->label_3, Qt::AlignCenter);
    // The message line keeps its place while hidden: the fields do not move when it shows.
    QSizePolicy errorPolicy = ui->lbError->sizePolicy();
    errorPolicy.setRetainSizeWhenHidden(true);
    ui->lbError->setSizePolicy(errorPolicy);
    ui->lbError->hide();
    setWindowFlags(windowFlags() | Qt::Tool);
}

DialogAuth::~DialogAuth()
{
    qDebug() << "~DialogAuth";
}

void DialogAuth::setLoginData(const QString &login, const QString &password,
                              const QString &database)
{
    // The field names the database the login goes to, the default one too
    // (an empty stored database is sent as "s0"). Without a login there is
    // nothing to fill in: the field shows its "login@server" placeholder.
    const QString shownDatabase = database.isEmpty() ? DefaultDatabase : database.toLower();
    ui->editUser->setText(login.isEmpty() ? QString() : QStringLiteral("%1@%2").arg(login, shownDatabase));
    ui->editPass->setText(password);
}

void DialogAuth::logOn()
{
    const auto user = splitUser(ui->editUser->text());
    // A login that cannot succeed is not sent: the server would only refuse
    // it, and a refusal forgets the stored credentials.
    if (user.first.trimmed().isEmpty()) {
        showError(ui->editUser, tr("Введите логин"));
        return;
    }
    if (ui->editPass->text().isEmpty()) {
        showError(ui->editPass, tr("Введите пароль"));
        return;
    }
    showError(nullptr, QString());
    ui->btnOk->setText(tr("ВХОД..."));
    ui->btnOk->setEnabled(false);
    emit tryLogin(user.first, ui->editPass->text(), user.second, QString());
}

void DialogAuth::showError(QLineEdit *field, const QString &text)
{
    ui->lbError->setText(text);
    ui->lbError->setVisible(!text.isEmpty());
    if (field)
        field->setFocus(Qt::OtherFocusReason);
}

void DialogAuth::onAuthSuccess()
{
    if (m_settings && ui->chbSave->isChecked()) {
        const auto user = splitUser(ui->editUser->text());
        m_settings->setValue(QLatin1String(AccountSettings::kUser), user.first);
        ProtectedStorage::writePassword(*m_settings, QLatin1String(AccountSettings::kPassword),
                                        ui->editPass->text());
        m_settings->setValue(QLatin1String(AccountSettings::kDatabase), user.second);
        m_settings->remove(QLatin1String(AccountSettings::kIdServer));
    }
    accept();
}

void DialogAuth::onAuthFailed()
{
    // After a refusal the button reads "OK": pressing it tries again.
    ui->btnOk->setText(tr("OK"));
    ui->btnOk->setEnabled(true);
}
