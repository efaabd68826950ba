#pragma once

#include <QDialog>
#include <QtGlobal>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace zrn::ftp {

// The copy window: the two paths of a copy, its progress in bytes and a
// cancel button. The FTP window shows it while a copy runs and hides it on
// every outcome; made once at start.
class TFCFIndicate : public QDialog
{
    Q_OBJECT

public:
    explicit TFCFIndicate(QWidget *parent = nullptr);

    // Shows the window, centred, with the two paths and empty bars. It blocks
    // the other windows while it is up, so nothing else starts during the
    // copy, and it stays usable over the FTP window.
    void start(const QString &source, const QString &target);
    // R bytes out of T on both bars and in the status line.
    void setProgress(qint64 received, qint64 total);

    // "Отменить": hides the window and asks the copy to stop; the FTP window
    // aborts the transfer and disconnects once the transfer has returned.
    void Button1Click();

signals:
    void cancelRequested();

protected:
    // Closing the window while a copy runs is a cancel.
    void reject() override;

private:
    // The controls, named as their object names; tests reach them by those.
    QGroupBox *GroupBox1; // "Тихо"
    QGroupBox *GroupBox2; // "Сопирование"
    QLabel *Label1; // the source path
    QLabel *Label2; // the target path
    QProgressBar *ProgressBar1;
    QProgressBar *Gauge1;
    QPushButton *Button1; // "Отменить"
    QStatusBar *StatusBar1;
};

} // namespace zrn::ftp
