#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QStatusBar;

namespace zrn::store {

// The splash window shown while the program starts: a gradient picture with
// the title, a progress bar and one status line.
class TForm5 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm5(QWidget *parent = nullptr);

    QProgressBar *ProgressBar1;
    QStatusBar *StatusBar1;

    void setStatus(const QString &text);
    // Advances the bar by its step and paints the window at once.
    void stepIt();
    void setStep(int step) { m_step = step; }
    // Paints now: the event loop does not run during the start.
    void paintNow();

private:
    int m_step = 10;
};

} // namespace zrn::store
