#pragma once

namespace machine {

class Machine;

class EmsDriver {
public:
    explicit EmsDriver(Machine& machine) : machine_(machine) {}

private:
    Machine& machine_;
};

} // namespace machine
