/*
 * Builds the About window: version, system and memory lines, a link, and a panel that can scroll
 * credits. currentAboutFacts gathers the values; the constructor creates the widgets and then lets
 * FormCreate fill them in. The icon and the link are plain labels, so their mouse events arrive
 * through eventFilter, which passes them to the handler methods. Whether the credits run is kept
 * only in the panel's timer, which both the painting and the toggle consult.
 */
#include "settings/zrn_about.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zrn::settings {

namespace {

const QString CreditsText = QStringLiteral(
    "Зорник\n\nПлатёжные поручения\nформы 0401060\n\nСправочник БИК,\nплательщики, получатели,\n"
    "назначения платежа\n\nСпасибо, что считаете\nвместе с нами!");

// Installed memory in bytes, or 0 when the system does not tell.
quint64 physicalMemory()
{
#ifdef Q_OS_WIN
    MEMORYSTATUSEX status;
    // Windows requires the structure's size to be set before the call, which fails without it.
    status.dwLength = sizeof(status);
    return GlobalMemoryStatusEx(&status) ? quint64(status.ullTotalPhys) : 0;
#else
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return 0;
    // A file of /proc has no size, so it is at its end before it is read:
    // read it whole.
    for (const QByteArray &line : meminfo.readAll().split('\n')) {
        // "MemTotal:  16384 kB" loses its nine-character label and the blanks; the first word,
        // 16384, times 1024 gives 16777216 bytes.
        if (line.startsWith("MemTotal:"))
            return line.mid(9).trimmed().split(' ').value(0).toULongLong() * 1024;
    }
    return 0;
#endif
}

// The credits panel: the product's labels while idle; a scrolling text over a
// grey gradient while running.
class CreditsPanel : public QFrame
{
public:
    explicit CreditsPanel(QWidget *parent)
        : QFrame(parent)
        , m_timer(new QTimer(this))
    {
        setFrameShape(QFrame::StyledPanel);
        m_timer->setInterval(40);
        QObject::connect(m_timer, &QTimer::timeout, this, [this] {
            // One pixel per tick, wrapping once the 260-pixel text has left at the top. At a
            // height of 72 that is 332 steps of 40 ms, about 13 seconds a round.
            m_offset = (m_offset + 1) % (height() + 260);
            update();
        });
    }

    bool running() const { return m_timer->isActive(); }

    void setRunning(bool on)
    {
        // The labels are child widgets and would cover what paintEvent draws, so they are hidden
        // while the credits run and come back afterwards.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->setVisible(!on);
        // Each start begins with the text just below the bottom edge.
        m_offset = 0;
        if (on)
            m_timer->start();
        else
            m_timer->stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!running()) {
            QFrame::paintEvent(event);
            return;
        }
        QPainter p(this);
        // Silver at the bottom to grey at the top, in 64 bands.
        const QColor silver(192, 192, 192), grey(128, 128, 128);
        for (int i = 0; i < 64; ++i) {
            const double t = i / 63.0;
            const QColor c(int(grey.red() + (silver.red() - grey.red()) * t),
                           int(grey.green() + (silver.green() - grey.green()) * t),
                           int(grey.blue() + (silver.blue() - grey.blue()) * t));
            // Both edges use the same formula, so each band starts where the one above ended,
            // without gaps from rounding. At a height of 72, band 7 covers rows 7 and 8, while
            // band 0 covers row 0 alone.
            const int top = height() * i / 64, bottom = height() * (i + 1) / 64;
            p.fillRect(0, top, width(), bottom - top, c);
        }
        QFont font(QStringLiteral("Times New Roman"));
        font.setPixelSize(13);
        font.setBold(true);
        p.setFont(font);
        // The height of 260 must match the one in the timer's wrap. Text that needs more than that
        // is clipped, so longer credits need both numbers raised.
        const QRect text(0, height() - m_offset, width(), 260);
        // A lowered text: a light copy below and right of the blue one.
        p.setPen(Qt::white);
        p.drawText(text.translated(1, 1), Qt::AlignHCenter | Qt::AlignTop, CreditsText);
        p.setPen(Qt::blue);
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, CreditsText);
    }

private:
    QTimer *m_timer;
    int m_offset = 0;
};

} // namespace

AboutFacts currentAboutFacts()
{
    AboutFacts facts;
    facts.version = QCoreApplication::applicationVersion();
    if (facts.version.isEmpty())
        facts.version = QStringLiteral("1.6");
#ifdef Q_OS_WIN
    facts.system = QStringLiteral("Windows %1 %2")
                       .arg(QSysInfo::productVersion(), QSysInfo::kernelVersion())
                       .trimmed();
#else
    facts.system = (QSysInfo::kernelType() == QLatin1String("linux") ? QStringLiteral("Linux")
                                                                     : QSysInfo::kernelType())
                   + u' ' + QSysInfo::prettyProductName() + u' ' + QSysInfo::kernelVersion();
    facts.system = facts.system.trimmed();
#endif
    facts.memory = physicalMemory();
    return facts;
}

QString versionLine(const QString &version)
{
    return QStringLiteral("Version %1   ").arg(version);
}

