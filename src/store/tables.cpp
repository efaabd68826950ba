#include "store/tables.h"

namespace zrn::store {

namespace {

using dbf::FieldSpec;

FieldSpec text(const char *name, int width) { return {QString::fromLatin1(name), 'C', width, 0}; }
FieldSpec number(const char *name, int width, int decimals) { return {QString::fromLatin1(name), 'N', width, decimals}; }
FieldSpec date(const char *name) { return {QString::fromLatin1(name), 'D', 8, 0}; }
FieldSpec logical(const char *name) { return {QString::fromLatin1(name), 'L', 1, 0}; }

// A 16-bit whole number fits six characters with its sign.
FieldSpec whole16(const char *name) { return number(name, 6, 0); }
// Amounts: fifteen digits of rubles and two of kopecks.
FieldSpec amount(const char *name) { return number(name, 18, 2); }
FieldSpec recordNumber(const char *name) { return number(name, 10, 0); }

// The form of a payment order takes a number of up to six characters and
// payer's and payee's names of up to 160.
QList<FieldSpec> documentHead()
{
    return {whole16("REIS_MONTH"), whole16("REIS_DAY"), whole16("REIS"), whole16("RGRUPPA"),
            text("NDOC", 6), whole16("DC"), date("DATE_PL"), text("OCH", 2), date("DATE_INP"),
            text("VOP", 2), text("VPLAT", 20), text("VOBR", 2), text("NAVIZO", 3),
            date("DATE_DOC"), text("DATE_CLIEN", 8), text("PRG", 1), text("BICA", 9),
            text("KSA", 20), text("LSA", 20), amount("SUMD"), text("BICB", 9), text("KSB", 20),
            text("LSB", 20), text("INNA", 12), text("INNB", 12), text("TIME_IN", 6),
            text("TIME_OBR", 6), text("N", 10), text("N_ELECTRON", 6), amount("N_KRYG"),
            recordNumber("N_REC"), logical("LOCAL300"), text("NAZN", 250), text("NAME_BA", 80),
            text("NAME_BB", 80), text("NAME_CA", 160), text("NAME_CB", 160)};
}

FieldSpec vatRate() { return number("NDS", 6, 2); }

} // namespace

QList<dbf::FieldSpec> documentFields()
{
    QList<FieldSpec> f = documentHead();
    f << text("PRINT_SHAB", 200) << text("CITYA", 30) << text("CITYB", 30) << vatRate();
    return f + taxFields() + paidFields();
}

QList<dbf::FieldSpec> printFields()
{
    QList<FieldSpec> f = documentHead();
    f << text("SUM_PROP", 200) << text("CITYA", 30) << text("CITYB", 30)
      << text("PRINT_SHAB", 200) << vatRate();
    return f + taxFields() + paidFields();
}

QList<dbf::FieldSpec> taxFields()
{
    // NPERIOD and NDATEDOC are texts: besides a period or a date they may
    // hold "0" or a period code such as "МС.03.2024".
    return {text("KPPA", 9), text("KPPB", 9), text("STATUS", 2), text("KBK", 20),
            text("OKTMO", 11), text("OSN", 2), text("NPERIOD", 10), text("NNUMDOC", 15),
            text("NDATEDOC", 10), text("UIN", 25)};
}

QList<dbf::FieldSpec> paidFields()
{
    return {date("DATE_SP")};
}

QList<dbf::FieldSpec> clientBookFields()
{
    // Account, name and taxpayer number take the widths of the document fields
    // they are exchanged with; address and note are free text of several lines.
    return {text("LS", 20), text("NAZV", 160), text("INN", 12), text("RUK1", 40),
            text("BUH1", 40), text("ADR1", 254), text("PRIM1", 254)};
}

QList<dbf::FieldSpec> purposeFields()
{
    return {recordNumber("N_REC"), text("NAZN", 254)};
}

QList<dbf::FieldSpec> paymentKindFields()
{
    return {number("VOP", 2, 0), text("VOP_NAZV", 48)};
}

QList<dbf::FieldSpec> bankFields()
{
    return {text("VKEY", 8), text("REAL", 4), text("PZN", 2), text("UER", 1), text("RGN", 2),
            text("IND", 6), text("TNP", 1), text("NNP", 25), text("ADR", 30), text("RKC", 9),
            text("NAMEP", 40), text("NAMEN", 18), text("NEWNUM", 9), text("NEWKS", 9),
            text("PERMFO", 6), text("SROK", 2), text("AT1", 7), text("AT2", 7),
            text("TELEF", 25), text("REGN", 9), text("OKPO", 8), date("DT_IZM"), text("P", 1),
            text("CKS", 6), text("KSNP", 20), recordNumber("N_REC")};
}

const QStringList &documentListFields()
{
    static const QStringList fields = {
        "ndoc", "date_pl", "och", "date_inp", "vop", "vplat", "vobr", "date_doc",
        "date_clien", "bica", "ksa", "lsa", "sumd", "bicb", "ksb", "lsb", "inna", "innb",
        "time_in", "time_obr", "nazn", "name_ba", "name_bb", "name_ca", "name_cb", "citya",
        "cityb", "n_rec", "print_shab", "nds"};
    return fields;
}

const QStringList &documentTaxFields()
{
    static const QStringList fields = [] {
        QStringList names;
        for (const FieldSpec &f : taxFields())
            names << f.name.toLower();
        return names;
    }();
    return fields;
}

const QList<PaymentKind> &standardPaymentKinds()
{
    static const QList<PaymentKind> kinds = {
        {1, QStringLiteral("Платёжное поручение")},
        {2, QStringLiteral("Платёжное требование")},
        {3, QStringLiteral("Денежный чек")},
        {4, QStringLiteral("Объявление на взнос наличными")},
        {6, QStringLiteral("Инкассовое поручение")},
        {9, QStringLiteral("Мемориальный ордер")},
        {16, QStringLiteral("Платёжный ордер")},
        {17, QStringLiteral("Банковский ордер")},
    };
    return kinds;
}

} // namespace zrn::store
