/*
 * Builds the page that collects the name, number, model and icon of a new object and publishes
 * them as wizard fields, from which the commit page later reads them. Next stays disabled until
 * isComplete() accepts the name, and the same test drives the status line, so button and hint
 * agree.
 */
#include "newdevicewizard/devicenamepage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "iconsviewer/iconsviewerbutton.h"
#include "stores/objectstore.h"
#include "stores/objecttreereader.h"

DeviceNamePage::DeviceNamePage(int idGroup, QWidget *parent)
    : QWizardPage(parent)
{
    setTitle(QStringLiteral("Добавление нового объекта"));
    setSubTitle(QStringLiteral("Мастер поможет создать объект"));

    m_group = new QLabel(QStringLiteral("Без группы"), this);
    m_group->setTextFormat(Qt::PlainText);
    if (const std::optional<QString> name = ObjectStore().groupName(idGroup))
        m_group->setText(*name);

    m_name = new QLineEdit(this);
    m_number = new QLineEdit(this);
    m_model = new QLineEdit(this);
    m_icon = new IconsViewerButton(this, false, QStringLiteral("devices"));
    m_icon->setCatalogue(std::make_shared<ObjectTreeReader>());
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Группа"), this), 0, 0);
    grid->addWidget(m_group, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Название объекта*"), this), 1, 0);
    grid->addWidget(m_name, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Гос. номер"), this), 2, 0);
    grid->addWidget(m_number, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Марка ТС"), this), 3, 0);
    grid->addWidget(m_model, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Значок"), this), 4, 0);
    grid->addWidget(m_icon, 4, 1);
    grid->addWidget(m_status, 5, 1);

    // The asterisk makes the field mandatory, and for such a field Qt asks isComplete() again at
    // each change of the text; the page needs no completeChanged() of its own.
    registerField(QStringLiteral("deviceName*"), m_name);
    registerField(QStringLiteral("deviceInfoNumber"), m_number);
    registerField(QStringLiteral("deviceInfoModel"), m_model);
    // QWizard doesn't know this widget's type, so the property and its change signal are named
    // here.
    registerField(QStringLiteral("deviceIcon"), m_icon, "idIcon", SIGNAL(idIconChanged()));

    auto showHint = [this] {
        m_status->setText(isComplete() ? QString() : QStringLiteral("Введите название объекта"));
    };
    connect(m_name, &QLineEdit::textChanged, this, showHint);
    // Sets the first hint: the page has no wizard yet, so the base isComplete() returns true and
    // the test of m_name decides.
    showHint();
}

bool DeviceNamePage::isComplete() const
{
    // A name of blanks only names nothing in the object list.
    return QWizardPage::isComplete() && !m_name->text().trimmed().isEmpty();
}
