/*
 * Builds a fixed-size splash window from a painted picture, a progress bar and a status line, and
 * keeps it drawn while the start sequence occupies the thread. The constructor lays out the
 * widgets and places the window. After that setStatus changes the text and stepIt moves the bar,
 * and stepIt ends in paintNow, which setStatus does not call.
 */
#include "start/zrn_lf.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace zrn::store {

namespace {

// The picture area: a vertical gradient from light yellow to light cyan.
class Picture : public QWidget
{
public:
    explicit Picture(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(273, 97);
        auto *layout = new QVBoxLayout(this);
        auto *title = new QLabel(QStringLiteral("Зорник"), this);
        QFont big = title->font();
        big.setPointSize(big.pointSize() * 2);
        big.setBold(true);
        title->setFont(big);
        auto *year = new QLabel(QStringLiteral("2001г."), this);
        for (QLabel *l : {title, year}) {
            l->setAlignment(Qt::AlignCenter);
            l->setAttribute(Qt::WA_TranslucentBackground);
            layout->addWidget(l);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(255, 255, 128));
        g.setColorAt(1, QColor(128, 255, 255));
        p.fillRect(rect(), g);
    }
};

} // namespace

TForm5::TForm5(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Загрузка системы"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 220, 192));
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addWidget(new Picture(this));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    layout->addWidget(ProgressBar1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1);
    adjustSize();
    setFixedSize(sizeHint());

    // The size is already fixed here, so rect() is final: a width of 300 on an area 1920 wide from
    // 0 gives x = 959 - 149 = 810.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TForm5::setStatus(const QString &text)
{
    StatusBar1->showMessage(text);
}

void TForm5::stepIt()
{
    // QProgressBar ignores a value outside its range, so the sum is capped: from 99 a step of 10
    // gives 100, where 109 would leave the bar at 99.
    ProgressBar1->setValue(qMin(ProgressBar1->maximum(), ProgressBar1->value() + m_step));
    paintNow();
}

void TForm5::paintNow()
{
    if (isVisible())
        repaint();
    // Clicks and keys stay queued until a later event loop takes them, so they cannot start
    // anything halfway through the start; other pending events are handled here.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace zrn::store
