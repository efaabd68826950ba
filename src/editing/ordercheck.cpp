/*
 * Tests the requisites of one payment order and turns each failed test into a field name paired
 * with a Russian message. checkOrder() pulls the values through a callback, so the rules know
 * nothing of the table; checkCurrentOrder() supplies that callback for a list's current row. The
 * digit, key and check-digit tests are pure functions, and the two that do arithmetic first make
 * sure they were given plain digits of the right length. problemTexts() and problemsOnLeaving()
 * then pick out of the result what is to be said. No state is kept between calls.
 */
#include "editing/ordercheck.h"

#include "platform/dataset/dataset.h"

#include <QRegularExpression>

namespace zrn::editing {

namespace {

int digit(QChar c)
{
    return c.unicode() - u'0';
}

// The weighted sum of the digits modulo 11, modulo 10: the check digit of a
// taxpayer number over the digits before it.
int innCheckDigit(QStringView digits, std::initializer_list<int> weights)
{
    // Reads as many digits as there are weights, so the text must be at least that long;
    // innValid() tests the length first. For 123456789 with the ten-digit weights the sum is 279,
    // 279 % 11 is 4, and 1234567894 passes. A remainder of 10 becomes 0.
    int sum = 0;
    int i = 0;
    for (const int w : weights)
        sum += w * digit(digits[i++]);
    return sum % 11 % 10;
}

// A field the table lacks and a blank one both come back as an empty string, which the checks take
// as nothing to test.
QString filled(const OrderValue &value, const QString &field)
{
    const std::optional<QString> v = value(field);
    return v ? v->trimmed() : QString();
}

struct Side
{
    const char *bic, *ks, *ls, *inn, *kpp;
    QString whose; // "плательщика", "получателя"
};

} // namespace

bool isDigits(QStringView text, int n)
{
    if (text.size() != n)
        return false;
    // Compared with ASCII bounds because digit() subtracts '0': digits of other scripts must not
    // get through.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool isSettlementCentre(QStringView bic)
{
    return isDigits(bic, 9) && bic.endsWith(u"000");
}

bool accountKeyMatches(QStringView bic, QStringView account, bool atSettlementCentre)
{
    if (!isDigits(bic, 9) || !isDigits(account, 20))
        return false;
    // Positions count from 0. For BIC 012345678 the bank's part is "678", or "045" at a settlement
    // centre.
    const QString bank = atSettlementCentre ? QStringLiteral("0") + bic.mid(4, 2).toString()
                                            : bic.mid(6, 3).toString();
    const QString all = bank + account.toString();
    static const int weights[3] = { 7, 1, 3 };
    // The weights run on from the bank's part into the account, whose first digit again takes 7.
    // With "678" and account 40708000000000000000 the parts give 73 and 57; their sum of 130 ends
    // in 0, so the key matches.
    int sum = 0;
    for (int i = 0; i < all.size(); ++i)
        sum += digit(all[i]) * weights[i % 3];
    return sum % 10 == 0;
}

bool innValid(QStringView inn)
{
    if (isDigits(inn, 10))
        return innCheckDigit(inn, { 2, 4, 10, 3, 5, 9, 4, 6, 8 }) == digit(inn[9]);
    // The eleventh digit is checked over the first ten, the twelfth over the first eleven, the
    // eleventh included.
    if (isDigits(inn, 12))
        return innCheckDigit(inn, { 7, 2, 4, 10, 3, 5, 9, 4, 6, 8 }) == digit(inn[10])
            && innCheckDigit(inn, { 3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8 }) == digit(inn[11]);
    return false;
}

QList<OrderProblem> checkOrder(const OrderValue &value)
{
    // Nothing stops at the first failure, but the tests of one field exclude each other, so a
    // field gets at most one problem.
    QList<OrderProblem> out;
    auto problem = [&out](const char *field, const QString &text) {
        out.append({ QString::fromLatin1(field), text });
    };

    const Side sides[] = {
        { "bica", "ksa", "lsa", "inna", "kppa", QStringLiteral("плательщика") },
        { "bicb", "ksb", "lsb", "innb", "kppb", QStringLiteral("получателя") },
    };
    // Four digits, two digits or Latin capitals (the reason code), three digits.
    static const QRegularExpression kppForm(QStringLiteral("^[0-9]{4}[0-9A-Z]{2}[0-9]{3}$"));
    for (const Side &s : sides) {
        const QString bic = filled(value, s.bic);
        // The accounts are tested against the BIC only when it is well formed. Otherwise
        // accountKeyMatches() would return false and a mistyped or empty BIC would be blamed on
        // both accounts.
        const bool bicGood = isDigits(bic, 9);
        if (!bic.isEmpty() && !bicGood)
            problem(
                s.bic, QStringLiteral("БИК банка ") + s.whose + QStringLiteral(": нужно 9 цифр"));

        // A bank's correspondent account is held at a settlement centre.
        const QString ks = filled(value, s.ks);
        if (!ks.isEmpty() && !isDigits(ks, 20))
            problem(
                s.ks, QStringLiteral("К/с банка ") + s.whose + QStringLiteral(": нужно 20 цифр"));
        else if (!ks.isEmpty() && bicGood && !accountKeyMatches(bic, ks, true))
            problem(s.ks,
                QStringLiteral("К/с банка ") + s.whose
                    + QStringLiteral(" не сходится с БИК по контрольному ключу"));

        // A treasury account (03…) is numbered by the treasury's own scheme,
        // without this key.
        const QString ls = filled(value, s.ls);
        if (!ls.isEmpty() && !isDigits(ls, 20))
            problem(s.ls, QStringLiteral("Счёт ") + s.whose + QStringLiteral(": нужно 20 цифр"));
        else if (!ls.isEmpty() && bicGood && !ls.startsWith(u"03")
            && !accountKeyMatches(bic, ls, isSettlementCentre(bic)))
            problem(s.ls,
                QStringLiteral("Счёт ") + s.whose
                    + QStringLiteral(" не сходится с БИК банка по контрольному ключу"));

        // "0" stands for a number the payer does not have.
        const QString inn = filled(value, s.inn);
        if (!inn.isEmpty() && inn != u"0") {
            if (!isDigits(inn, 10) && !isDigits(inn, 12))
                problem(s.inn,
                    QStringLiteral("ИНН ") + s.whose + QStringLiteral(": нужно 10 или 12 цифр"));
            else if (!innValid(inn))
                problem(s.inn,
                    QStringLiteral("ИНН ") + s.whose
                        + QStringLiteral(": не сходится контрольное число"));
        }

        const QString kpp = filled(value, s.kpp);
        // 1234AB789 passes, while small letters, as in 1234ab789, do not.
        if (!kpp.isEmpty() && kpp != u"0" && !kppForm.match(kpp).hasMatch())
            problem(s.kpp,
                QStringLiteral("КПП ") + s.whose
                    + QStringLiteral(": нужно 9 знаков, цифры (5-й и 6-й могут быть "
                                     "латинскими буквами)"));
    }

    const QString status = filled(value, QStringLiteral("status"));
    bool taxFilled = false;
    // Only emptiness counts here, so a tax field holding "0" is filled too and asks for a status.
    for (const char *f : { "kbk", "oktmo", "osn", "nperiod", "nnumdoc", "ndatedoc" })
        taxFilled = taxFilled || !filled(value, QString::fromLatin1(f)).isEmpty();
    // An empty status fails isDigits() as well, which is how a missing one is caught once a tax
    // field is filled. A status standing alone, such as "1", gets the shorter message.
    if ((taxFilled || !status.isEmpty()) && !isDigits(status, 2))
        problem("status",
            taxFilled ? QStringLiteral("Статус (101): заполнены налоговые поля, "
                                       "нужен статус из 2 цифр")
                      : QStringLiteral("Статус (101): нужно 2 цифры"));

    const QString kbk = filled(value, QStringLiteral("kbk"));
    if (!kbk.isEmpty() && kbk != u"0" && !isDigits(kbk, 20))
        problem("kbk", QStringLiteral("КБК (104): нужно 20 цифр"));

    const QString uin = filled(value, QStringLiteral("uin"));
    // Only the length is tested, so letters are accepted.
    if (!uin.isEmpty() && uin != u"0" && uin.size() != 20 && uin.size() != 25)
        problem("uin", QStringLiteral("Код (УИН): нужно 20 или 25 знаков или «0»"));
    return out;
}

QList<OrderProblem> checkCurrentOrder(const dataset::DataSet &list)
{
    // Without a current row each field reads as absent, and checkOrder() then finds nothing, not
    // even a missing status.
    const bool has = list.isOpen() && list.currentRow() >= 0;
    return checkOrder([&list, has](const QString &field) {
        if (!has || list.fieldIndex(field) < 0)
            return std::optional<QString>();
        return std::optional<QString>(list.asText(field));
    });
}

QStringList problemTexts(const QList<OrderProblem> &problems)
{
    QStringList texts;
    for (const OrderProblem &p : problems)
        texts << p.text;
    return texts;
}

QStringList problemsOnLeaving(
    const QList<OrderProblem> &problems, const QString &field, const QStringList &alsoChecked)
{
    // The tax fields whose filling asks for a status.
    static const QStringList statusNeededBy
        = { "kbk", "oktmo", "osn", "nperiod", "nnumdoc", "ndatedoc" };
    QStringList said;
    for (const OrderProblem &p : problems) {
        // One condition for all three reasons, so a problem that fits several is still said once.
        if (p.field == field || alsoChecked.contains(p.field)
            || (p.field == u"status" && statusNeededBy.contains(field)))
            said << p.text;
    }
    return said;
}

} // namespace zrn::editing
