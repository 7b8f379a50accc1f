#pragma once

namespace machine {

class Machine;

class Keyboard {
public:
    explicit Keyboard(Machine& machine) : machine_(machine) {}

private:
    Machine& machine_;
};

} // namespace machine
