#pragma once

#include "platform/text/money.h"

#include <QString>

// The amount of a payment order in Russian words, as the printed form states
// it beside the figures. Pure functions: no state, callable from anywhere.
//
// Every function that cannot write its input throws zrn::Error with the text
// the user is shown: a negative amount or number, one of a quadrillion rubles
// or more (beyond the 15 significant digits of an amount), or a value that is
// not a number.
namespace zrn::printing {

// The largest whole number of rubles that can be written in words.
inline constexpr qint64 MaxWordsNumber = 999'999'999'999'999;

// The cardinal in words, lower case, masculine ("двадцать один",
// "одна тысяча", "два миллиарда"); 0 gives "ноль". 0 … MaxWordsNumber.
QString NumberToWords(qint64 value);

// The noun for a count by its last two digits: "рубль", "рубля", "рублей".
QString RubleWord(qint64 count);
// Likewise "копейка", "копейки", "копеек".
QString KopeckWord(qint64 count);

// The amount in words and figures from its kopecks, as the print states it.
// The same texts and errors as the functions of a double below.
QString AmountToWords(text::Money amount);
QString EsumText(text::Money amount);
QString SsumText(text::Money amount);

// For a value that is a double (a script or a figure computed elsewhere).
// The whole amount, lower case: the rubles in words, their noun, the kopecks
// as two figures and their noun ("одна тысяча пятьсот рублей 50 копеек").
// The kopecks are the fraction rounded to the nearest kopeck, an exact half to
// the even neighbour; a fraction that rounds to a full ruble is carried.
QString AmountToWords(double amount);

// The amount in figures as the print shows it: rubles, "-", two kopeck digits
// ("1500-00", "0-05"), rounded as AmountToWords rounds.
QString EsumText(double amount);
// The amount in words of the same rounded amount, first letter upper case
// ("Одна тысяча пятьсот рублей 00 копеек").
QString SsumText(double amount);

} // namespace zrn::printing
