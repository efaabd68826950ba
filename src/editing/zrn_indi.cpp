#include "editing/zrn_indi.h"

#include <QApplication>
#include <QGroupBox>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace zrn::importing {

namespace {

constexpr qint64 PaintIntervalMs = 50;

} // namespace

TFimport::TFimport(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Fimport"));
    setWindowTitle(QStringLiteral("Импорт"));
    setModal(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pimport = new QWidget(this);
    pimport->setObjectName(QStringLiteral("pimport"));
    auto *panel = new QVBoxLayout(pimport);
    GBimport = new QGroupBox(QStringLiteral("Загрузка документов"), pimport);
    GBimport->setObjectName(QStringLiteral("GBimport"));
    GBimport->setMinimumHeight(40);
    panel->addWidget(GBimport);
    Gimport = new QProgressBar(pimport);
    Gimport->setObjectName(QStringLiteral("Gimport"));
    Gimport->setOrientation(Qt::Horizontal);
    Gimport->setFormat(QStringLiteral("%p%"));
    Gimport->setTextVisible(true);
    Gimport->setRange(0, 100);
    Gimport->setValue(0);
    panel->addWidget(Gimport);
    layout->addWidget(pimport);

    SBfimport = new QStatusBar(this);
    SBfimport->setObjectName(QStringLiteral("SBfimport"));
    SBfimport->setSizeGripEnabled(false);
    layout->addWidget(SBfimport);

    resize(320, 130);
}

void TFimport::start()
{
    Gimport->setRange(0, 100);
    Gimport->setValue(0);
    SBfimport->clearMessage();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    paintNow(true);
}

void TFimport::finish()
{
    SBfimport->setUpdatesEnabled(true);
    hide();
}

void TFimport::setStatus(const QString &text)
{
    // A new message asks the status bar to repaint its part, which costs
    // more than converting an order; it is painted with the window, at most
    // every PaintIntervalMs, as the gauge is. Its messages still go out one
    // by one.
    if (isVisible() && SBfimport->updatesEnabled())
        SBfimport->setUpdatesEnabled(false);
    SBfimport->showMessage(text);
    paintNow();
}

void TFimport::setMaximum(int maximum)
{
    // A gauge whose range is empty turns into a busy indicator; an empty file
    // shows an empty gauge instead.
    Gimport->setRange(0, qMax(maximum, 1));
    Gimport->setValue(0);
    paintNow();
}

void TFimport::setPosition(int position)
{
    // The gauge works out on every change whether it has to repaint, which
    // costs more than converting an order; it moves when the percentage it
    // shows changes, and at the end.
    const int maximum = Gimport->maximum();
    position = qMin(position, maximum);
    if (position != maximum
        && qint64(position) * 100 / maximum == qint64(Gimport->value()) * 100 / maximum)
        return;
    // The gauge would repaint itself at once; it is painted with the window,
    // at most every PaintIntervalMs, as the status bar is.
    Gimport->setUpdatesEnabled(false);
    Gimport->setValue(position);
    Gimport->setUpdatesEnabled(true);
    paintNow();
}

void TFimport::paintNow(bool force)
{
    if (!isVisible())
        return;
    // An import asks after every line, and reading the clock costs as much
    // as setting a status text: it is read every 32nd time.
    if (!force && m_painted.isValid() && (++m_unpainted % 32 != 0 || m_painted.elapsed() < PaintIntervalMs))
        return;
    m_unpainted = 0;
    m_painted.start();
    SBfimport->setUpdatesEnabled(true);
    repaint();
    // A window system paints a window only once it has been exposed, which
    // takes an event; user input stays queued until the import is over.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace zrn::importing
