#pragma once

namespace machine {

class Machine;

class Monitor {
public:
    explicit Monitor(Machine& machine) : machine_(machine) {}

private:
    Machine& machine_;
};

} // namespace machine
