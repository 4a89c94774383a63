#pragma once

#include <QDockWidget>
#include <QJsonObject>
#include <QPointer>

class QDialog;
class QScreen;
class QSettings;

namespace Ui {
class DialogAlarmReport;
}

// The dock of the guard console's active alarms. It cannot be closed by the
// operator: it exists exactly while alarms exist, and the alarms manager
// deletes it with the last one. It owns the cancel dialog ("Отбой тревоги")
// with its optional report; at most one dialog is open at a time.
class AlarmsWidget : public QDockWidget
{
    Q_OBJECT
public:
    // The initial edit text of both report boxes; it counts as no choice.
    static const QString NoChoiceText;

    // settings is options.ini ("ModSecurity/UseReportForm", "ModSecurity/Solutions",
    // "ModSecurity/Operators"); it must outlive the dock.
    AlarmsWidget(QWidget *window, QSettings *settings);
    ~AlarmsWidget() override;

    // The dock's minimum width on that screen (null: the primary one).
    static int minimumDockWidth(const QScreen *screen);

    // The open cancel dialog, null when none is open.
    QDialog *dialog() const;
    Ui::DialogAlarmReport *form() const;

signals:
    // Delivered directly: the receiver may add fields to report.
    void cancelAlarm(int idDev, QJsonObject &report);

public slots:
    void showDialogReport(int idDev, const QString &question);
    void onDialogReportFinished(int res);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onDialogReportAccepted();

    QSettings *m_settings = nullptr;
    Ui::DialogAlarmReport *m_form = nullptr;
    QPointer<QDialog> m_dialog;
};
