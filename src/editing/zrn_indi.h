#pragma once

#include "import/importprogress.h"

#include <QDialog>
#include <QElapsedTimer>

class QGroupBox;
class QProgressBar;
class QStatusBar;
class QWidget;

namespace zrn::importing {

// The progress window of the payment-order import: a gauge of the share done
// and a status line. It is made once at program start, never modal, and the
// import only shows, fills and hides it.
class TFimport : public QDialog, public OrderImportProgress
{
    Q_OBJECT

public:
    explicit TFimport(QWidget *parent = nullptr);

    // Shows the window at the centre of the screen with an empty gauge and
    // status line, painted at once.
    void start() override;
    void setStatus(const QString &text) override;
    void setMaximum(int maximum) override;
    // The gauge follows in steps of one per cent, and reaches the maximum.
    void setPosition(int position) override;
    void finish() override;

private:
    // Named as their object names; tests reach them by those.
    QWidget *pimport;
    QGroupBox *GBimport; // "Загрузка документов"
    QProgressBar *Gimport;
    QStatusBar *SBfimport;

    // The import holds the event loop, so the window paints itself as it
    // changes; a few times a second is as often as anyone can read it.
    void paintNow(bool force = false);

    QElapsedTimer m_painted;
    int m_unpainted = 0; // calls since the clock was last read
};

} // namespace zrn::importing
