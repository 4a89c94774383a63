// The group choice and object links dialogs of the geozone page.
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "geozones.pb.h"
#include "geozones/pagegeozones.h"
#include "geozones/pagegeozones_p.h"
#include "simpledeviceslistwidget/simpledeviceslistwidget.h"
#include "simplegeozoneslistwidget/simplegeozonestreeview.h"
#include "stores/geozonestore.h"
#include "stores/objecttreereader.h"
#include "ui_pagegeozones.h"

// The tree is filled and the present group preselected before the dialog opens. The dialog is
// shown rather than executed, so this method returns at once and the choice is taken in the
// button's handler.
void PageGeozones::onBtnGroupClicked()
{
    auto *dialog = new QDialog(this);
    connect(dialog, &QDialog::accepted, dialog, &QObject::deleteLater);
    connect(dialog, &QDialog::rejected, dialog, &QObject::deleteLater);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(QStringLiteral("Выбор группы"));

    auto *view = new SimpleGeozonesTreeView(dialog);
    view->setObjectName(QStringLiteral("groupsTree"));
    // The readers capture a copy of the name instead of the page, and each read builds a store of
    // its own on that connection.
    const QString connection = d->connectionName;
    view->treeModel.setReaders([connection] { return GeoZoneStore(connection).groupTree(); },
                               [connection] { return GeoZoneStore(connection).geoZoneNames(); });
    view->treeModel.loadGroups();
    view->expandAll();
    // In an empty tree index(0, 0) is invalid and gives match() nowhere to start. The search is by
    // the button's text and goes down into subgroups, stopping at the first hit.
    if (view->model()->rowCount() > 0) {
        const QModelIndexList found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole,
                                                            ui->btnGroup->text(), 1,
                                                            Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty()) {
            view->setCurrentIndex(found.first());
            view->scrollTo(found.first());
        }
    }

    auto *move = new QPushButton(QStringLiteral("Переместить"), dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(view);
    layout->addWidget(move);
    connect(move, &QPushButton::clicked, dialog, [this, dialog, view] {
        const QModelIndex index = view->currentIndex();
        if (!index.isValid()) {
            d->prompts.warning(dialog, QStringLiteral("Ошибка"), QStringLiteral("Группа не выбрана"));
            return;
        }
        // The sign of the row's id is dropped: a row with id -7 puts the zone into group 7.
        d->geozone.set_idgroup(qAbs(index.data(SimpleGeozonesTreeModel::IdRole).toInt()));
        d->isModified();
        // This text is also the key by which the next opening of the dialog finds the group to
        // preselect.
        ui->btnGroup->setText(index.data().toString());
        dialog->accept();
    });
    dialog->show();
}

// The ticks live in the dialog alone until Apply; only the accepted handler writes them to the
// zone, so Cancel leaves its links as they were.
void PageGeozones::onBtnLinksClicked()
{
    auto *dialog = new QDialog(this);
    // deleteLater() waits for the event loop, so the accepted handler below can still read the
    // list, whichever of the two signals comes first.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->resize(300, height());
    dialog->setWindowModality(Qt::WindowModal);
    // Named as the form's row it edits; untitled, it would carry the program's name.
    dialog->setWindowTitle(ui->lbLinks->text());

    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(4);
    auto *objects = new SimpleDevicesListWidget(dialog);
    objects->setCatalogue(std::make_shared<ObjectTreeReader>(d->connectionName));
    objects->setCheckable(true);
    objects->reload();
    objects->setSelectedIds(QList<int>(d->geozone.links().begin(), d->geozone.links().end()));
    layout->addWidget(objects);

    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Apply | QDialogButtonBox::Reset | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    // Apply and Reset have roles for which the box emits neither accepted nor rejected, so the
    // roles are told apart here by hand.
    connect(buttons, &QDialogButtonBox::clicked, dialog, [dialog, buttons, objects](QAbstractButton *button) {
        const QDialogButtonBox::ButtonRole role = buttons->buttonRole(button);
        switch (role) {
        case QDialogButtonBox::ApplyRole:
            dialog->accept();
            break;
        case QDialogButtonBox::ResetRole:
            objects->reload();
            break;
        case QDialogButtonBox::RejectRole:
            dialog->reject();
            break;
        default:
            qDebug() << "PageGeozones links dialog: button role" << role;
            break;
        }
    });
    connect(dialog, &QDialog::accepted, this, [this, objects] {
        const QList<int> ids = objects->selectedIds(true);
        ui->btnLinks->setText(linksText(ids.size()));
        // The ticked ids replace the links as a whole: links 3 and 5 with 5 and 8 ticked become 5
        // and 8. Without the clearing 3 would stay and 5 would be there twice.
        d->geozone.clear_links();
        for (int id : ids)
            d->geozone.add_links(id);
        d->isModified();
    });
    dialog->show();
    dialog->setEnabled(true);
}
