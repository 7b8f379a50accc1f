#pragma once

namespace machine {

class Machine;

class Board {
public:
    explicit Board(Machine& machine) : machine_(machine) {}

private:
    Machine& machine_;
};

} // namespace machine
