#pragma once

#include "platform/rtf/rtfengine.h"

#include <QByteArray>

namespace zrn::printing {

// The payment order as one A4 page of form 0401060 in PDF, drawn by the
// program itself, so that a clerk without a word processor gets a page to
// print and to send. `fields` gives the print table's fields as the report
// prints them, `variables` the report variables (Esum, Ssum, Evop). A text
// too long for its box is set smaller until it fits, never cut.
QByteArray paymentOrderPdf(const rtf::FieldSource &fields, const rtf::VariableSource &variables);

} // namespace zrn::printing
