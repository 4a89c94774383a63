#pragma once

#include <QList>
#include <QPointer>
#include <QPushButton>

#include <QDialog>

#include <memory>

class DevicesCatalogue;

// A button that opens the icon picker of one icon set in the dialog
// "Пиктограммы". Single mode shows the chosen icon and keeps its id in the
// property idIcon; multi mode shows how many icons are chosen.
class IconsViewerButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(int idIcon READ idIcon WRITE setIdIcon NOTIFY idIconChanged)
public:
    IconsViewerButton(QWidget *parent, bool multi, const QString &source);

    // What the picker lists; it is empty while there is none.
    void setCatalogue(std::shared_ptr<const DevicesCatalogue> catalogue);

    int idIcon() const;
    // Changes the id only; the picture shown stays.
    void setIdIcon(int idIcon);
    // Shows the picture at the catalogue path (under the per-user application
    // data folder) and makes idIcon the chosen icon.
    void setIcon(int idIcon, const QString &path);

    void setIdIconList(QList<int> list);
    QList<int> idIconList() const { return m_idIconList; }

    bool isMulti() const { return m_multi; }
    // The open picker dialog, null while none is open.
    QDialog *pickerDialog() const { return m_dialog; }

signals:
    void idIconChanged();

public slots:
    void onClicked();

private:
    bool m_multi = false;
    QString m_source;
    std::shared_ptr<const DevicesCatalogue> m_catalogue;
    QList<int> m_idIconList;
    QPointer<QDialog> m_dialog;
};
