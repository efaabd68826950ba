// The Debian package, built from this build tree as a user builds it, and
// what it puts on the clerk's machine.

#include "processes.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace zrn;

// Builds the package once with cpack and lets each test inspect that same file with the system's
// tools: dpkg-deb for the listing, the unpacked files and the control fields,
// desktop-file-validate for the menu entry and ldd for the linked libraries. The tests only read
// m_deb, so their order doesn't matter, but all need initTestCase to have set it.
class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void holdsTheProgramsTheMenuEntryAndTheIcon();
    void menuEntryIsValid();
    void dependsOnTheLibrariesItLinks();

private:
    // The package lives here, outside the build tree, and is deleted with the test object.
    QTemporaryDir m_out;
    QString m_deb;
};

// Runs once before the tests. If a check fails or the skip is taken here, Qt Test doesn't run the
// test functions.
void TestPackage::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("the Debian package is Linux's; on Windows the installer is tried by "
          "scripts/installer-windows.sh");
#endif
    const test::Run cpack = test::run(QStringLiteral("cpack"),
                                      {QStringLiteral("-G"), QStringLiteral("DEB"),
                                       QStringLiteral("-B"), m_out.path(),
                                       QStringLiteral("--config"),
                                       QDir(ZORNIK_BUILD_DIR).filePath("CPackConfig.cmake")});
    QVERIFY2(cpack.exitCode == 0, cpack.out + cpack.err);
    const QStringList debs = QDir(m_out.path()).entryList({QStringLiteral("zornik_*.deb")});
    // Exactly one package is expected; stopping here also keeps debs[0] from being read out of an
    // empty list.
    QCOMPARE(debs.size(), 1);
    m_deb = QDir(m_out.path()).filePath(debs[0]);
}

void TestPackage::holdsTheProgramsTheMenuEntryAndTheIcon()
{
    const test::Run list = test::run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
    QCOMPARE(list.exitCode, 0);
    const QString contents = QString::fromUtf8(list.out);
    // The line end closes each path: without it "./usr/bin/zornik" would also be found in the line
    // of zornik-setup.
    for (const char *path : {"./usr/bin/zornik\n", "./usr/bin/zornik-setup\n",
                             "./usr/bin/zornik-dbf\n", "./usr/share/applications/zornik.desktop\n",
                             "./usr/share/icons/hicolor/scalable/apps/zornik.svg\n"})
        QVERIFY2(contents.contains(QString::fromLatin1(path)), path);
    // The programs are installed runnable by everybody.
    for (const QString &line : contents.split('\n')) {
        // Here the path is left open on purpose, so zornik, zornik-setup and zornik-dbf are all
        // checked. The listing starts each line with the file's mode.
        if (line.contains(QStringLiteral("./usr/bin/zornik")))
            QVERIFY2(line.startsWith(QStringLiteral("-rwxr-xr-x")), qPrintable(line));
    }
}

void TestPackage::menuEntryIsValid()
{
    // Unpacked into a folder of its own, so the test installs nothing and needs no root rights.
    QTemporaryDir unpacked;
    const test::Run x =
        test::run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, unpacked.path()});
    QCOMPARE(x.exitCode, 0);
    const QString entry = unpacked.filePath(QStringLiteral("usr/share/applications/zornik.desktop"));
    const test::Run check = test::run(QStringLiteral("desktop-file-validate"), {entry});
    // A warning fails the test too: the validator must print nothing besides succeeding.
    QVERIFY2(check.exitCode == 0 && check.out.isEmpty(), check.out + check.err);

    QFile f(entry);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    for (const char *line : {"Name=Зорник\n", "Exec=zornik --home\n", "Icon=zornik\n",
                             "Categories=Office;Finance;\n"})
        QVERIFY2(text.contains(QString::fromUtf8(line)), line);
    // The leading line break ties the key to the start of a line; only the beginning of the value
    // is checked.
    QVERIFY(text.contains(QStringLiteral("\nComment=Подготовка")));
}

void TestPackage::dependsOnTheLibrariesItLinks()
{
    // Asked for several fields, dpkg-deb prints each with its name, which the "Package: " and
    // "Version: " checks need.
    const test::Run info = test::run(QStringLiteral("dpkg-deb"),
                                     {QStringLiteral("-f"), m_deb, QStringLiteral("Package"),
                                      QStringLiteral("Version"), QStringLiteral("Depends")});
    QCOMPARE(info.exitCode, 0);
    const QString fields = QString::fromUtf8(info.out);
    QVERIFY2(fields.contains(QStringLiteral("Package: zornik\n")), qPrintable(fields));
    QVERIFY2(fields.contains(QStringLiteral("Version: ") + QStringLiteral(ZORNIK_VERSION)),
             qPrintable(fields));
    // Qt's Russian texts come with it, not only when recommends are installed,
    // and the network library that the first connection loads.
    for (const char *library :
         {"libqt6core6", "libqt6gui6", "libqt6widgets6", "qt6-translations-l10n", "libcurl4"})
        QVERIFY2(fields.contains(QString::fromLatin1(library)), library);
    // Every library the program links comes from a Debian package it depends on.
    const test::Run ldd = test::run(QStringLiteral("ldd"), {ZORNIK_BIN});
    // A library is required among the dependencies only when ldd lists it for the program.
    for (const char *library : {"libcurl", "libzip"}) {
        if (ldd.out.contains(library))
            QVERIFY2(fields.contains(QString::fromLatin1(library)), library);
    }
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
