#pragma once

namespace machine {

class Machine;

class Dos {
public:
    explicit Dos(Machine& machine) : machine_(machine) {}

private:
    Machine& machine_;
};

} // namespace machine
