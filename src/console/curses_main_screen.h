#pragma once
// Keeps curses on the terminal's main screen: the capabilities that enter and leave the alternate
// screen are forgotten by the terminal description curses drives, one at a time.

namespace kestovan {

// curses then no longer enters the alternate screen when it resumes.
void forget_entering_the_alternate_screen();
// curses then no longer leaves the alternate screen when it ends.
void forget_leaving_the_alternate_screen();

}  // namespace kestovan
