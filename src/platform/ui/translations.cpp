#include "platform/ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zrn::ui {

bool installQtTranslations(QCoreApplication &app)
{
    // Owned by the application: a translator must live as long as the texts
    // it translates are looked up.
    auto *translator = new QTranslator(&app);
    // "qt" pulls in qtbase and the other modules' files; qtbase alone where
    // only that one is installed.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    if (!translator->load(russian, QStringLiteral("qt"), QStringLiteral("_"), folder)
        && !translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace zrn::ui
