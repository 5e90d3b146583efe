#pragma once
// Every wait of the program goes through here: it shows the screen, sleeps on the clock until a
// key, a serial byte or the time is up, and then moves arrived bytes into the receive buffer
// and typed keys into the key queue. Nothing here spins. Every length and deadline is on the
// steady clock (Clock::now), so a wait keeps its length whatever the wall clock does.

#include <cstdint>
#include <string>

#include "program/program.h"

namespace kestovan {

// Sleeps at most `seconds`: less when a key arrives, or once `wake_bytes` bytes can wait in the
// receive buffer (the buffer included). The port keeps that threshold until a wait asks for
// another, so a run of replies of one length sets it once.
void idle(Program& p, double seconds, int32_t wake_bytes = 1);
// Sleeps until the steady clock reaches `deadline`.
void idle_until(Program& p, double deadline);

// A key as a one-character text; a special key arrives as "\0" then its code.
std::string wait_key(Program& p);
// The next key, a special key as its two-character pair, or "" when none waits. Never waits.
std::string poll_key(Program& p);
// Sleeps until a key is waiting or `seconds` have passed, whichever comes first. Loops that the
// module's manual describes as polling the keyboard sleep here between polls instead of spinning.
void sleep_until_key(Program& p, double seconds);
// As sleep_until_key, but only a key typed from now on ends the sleep; keys already waiting were
// typed before what the screen now shows was there to be read.
void sleep_until_next_key(Program& p, double seconds);

// The steady clock in whole clock ticks: the program's timer, for the durations it shows.
double timer_seconds(Program& p);
// The wall clock's texts; a date and a time that go together come from one reading.
std::string date_text(const CivilTime& t);  // "MM-DD-YYYY"
std::string time_text(const CivilTime& t);  // "HH:MM:SS"
std::string date_text(Program& p);
std::string time_text(Program& p);
// The terminal has no speaker: a tone only takes its time (ticks of 1/18.2 s).
void tone(Program& p, float frequency, float ticks);

}  // namespace kestovan
