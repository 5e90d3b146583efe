#pragma once
// Runs a piece of a test in a child process whose folder permissions bind it: as root, the child
// first becomes the user nobody (root may make files in any folder). What the piece returns comes
// back as text; the child's end is waited for.

#include <functional>
#include <string>

namespace kestovan::testing {

// The text `piece` returns in the child; "child failed: ..." when the child could not drop
// root or ended without an answer.
std::string run_unprivileged(const std::function<std::string()>& piece);

}  // namespace kestovan::testing