// Kilobytes with at most two decimals: 1536 bytes give "1.50" and then "1.5"; 2048 give "2.00",
// then "2." and finally "2". The zeros are cut only when a decimal point is there, and the cutting
// stops at it, so 102400 bytes keep the zeros of "100".
QString memoryLine(quint64 bytes, const QLocale &locale)
{
    QString kb = locale.toString(double(bytes) / 1024.0, 'f', 2);
    // ",0.##": no trailing zeros after the point, and no point without them.
    const QString point = locale.decimalPoint();
    if (kb.contains(point)) {
        while (kb.endsWith(u'0'))
            kb.chop(1);
        if (kb.endsWith(point))
            kb.chop(point.size());
    }
    return QStringLiteral("Physical memory:        %1 K").arg(kb);
}

// CustomizeWindowHint with only the title hint leaves out the close button; the window is left
// through OK or Esc.
TAboutDlg::TAboutDlg(const AboutFacts &facts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(QStringLiteral("О программе\"Зорник\""));
    setFixedSize(383, 162);

    AppIcon = new QLabel(this);
    AppIcon->setObjectName(QStringLiteral("AppIcon"));
    AppIcon->setGeometry(8, 8, 32, 32);
    AppIcon->setToolTip(QStringLiteral("Click twice here..."));
    AppIcon->installEventFilter(this);

    auto *panel = new CreditsPanel(this);
    // CreditsPanel is known only in this source file. The static_casts in AppIconDblClick and
    // creditsRunning rely on SecretPanel pointing to one.
    SecretPanel = panel;
    SecretPanel->setObjectName(QStringLiteral("SecretPanel"));
    SecretPanel->setGeometry(48, 8, 240, 72);
    ProductLabel = new QLabel(QStringLiteral("Зорник"), SecretPanel);
    ProductLabel->setGeometry(8, 6, 224, 24);
    QFont bold = ProductLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    ProductLabel->setFont(bold);
    // The "%s" is a marker that FormCreate replaces with the version, so it has to stay in this
    // text.
    VersionLabel = new QLabel(QStringLiteral("Version %s   "), SecretPanel);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    VersionLabel->setGeometry(8, 36, 224, 20);

    WebLabel = new QLabel(WebAddress, this);
    WebLabel->setObjectName(QStringLiteral("WebLabel"));
    WebLabel->setGeometry(48, 84, 240, 18);
    WebLabel->setTextFormat(Qt::PlainText);
    WebLabel->installEventFilter(this);

    auto *shape = new QFrame(this);
    shape->setObjectName(QStringLiteral("Shape1"));
    shape->setFrameShape(QFrame::HLine);
    shape->setGeometry(8, 106, 367, 2);

    WinVer = new QLabel(this);
    WinVer->setObjectName(QStringLiteral("WinVer"));
    WinVer->setGeometry(8, 112, 367, 18);
    WinVer->setTextFormat(Qt::PlainText);
    FreeMem = new QLabel(this);
    FreeMem->setObjectName(QStringLiteral("FreeMem"));
    FreeMem->setGeometry(8, 134, 367, 18);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(300, 8, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    // Called after the widgets are made, since it uses the labels through their pointers.
    FormCreate(facts);
    // Centres on the parent's top-level window, even when the parent is a widget deep inside it.
    // The fixed size set above makes rect() final here: its centre is (191, 80).
    if (parent)
        move(parent->window()->geometry().center() - rect().center());
}

// Fills the labels from the facts given, not from the system, so a caller can show any values. The
// icon is the application's, or the style's file icon when none is set.
void TAboutDlg::FormCreate(const AboutFacts &facts)
{
    const QIcon icon = QApplication::windowIcon().isNull()
                           ? style()->standardIcon(QStyle::SP_FileIcon)
                           : QApplication::windowIcon();
    AppIcon->setPixmap(icon.pixmap(32, 32));
    AppIcon->setCursor(Qt::PointingHandCursor);
    WebLabel->setCursor(Qt::PointingHandCursor);
    VersionLabel->setText(VersionLabel->text().replace(QStringLiteral("%s"), facts.version));
    WinVer->setText(facts.system);
    FreeMem->setText(memoryLine(facts.memory));
    // Gives the link its resting colour from the start, as if the mouse had just left it.
    WebLabelMouseLeave();
}

void TAboutDlg::AppIconDblClick()
{
    auto *panel = static_cast<CreditsPanel *>(SecretPanel);
    // The panel's own state is inverted, so no second flag can disagree with it.
    panel->setRunning(!panel->running());
}

bool TAboutDlg::creditsRunning() const
{
    return static_cast<CreditsPanel *>(SecretPanel)->running();
}

void TAboutDlg::WebLabelClick()
{
    QDesktopServices::openUrl(QUrl(WebAddress));
}

void TAboutDlg::WebLabelMouseEnter()
{
    // A copy is changed and set back, so the label's other colours stay as they are.
    QPalette p = WebLabel->palette();
    p.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
    WebLabel->setPalette(p);
}

void TAboutDlg::WebLabelMouseLeave()
{
    QPalette p = WebLabel->palette();
    p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    WebLabel->setPalette(p);
}

// Returning true ends the event here: the icon's double click and the link's button release do not
// reach the labels. Enter and Leave only recolour the link and then go on to the base class.
bool TAboutDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == AppIcon && event->type() == QEvent::MouseButtonDblClick) {
        AppIconDblClick();
        return true;
    }
    if (watched == WebLabel) {
        switch (event->type()) {
        case QEvent::Enter: WebLabelMouseEnter(); break;
        case QEvent::Leave: WebLabelMouseLeave(); break;
        case QEvent::MouseButtonRelease: WebLabelClick(); return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zrn::settings
