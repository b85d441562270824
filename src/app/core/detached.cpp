#include "app/core/detached.h"

#include <unordered_set>

namespace {
// Never destroyed: it must outlive every task, including those still waiting at exit.
std::unordered_set<const void*>& registry() {
    static auto* tasks = new std::unordered_set<const void*>;
    return *tasks;
}
} // namespace

detail::DetachedInFlight::DetachedInFlight() {
    registry().insert(this);
}

detail::DetachedInFlight::~DetachedInFlight() {
    registry().erase(this);
}

std::size_t detachedTasksInFlight() {
    return registry().size();
}
