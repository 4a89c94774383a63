#include "newdevicewizard/newdevicewizard.h"

#include <QAbstractButton>
#include <QDebug>
#include <QMessageBox>

#include "newdevicewizard/devicecommitpage.h"
#include "newdevicewizard/devicenamepage.h"
#include "newdevicewizard/devicesensorspage.h"
#include "newdevicewizard/devicetypepage.h"
#include "widgets/titlefit.h"
#include "widgets/wheelguard.h"

NewDeviceWizard::NewDeviceWizard(WebSocketClient *client, QWidget *parent)
    : QWizard(parent)
    , m_client(client)
{
    connect(this, &QWizard::currentIdChanged, this, &NewDeviceWizard::onCurrentIdChanged);
    // The pages come later, by init.
    WheelGuard::protect(this);
}

NewDeviceWizard::~NewDeviceWizard()
{
    qDebug() << "[NewDeviceWizard] destroyed";
}

void NewDeviceWizard::init(const int &idGroup)
{
    setWindowTitle(QStringLiteral("Мастер добавления объекта"));
    setWizardStyle(QWizard::ModernStyle);
    // The buttons read Russian whatever translations the system has.
    setButtonText(QWizard::BackButton, QStringLiteral("< Назад"));
    setButtonText(QWizard::NextButton, QStringLiteral("Далее >"));
    setButtonText(QWizard::FinishButton, QStringLiteral("Готово"));
    setButtonText(QWizard::CancelButton, QStringLiteral("Отмена"));
    setPage(NamePage, new DeviceNamePage(idGroup, this));
    auto *typePage = new DeviceTypePage(m_client, this);
    connect(typePage, &DeviceTypePage::allowNextStep, this, [this](bool enabled) {
        if (currentId() == TypePage)
            button(QWizard::NextButton)->setEnabled(enabled);
    });
    setPage(TypePage, typePage);
    setPage(SensorsPage, new DeviceSensorsPage(this));
    m_commitPage = new DeviceCommitPage(m_client, idGroup);
    connect(m_commitPage, &DeviceCommitPage::saveComplited, this, &NewDeviceWizard::onSaveComplited);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    // Going back keeps what was typed on the page left: without this option
    // the wizard resets a page's fields to their first values on the way
    // back, losing the identifier and SIM numbers the server has just
    // accepted.
    setOption(QWizard::IndependentPages, true);
    setOption(QWizard::NoCancelButtonOnLastPage, true);
    setPage(CommitPage, m_commitPage);
    // Every page as wide as the widest needs: the wizard takes its width from
    // the page it opens on, and a narrower first page would otherwise squeeze
    // the device page's fields and reasons once a fitted title has fixed it.
    int widest = 0;
    for (int id : pageIds())
        widest = qMax(widest, page(id)->minimumSizeHint().width());
    for (int id : pageIds())
        page(id)->setMinimumWidth(widest);
}

void NewDeviceWizard::showEvent(QShowEvent *event)
{
    // QWizard keeps its minimum width at what its current page needs only
    // while no one else has set one: the title is fitted once the wizard has
    // measured its page, so that a title fitted before would not leave the
    // pages narrower than their fields and reasons need.
    QWizard::showEvent(event);
    TitleFit::fit(this);
}

int NewDeviceWizard::nextId() const
{
    if (currentId() == TypePage)
        return field(QStringLiteral("sensorsSetup")).toBool() ? CommitPage : SensorsPage;
    return QWizard::nextId();
}

void NewDeviceWizard::onCurrentIdChanged()
{
    if (currentId() != CommitPage)
        return;
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Подтверждение"),
                                QStringLiteral("Сохранить объект?"), QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        // The window manager may activate the main window next: the keys
        // come back to the wizard.
        if (isVisible())
            activateWindow();
        if (currentId() != CommitPage)
            return;
        if (box->clickedButton() != box->button(QMessageBox::Yes)) {
            m_commitPage->showNotSaved();
            return;
        }
        button(QWizard::BackButton)->setEnabled(false);
        button(QWizard::FinishButton)->setEnabled(false);
        m_commitPage->saveDevice();
    });
    box->open();
}

void NewDeviceWizard::onSaveComplited()
{
    button(QWizard::FinishButton)->setEnabled(true);
    button(QWizard::BackButton)->setEnabled(false);
}
