// Go-style quoting of texts ("%q") for error and log texts.
#pragma once

#include <string>
#include <string_view>

namespace zevu {

// `text` between double quotes. Quotes and backslashes are escaped, control
// characters are written as \a \b \f \n \r \t \v or \xNN, characters that
// are not printable (U+00A0, U+2028, format characters, ...) as \uNNNN or
// \UNNNNNNNN, and each byte that is not valid UTF-8 as \xNN. Printable UTF-8
// stays as it is: Quote("заказ\n") is "\"заказ\\n\"".
std::string Quote(std::string_view text);

// One character between single quotes, escaped the same way ('x', '\'', '"',
// '\n', '\x01', '\u00a0'). A value that is not a character (a surrogate, or
// above U+10FFFF) is written as U+FFFD.
std::string QuoteRune(char32_t rune);

}  // namespace zevu
