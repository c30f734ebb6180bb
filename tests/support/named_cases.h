// Case tables of parameterised tests print as their `name` instead of a byte
// dump. Bring it into the test's own namespace (`using vedo_test::PrintTo;`)
// so that GoogleTest finds it beside the case type.
#pragma once

#include <ostream>

namespace vedo_test {

template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

} // namespace vedo_test
