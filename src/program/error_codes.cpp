/*
 * Maps a module error byte to its name by using the byte as an index into a table of twelve texts.
 */
#include "program/error_codes.h"

#include <array>

namespace kestovan {

std::string_view error_code_text(int code) {
    // Position in the table is the code, so order matters; entry 7 is empty, so that byte gets no
    // name in the error report.
    static constexpr std::array<std::string_view, 12> texts{"Communication check error",
                                                            "ChkSum error",
                                                            "CmdPending error",
                                                            "Master reset code",
                                                            "Drdy error",
                                                            "sign-on error",
                                                            "Baud error",
                                                            "",
                                                            "Pass through error",
                                                            "Data request error",
                                                            "Scan error",
                                                            "A/D power up error"};
    // Negative codes and codes of 12 and above give an empty view, which the error report takes as
    // an unnamed byte and leaves its last line open.
    if (code < 0 || code >= static_cast<int>(texts.size())) return {};
    return texts[code];
}

}  // namespace kestovan
