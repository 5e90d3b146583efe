/*
 * One-step flips of ProgramState settings; only the word-length flip also refreshes its derived
 * sizes.
 */
#include "converter/setting_changes.h"

namespace kestovan {

void toggle_polarity(ProgramState& s) {
    s.polarity_code = s.polarity_code == s.BIPOLAR_CODE ? s.UNIPOLAR_CODE : s.BIPOLAR_CODE;
    // The caller acts on recalibration_due, since a polarity change leaves the calibration stale.
    s.recalibration_due = TRUE;
}

void toggle_word_length(ProgramState& s) {
    s.word_length_code = s.word_length_code == s.WORD24_CODE ? s.WORD16_CODE : s.WORD24_CODE;
    derive_word_length(s);
}

void toggle_standby(ProgramState& s) {
    s.standby = s.standby == 0 ? 1 : 0;
}

void next_gain(ProgramState& s) {
    // Gain doubles modulo 255: 64 gives 128, and 128 gives 256 % 255 = 1, wrapping back.
    s.gain = static_cast<int16_t>((s.gain * 2) % 255);
}

void swap_dac_enable_bit(ProgramState& s) {
    s.dac_enable_bit = s.dac_enable_bit == 8 ? 0 : 8;
}

void derive_word_length(ProgramState& s) {
    bool word24 = s.word_length_code != s.WORD16_CODE;
    s.bytes_per_reading = word24 ? 3 : 2;
    s.word_bits = word24 ? 24 : 16;
}

}  // namespace kestovan
