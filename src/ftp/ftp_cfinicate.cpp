/*
 * Builds the copy window once and reuses it for each copy. start() clears what the last copy left
 * and shows the window, then setProgress() turns byte counts into one bar state for both bars. The
 * cancel button and closing the visible window take the same path, which hides the window and
 * emits cancelRequested; the transfer itself is stopped elsewhere.
 */
#include "ftp/ftp_cfinicate.h"

#include "ftp/transfer.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace zrn::ftp {

namespace {

// Hands the widget back with its own type, so creating, naming and assigning it fit in one
// expression.
template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TFCFIndicate::TFCFIndicate(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FCFIndicate"));
    setWindowTitle(QStringLiteral("Копирование файла"));
    setWindowModality(Qt::ApplicationModal);

    auto *layout = new QVBoxLayout(this);
    GroupBox1 = named(new QGroupBox(QStringLiteral("Тихо"), this), "GroupBox1");
    auto *outer = new QVBoxLayout(GroupBox1);
    GroupBox2 = named(new QGroupBox(QStringLiteral("Сопирование"), GroupBox1), "GroupBox2");
    auto *inner = new QVBoxLayout(GroupBox2);
    auto *paths = new QHBoxLayout;
    // The paths come from a server's listing: shown as the plain text they are.
    Label1 = named(new QLabel(GroupBox2), "Label1");
    Label1->setTextFormat(Qt::PlainText);
    Label2 = named(new QLabel(GroupBox2), "Label2");
    Label2->setTextFormat(Qt::PlainText);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    paths->addWidget(Label1);
    paths->addStretch();
    paths->addWidget(Label2);
    inner->addLayout(paths);
    inner->addStretch();
    ProgressBar1 = named(new QProgressBar(GroupBox2), "ProgressBar1");
    ProgressBar1->setOrientation(Qt::Horizontal);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    inner->addWidget(ProgressBar1);
    outer->addWidget(GroupBox2);
    Gauge1 = named(new QProgressBar(GroupBox1), "Gauge1");
    Gauge1->setFormat(QStringLiteral("%p%"));
    Gauge1->setTextVisible(true);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    QPalette fuchsia = Gauge1->palette();
    fuchsia.setColor(QPalette::Highlight, QColor(255, 0, 255));
    Gauge1->setPalette(fuchsia);
    outer->addWidget(Gauge1);
    Button1 = named(new QPushButton(QStringLiteral("Отменить"), GroupBox1), "Button1");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addStretch();
    outer->addLayout(buttons);
    layout->addWidget(GroupBox1);
    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1);
    layout->setContentsMargins(4, 4, 4, 0);

    connect(Button1, &QPushButton::clicked, this, &TFCFIndicate::Button1Click);
    resize(429, 219);
}

void TFCFIndicate::start(const QString &source, const QString &target)
{
    Label1->setText(source);
    Label2->setText(target);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    StatusBar1->clearMessage();
    // Centre minus half the window gives its top left corner: at 429 by 219 on a free area of 1920
    // by 1040 from 0,0 that is 959-214, 519-109, so 745,410. With no screen the position is left
    // alone.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

void TFCFIndicate::setProgress(qint64 received, qint64 total)
{
    const BarState bar = barState(received, total);
    // The range goes first: QProgressBar ignores a value outside its current range, and the
    // maximum may differ from the one start() set.
    ProgressBar1->setRange(0, bar.maximum);
    ProgressBar1->setValue(bar.value);
    Gauge1->setRange(0, bar.maximum);
    Gauge1->setValue(bar.value);
    StatusBar1->showMessage(progressText(received, total));
}

void TFCFIndicate::Button1Click()
{
    // Hidden before the signal, so a slot that closes the window in turn finds it invisible and
    // reject() does not emit a second cancel.
    hide();
    emit cancelRequested();
}

void TFCFIndicate::reject()
{
    // Escape arrives here too. Once the window is hidden there is no copy left to cancel, so the
    // plain dialog behaviour applies.
    if (isVisible())
        Button1Click();
    else
        QDialog::reject();
}

} // namespace zrn::ftp
