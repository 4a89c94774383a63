/*
 * A button that opens a modal icon picker and keeps what was chosen there. A click builds the
 * dialog, hands the picker the catalogue and the present choice, and waits for its selected
 * signal, which updates the button and ends the dialog. Single mode keeps an id and a picture path
 * as dynamic properties, multi mode a list of ids; both announce changes through idIconChanged.
 */
#include "iconsviewer/iconsviewerbutton.h"

#include <QDialog>
#include <QVBoxLayout>

#include "iconsviewer/iconsviewertablewidget.h"
#include "iconsviewer/iconsviewerwidget.h"

IconsViewerButton::IconsViewerButton(QWidget *parent, bool multi, const QString &source)
    : QPushButton(parent)
    , m_multi(multi)
    , m_source(source)
{
    if (m_multi) {
        setText(QStringLiteral("Выбрать.."));
    } else {
        setFixedSize(40, 40);
        setIconSize(QSize(32, 32));
        setIcon(0, QStringLiteral("/images/") + m_source + QStringLiteral("/0.png"));
    }
    connect(this, &QPushButton::clicked, this, &IconsViewerButton::onClicked);
}

void IconsViewerButton::setCatalogue(std::shared_ptr<const DevicesCatalogue> catalogue)
{
    m_catalogue = std::move(catalogue);
}

int IconsViewerButton::idIcon() const
{
    // Reads as 0 until an id has been set.
    return property("iconId").toInt();
}

void IconsViewerButton::setIdIcon(int idIcon)
{
    setProperty("iconId", idIcon);
    emit idIconChanged();
}

void IconsViewerButton::setIcon(int idIcon, const QString &path)
{
    const QString file = iconPictureFile(path);
    QPushButton::setIcon(file.isEmpty() ? QIcon() : QIcon(file));
    // Stored before setIdIcon emits its signal, so a slot that reads the path finds the new one.
    setProperty("iconSource", path);
    setIdIcon(idIcon);
}

void IconsViewerButton::setIdIconList(QList<int> list)
{
    // The signal goes out even when the list is the same as before.
    if (list != m_idIconList)
        m_idIconList = list;
    emit idIconChanged();
    setText(m_idIconList.isEmpty() ? QStringLiteral("Выбрать..")
                                   : QStringLiteral("Выбрано: %1").arg(m_idIconList.size()));
}

void IconsViewerButton::onClicked()
{
    // The pointer becomes null by itself when the dialog is deleted, and the button can then open
    // the next one.
    if (m_dialog)
        return;
    auto *dialog = new QDialog(this);
    m_dialog = dialog;
    dialog->setWindowTitle(QStringLiteral("Пиктограммы"));
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *picker = new IconsViewerWidget(dialog, m_multi, m_source);
    picker->setCatalogue(m_catalogue);
    picker->loadIcons();
    picker->setMinimumSize(520, 300);
    // With the dialog as context the connection ends with it. The dialog is deleted later, not
    // here, because the picker inside it is still emitting.
    connect(picker, &IconsViewerWidget::selected, dialog, [this, picker, dialog](const QList<int> &list) {
        if (m_multi) {
            setIdIconList(list);
        } else if (!list.isEmpty()) {
            const PBDevIcon icon = picker->iconById(list.first());
            // An unset id reads as 0, so for icon 0 the comparison alone would not tell a found
            // icon from an empty one.
            if (icon.id() == list.first() && icon.has_id())
                setIcon(icon.id(), QString::fromStdString(icon.source()));
        }
        dialog->deleteLater();
    });
    if (m_multi)
        picker->setSelectedIds(m_idIconList);
    else
        picker->setCurrentIcon(idIcon());
    layout->addWidget(picker);
    dialog->show();
}
