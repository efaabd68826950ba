#pragma once

#include <QByteArray>
#include <QString>

// The payment-order template shipped inside the program, for the installer to
// write where the print looks for it.
namespace zrn::rtf {

// Where the print looks for the template, relative to the start folder.
inline const QString StandardTemplatePath = QStringLiteral("template/zrn_zr1.rtf");

// The template's bytes (form 0401060).
QByteArray standardTemplate();

} // namespace zrn::rtf
