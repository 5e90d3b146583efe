#pragma once
// What a command without a screen does while it waits for the module: a progress line when one
// was asked for (SIGUSR1), and the rows the output holds written when they are due or when a
// reader that fell behind can take them again.

#include "headless/command_messages.h"
#include "headless/row_output.h"
#include "program/idle_work.h"

namespace kestovan {

class CommandIdle : public IdleWork {
  public:
    CommandIdle(CommandMessages& messages, RowOutput& output)
        : messages_(messages), output_(output) {}

    double before_wait(double now, double seconds) override {
        messages_.answer_progress_request();
        return output_.before_wait(now, seconds);
    }
    std::optional<std::string> take_status_message() override { return std::nullopt; }
    int writable_handle() const override { return output_.writable_handle(); }

  private:
    CommandMessages& messages_;
    RowOutput& output_;
};

}  // namespace kestovan
