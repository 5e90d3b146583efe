#pragma once
// The console of a session that a program drives instead of an operator (a script through a
// language binding): nothing is drawn and no key is ever typed. What may end a wait besides the
// module comes from the Interruptions it watches: a signal the caller's runtime handles, or a
// stop that another thread asks for.

#include <string>

#include "console/terminal.h"

namespace kestovan {

class Interruptions {
  public:
    virtual ~Interruptions() = default;
    // A descriptor that becomes readable when the session should look; -1 for none.
    virtual int wait_handle() const = 0;
    // Runs after every wake of a wait: throws TerminateRequest to end the operation under way.
    virtual void check() = 0;
};

class SessionTerminal : public Terminal {
  public:
    void present(const Screen&) override {}
    void read_keys(std::string&) override {
        if (watching_) watching_->check();
    }
    void bell() override {}
    int wait_handle() const override { return watching_ ? watching_->wait_handle() : -1; }

    // What the waits watch from now on; nullptr for nothing.
    void watch(Interruptions* interruptions) { watching_ = interruptions; }
    Interruptions* watching() const { return watching_; }

  private:
    Interruptions* watching_ = nullptr;
};

}  // namespace kestovan
